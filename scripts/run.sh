#!/usr/bin/env bash
# Installs what is needed, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/build.sh
build_dir="${CORVANE_BUILD_DIR:-build}"
if [ -x "$build_dir/src/lib/zentaro-corvane" ]; then
  exec "$build_dir/src/lib/zentaro-corvane" "$@"
fi
# Until the window shell exists the back end is driven from the terminal.
exec "$build_dir/tools/corvane-cli/corvane-cli" "$@"
