#!/usr/bin/env bash
# Installs what the application needs to be built and to run on Debian 12: the
# Debian packages below (only those not yet present) and the front end's npm
# packages from ui/package-lock.json. The test suite's peers and tools are
# installed by scripts/install_test_tools.sh (scripts/test.sh runs both).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian_packages.sh

packages=(
  # build
  cmake g++ make pkg-config
  # libraries
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libgmime-3.0-dev
  libspdlog-dev libsecret-1-dev ca-certificates
  # window shell
  libwebkit2gtk-4.1-dev libnotify-dev xdg-utils desktop-file-utils
  # fonts of the pages (the welcome page's Inter works offline too)
  fonts-inter
  # the converter's pdf and png pages (pango, cairo, a font for Chinese and
  # Japanese beside DejaVu)
  libpango1.0-dev libcairo2-dev fonts-dejavu-core fonts-wqy-microhei
)

# Node.js and npm for the front end build: the machine's own Node.js (which
# may come from another repository and bundle npm) counts; only where there
# is none are Debian's packages installed.
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

install_missing_debian_packages "${packages[@]}"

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
