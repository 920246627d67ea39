#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs each for a while:
#   imap_response_fuzz  the IMAP response parser (whole and in pieces)
#   mime_walk_fuzz      the MIME parse and part walk
#   json_reader_fuzz    the JSON readers and the writer
#   schedule_list_fuzz  the schedules.json record reader and writer
# Usage: scripts/fuzz.sh [SECONDS per target, default 60] [TARGET...]
# A target that finds a fault stops the script with a non-zero exit; the
# input that shows it is kept in build-fuzz/artifacts/<target>/. Not part of
# the test suite, which stays quick; JOBS (default 3) bounds the build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
if (($# > 0)); then shift; fi
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(imap_response_fuzz mime_walk_fuzz json_reader_fuzz schedule_list_fuzz); fi

# clang and its fuzzer runtime (Debian 12: clang-14, libclang-rt-14-dev).
if ! command -v clang++ >/dev/null 2>&1 || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "fuzz: apt-get install clang libclang-rt-14-dev"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi

build="$root/build-fuzz"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-3}" --target "${targets[@]}"

# Seeds: real answers and messages of the test fixtures.
seed_dir() {
  local target=$1 dir="$build/seeds/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  case "$target" in
    mime_walk_fuzz) find "$root/tests/fixtures" -name '*.eml' -exec cp {} "$dir/" \; ;;
    json_reader_fuzz | schedule_list_fuzz) find "$root/tests/fixtures" -name '*.json' -size -64k -exec cp --backup=numbered {} "$dir/" \; ;;
    imap_response_fuzz)
      printf '\x07\x00* 1 FETCH (UID 5 BODYSTRUCTURE ("text" "plain" ("charset" "utf-8") NIL NIL "7bit" 10 1) RFC822 {3}\r\nabc)\r\nA1 OK done\r\n' >"$dir/fetch"
      printf '\x01\x00* LIST (\\HasChildren) "." {5}\r\nINBOX\r\n* STATUS "Sent" (MESSAGES 2)\r\n+ dGVzdA==\r\n' >"$dir/list"
      ;;
  esac
  echo "$dir"
}

for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  seeds=$(seed_dir "$target")
  echo "fuzz: $target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/$(cd "$build" && find . -type f -name "$target" -perm -u+x | head -n 1)" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" "$seeds"
done
echo "fuzz: every target ran ${seconds}s without a fault"
