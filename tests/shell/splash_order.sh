#!/usr/bin/env bash
# Under a real window manager (openbox on a private Xvfb display) the splash never
# hides a start-up dialog: on a first start the "TORVEL New User" question is the
# topmost mapped window. Exit 77 (skipped) when Xvfb, openbox or the X tools are
# missing.
#   splash_order.sh PATH-TO-torvel
set -u
torvel=$1
for t in Xvfb openbox xdotool xprop xwininfo; do
  command -v "$t" >/dev/null 2>&1 || { echo "SKIP: $t is not installed"; exit 77; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "FAIL: Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$tmp/display")

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

mkdir -p -m 700 "$tmp/home" "$tmp/config"
TORVEL_HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config QT_QPA_PLATFORM=xcb "$torvel" >"$tmp/torvel.log" 2>&1 &
pids+=($!)

dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^TORVEL New User$' 2>/dev/null | head -n1)
[ -n "$dialog" ] || { echo "FAIL: the first-start question never appeared"; cat "$tmp/torvel.log"; exit 1; }
sleep 1  # let the window manager settle its stacking

# _NET_CLIENT_LIST_STACKING lists the managed windows bottom to top.
stack=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,/ /g')
top=
for w in $stack; do
  xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && top=$w
done
names=
for w in $stack; do names+=" $w=\"$(xdotool getwindowname $((w)) 2>/dev/null)\""; done
if [ -z "$top" ] || [ $((top)) -ne $((dialog)) ]; then
  echo "FAIL: topmost mapped window is $top, not the question $(printf '0x%x' "$dialog")"
  echo "stacking (bottom to top):$names"
  exit 1
fi
echo "PASS: the first-start question is the topmost mapped window"
echo "stacking (bottom to top):$names"
exit 0
