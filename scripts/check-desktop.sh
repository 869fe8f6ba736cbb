#!/usr/bin/env bash
# Checks the desktop integration: the menu entry and the software-centre description
# are valid, and an install into a scratch DESTDIR puts the program, the entry, the
# description and the icon at each size where a desktop looks for them.
#   scripts/check-desktop.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
id=org.torvel.Torvel
desktop-file-validate "data/$id.desktop"
appstreamcli validate --no-net "data/$id.metainfo.xml"
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
want=(/usr/bin/torvel
      "/usr/share/applications/$id.desktop"
      "/usr/share/metainfo/$id.metainfo.xml"
      "/usr/share/icons/hicolor/scalable/apps/$id.svg")
for s in 16 32 48 64 128 256; do
  want+=("/usr/share/icons/hicolor/${s}x${s}/apps/$id.png")
done
missing=0
for f in "${want[@]}"; do
  if [ ! -s "$dest$f" ]; then
    echo "check-desktop: not installed: $f" >&2
    missing=1
  fi
done
# The installed entry is valid too and handles mailto: links with the program.
desktop-file-validate "$dest/usr/share/applications/$id.desktop"
grep -qx 'MimeType=x-scheme-handler/mailto;' "$dest/usr/share/applications/$id.desktop"
grep -q '^Exec=torvel %u$' "$dest/usr/share/applications/$id.desktop"
# Each PNG has the size its folder names.
if command -v file >/dev/null; then
  for s in 16 32 48 64 128 256; do
    file "$dest/usr/share/icons/hicolor/${s}x${s}/apps/$id.png" | grep -q "$s x $s" || {
      echo "check-desktop: the ${s}x${s} icon has another size" >&2; missing=1; }
  done
fi
[ $missing = 0 ] && echo "check-desktop: desktop files valid and installed"
exit $missing
