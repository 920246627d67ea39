#!/usr/bin/env bash
# Creates a throw-away test CA and server certificates in the given folder:
#   ca.pem / ca.key            the test CA
#   server.pem / server.key    for localhost, 127.0.0.1 and ::1
#   wrongname.pem / .key       valid chain, but for "other.example" only
# Idempotent: existing files are kept.
set -euo pipefail
dir="${1:?usage: make_test_ca.sh <folder>}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"  # the lock file below must not depend on the working folder
cd "$dir"
if [ -f ca.pem ] && [ -f server.pem ] && [ -f wrongname.pem ]; then exit 0; fi
# Several tests may ask at once: the first one makes the files.
exec 9>"$dir/.lock"
flock 9
if [ -f ca.pem ] && [ -f server.pem ] && [ -f wrongname.pem ]; then exit 0; fi
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Corvane Test CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
issue() {
  local name="$1" cn="$2" san="$3"
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$cn" -keyout "$name.key" -out "$name.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}
issue server localhost "DNS:localhost,IP:127.0.0.1,IP:::1"
issue wrongname other.example "DNS:other.example"
chmod 600 ./*.key
