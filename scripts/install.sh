#!/usr/bin/env bash
# Installs everything the build, the application and the test suite need on
# Debian 12: the Debian packages below (only those not yet present) and the
# front end's npm packages from ui/package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build and tests
  cmake g++ make pkg-config git libgtest-dev libgmock-dev
  # libraries
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libgmime-3.0-dev
  libspdlog-dev libsecret-1-dev libcpp-httplib-dev
  # window shell
  libwebkit2gtk-4.1-dev libnotify-dev xdg-utils desktop-file-utils
  # test peers: IMAP server, browser, virtual display, session bus
  dovecot-imapd openssl ca-certificates chromium xvfb xauth dbus dbus-x11 gnome-keyring
  # fonts of the pages (the welcome page's Inter works offline too)
  fonts-inter
  # the window shell's smoke test (its driver and tray-host stand-in)
  python3 python3-gi
  # benchmarks (mbsync, and GNU time for the peak memory)
  isync time
  # the converter's pdf and png pages (pango, cairo, a font for Chinese and
  # Japanese beside DejaVu) and the tool its tests read PDFs back with
  libpango1.0-dev libcairo2-dev fonts-dejavu-core fonts-wqy-microhei poppler-utils
  # real iCalendar and vCard parsers for the tests of the virtual folders' item texts
  python3-icalendar python3-vobject
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm for the front end build: the machine's own Node.js (which
# may come from another repository and bundle npm) counts; only where there
# is none are Debian's packages installed.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "install: apt-get install ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Debian Dovecot package starts a system-wide server; the tests run their
# own private one and never need it.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet dovecot 2>/dev/null; then
  systemctl stop dovecot || true
fi

# The front end's packages: installed again only when the lock file changed
# since the last install (its checksum is kept inside node_modules).
if [ -f ui/package-lock.json ]; then
  lock_sum=$(sha256sum ui/package-lock.json | cut -d' ' -f1)
  stamp=ui/node_modules/.corvane-lock-sha256
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
    (cd ui && npm ci --no-audit --no-fund)
    echo "$lock_sum" > "$stamp"
  fi
fi
