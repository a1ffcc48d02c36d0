#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Plotloom need.
# Idempotent: prints nothing and changes nothing when every package is already there.
# Packages named as arguments are installed too (the launch benchmark's comparison programs).
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config tzdata
  libgtkmm-3.0-dev libhandy-1-dev libgtksourceview-4-dev libsoup-3.0-dev libsecret-1-dev
  libsimdjson-dev libzip-dev libxml2-dev libcmark-dev uuid-dev libgtest-dev libgmock-dev libbenchmark-dev adwaita-icon-theme
  # spell checking, with the English (US and UK) and German dictionaries
  libgspell-1-dev hunspell-en-us hunspell-en-gb hunspell-de-de
  # headless desktop for the tests (the end-to-end ones with a window manager)
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core metacity
  dbus-daemon dbus-x11 at-spi2-core python3-pyatspi python3-dogtail python3-xlib
  gnome-keyring libsecret-tools libreoffice-writer-nogui locales
  # what reads the exported manuscripts back in the tests
  epubcheck poppler-utils
  # two computers sharing a novel's folder, on loopback
  syncthing
  # validating the desktop file and the AppStream metadata
  desktop-file-utils appstream
  "$@"
)

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# The German locale, for the tests that read numbers under a comma decimal mark.
ensure_german_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE.utf8' && return 0
  echo "Generating the de_DE.UTF-8 locale"
  if [[ -f /etc/locale.gen ]] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    "${sudo[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo "de_DE.UTF-8 UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo[@]}" locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
ensure_german_locale
