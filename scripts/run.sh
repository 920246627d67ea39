#!/usr/bin/env bash
# Installs what the application needs (scripts/install.sh: no test peer, and
# no system service is touched), builds what the application needs (the
# program with its pages and the converter; the tests and benchmarks are left
# to scripts/test.sh), installs the application for this user (~/.local: the
# program, the converter, the icon and the desktop entry that makes it the
# handler of zentaro-corvane:// links) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/build.sh zentaro-corvane ravelin
build_dir="${CORVANE_BUILD_DIR:-build}"
prefix="${CORVANE_INSTALL_PREFIX:-$HOME/.local}"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
exec "$prefix/bin/zentaro-corvane" "$@"
