#!/usr/bin/env bash
# Configures and builds the project into build/ (or $CORVANE_BUILD_DIR):
# everything, or only the targets named as arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${CORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
if (($#)); then
  cmake --build "$build_dir" -j "$(nproc)" --target "$@"
else
  cmake --build "$build_dir" -j "$(nproc)"
fi
