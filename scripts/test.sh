#!/usr/bin/env bash
# Installs what the application and the tests need, builds everything, and
# runs the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/install_test_tools.sh
bash scripts/build.sh
build_dir="${CORVANE_BUILD_DIR:-build}"
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
