#!/bin/sh
# A mouse click on a menu item, through the real window: the pointer goes
# through X, GLFW's callbacks, the input device, the framework's pointer and
# the menu's buttons. A click on empty space does nothing; the first click on
# "Quit" only highlights it; the second ends the game with status 0.
game="$1"; shots="$2"
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p "$shots"

fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; grep -v '^ALSA\|^AL lib' out.txt 2>/dev/null; exit 1; }

# Window pixels of a 640x480 window: the 800x600 virtual screen at 0.8. The
# main list's buttons stand at x 200 and y 400, 440, ... 560 (virtual), each
# 32 units tall around its y; "Quit" is the last.
quit_x=176; quit_y=448    # virtual (220, 560)
empty_x=560; empty_y=80   # virtual (700, 100): no item there

click() {
  xdotool mousemove --window "$id" "$1" "$2" mousedown 1
  sleep 0.15
  xdotool mouseup 1
  sleep 0.5
}
running() { kill -0 "$pid" 2>/dev/null; }

"$game" > out.txt 2>&1 & pid=$!
id=$(wait_for_window $pid) || fail "no window titled Quorvane"
xdotool windowfocus --sync "$id" 2>/dev/null
wait_for_menu "$id" || fail "the menu never showed"

click $empty_x $empty_y
running || fail "a click on empty space ended the game"
click $quit_x $quit_y
running || fail "the first click on Quit ended the game instead of highlighting it"
import -window "$id" "$shots/click_quit_highlighted.png" || fail "screenshot after"

click $quit_x $quit_y
for _ in $(seq 50); do running || break; sleep 0.1; done
running && fail "still running after the second click on Quit"
wait $pid; status=$?; pid=""
[ $status -eq 0 ] || fail "Quit ended with status $status"
echo "empty space ignored; Quit highlighted by the first click, chosen by the second: status 0"
