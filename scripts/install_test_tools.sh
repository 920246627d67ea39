#!/usr/bin/env bash
# Installs what the test suite and the benchmarks need beside the application
# (scripts/install.sh): the test framework and the peers the tests talk to.
# The tests start their own private Dovecot (own configuration, folders and
# ports); a Dovecot that the system runs is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian_packages.sh

packages=(
  # test framework, the HTTP(S) stand-ins
  libgtest-dev libgmock-dev libcpp-httplib-dev git
  # test peers: IMAP server, TLS tools, browser, virtual display, session bus,
  # Secret Service
  dovecot-imapd openssl chromium xvfb xauth dbus dbus-x11 gnome-keyring
  # the window shell's smoke test (its driver and tray-host stand-in)
  python3 python3-gi
  # benchmarks (mbsync, and GNU time for the peak memory)
  isync time
  # the tool the converter's tests read PDFs back with
  poppler-utils
  # real iCalendar and vCard parsers for the tests of the virtual folders' item texts
  python3-icalendar python3-vobject
)

install_missing_debian_packages "${packages[@]}"
