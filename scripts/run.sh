#!/usr/bin/env bash
# Installs what is needed, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/build.sh
build_dir="${CORVANE_BUILD_DIR:-build}"
exec "$build_dir/src/lib/zentaro-corvane" "$@"
