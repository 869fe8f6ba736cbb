#!/usr/bin/env bash
# Installs everything Torvel needs from Debian's packages.
# (libqt6svg6 lets Qt draw the SVG icons of the desktop's icon theme.)
#   scripts/install-deps.sh          build and run the program
#   scripts/install-deps.sh --tests  also the test tools and the test mail servers
set -euo pipefail
want_tests=0
[ "${1:-}" = "--tests" ] && want_tests=1

pkgs=(cmake ninja-build g++ pkg-config
      qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
      libgmime-3.0-dev libsqlite3-dev libcurl4-openssl-dev qtkeychain-qt6-dev qt6-networkauth-dev
      fonts-dejavu-core libqt6svg6)
if [ $want_tests = 1 ]; then
  pkgs+=(xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
         openssl dovecot-core dovecot-pop3d postfix macutils procps curl iproute2
         openbox xdotool x11-utils poppler-utils
         clang libclang-rt-dev
         desktop-file-utils appstream)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# Postfix asks how it should be set up; the tests bring their own configuration.
echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The packaged services must not run: the tests start their own copies.
for s in dovecot postfix; do
  $SUDO systemctl disable --now "$s" >/dev/null 2>&1 || true
  $SUDO service "$s" stop >/dev/null 2>&1 || true
done
