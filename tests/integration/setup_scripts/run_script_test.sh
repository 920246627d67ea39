#!/usr/bin/env bash
# Runs scripts/run.sh and scripts/test.sh of a copy of the project's scripts
# on a machine where no Debian package is installed yet: dpkg-query, apt-get,
# sudo, npm, cmake, ctest, systemctl and service are stand-ins that record
# their calls. run.sh must install only what the application needs (no test
# peer), test.sh every test peer as well, and neither may touch a service.
set -euo pipefail
source_dir="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/repo/scripts" "$work/repo/ui" "$work/bin" "$work/prefix/bin" "$work/build"
cp "$source_dir"/scripts/*.sh "$work/repo/scripts/"
cp "$source_dir/ui/package-lock.json" "$work/repo/ui/"
log="$work/calls.log"
: > "$log"

stub() {
  printf '#!/usr/bin/env bash\necho "%s $*" >> "%s"\n%s\n' "$1" "$log" "${2:-exit 0}" > "$work/bin/$1"
  chmod +x "$work/bin/$1"
}
stub dpkg-query "exit 1"  # nothing is installed
stub apt-get
stub sudo 'exec "$@"'
stub npm 'mkdir -p node_modules'
stub cmake
stub ctest
stub systemctl
stub service
stub invoke-rc.d
stub id 'echo 0'
printf '#!/bin/sh\necho started >> "%s"\n' "$log" > "$work/prefix/bin/zentaro-corvane"
chmod +x "$work/prefix/bin/zentaro-corvane"

run() {
  : > "$log"
  PATH="$work/bin:/usr/bin:/bin" CORVANE_INSTALL_PREFIX="$work/prefix" CORVANE_BUILD_DIR="$work/build" \
    bash "$work/repo/scripts/$1" > "$work/out.txt" 2>&1 || { cat "$work/out.txt"; echo "FAIL: $1 failed"; exit 1; }
}
installed() { grep '^apt-get install' "$log" | tr ' ' '\n' | grep -v '^-' | sort -u; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

test_peers=(dovecot-imapd dovecot-core chromium xvfb xauth isync gnome-keyring poppler-utils python3-icalendar
  python3-vobject libgtest-dev libgmock-dev libcpp-httplib-dev dbus-x11 time python3-gi)
app_needs=(cmake g++ libwebkit2gtk-4.1-dev libgmime-3.0-dev libssl-dev libcurl4-openssl-dev libsecret-1-dev
  libspdlog-dev nlohmann-json3-dev libpango1.0-dev libcairo2-dev fonts-inter)

run run.sh
grep -q '^started' "$log" || fail "run.sh did not start the program"
for p in "${test_peers[@]}"; do installed | grep -qx "$p" && fail "run.sh installs the test peer $p"; done
for p in "${app_needs[@]}"; do installed | grep -qx "$p" || fail "run.sh does not install $p"; done
grep -Eq '^(systemctl|service|invoke-rc.d) ' "$log" && fail "run.sh touches a service: $(grep -E '^(systemctl|service|invoke-rc.d) ' "$log")"
grep -q '^ctest' "$log" && fail "run.sh runs the tests"

run test.sh
for p in "${test_peers[@]}" "${app_needs[@]}"; do
  [ "$p" = dovecot-core ] && continue  # comes with dovecot-imapd
  installed | grep -qx "$p" || fail "test.sh does not install $p"
done
grep -Eq '^(systemctl|service|invoke-rc.d) ' "$log" && fail "test.sh touches a service"
grep -q '^ctest' "$log" || fail "test.sh runs no tests"

if ((failures)); then exit 1; fi
echo "ok: run.sh installs no test peer and touches no service; test.sh installs every test peer"
