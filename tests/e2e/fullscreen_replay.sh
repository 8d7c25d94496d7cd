#!/bin/sh
# Switching to full screen and back with F11 while a movement key is held:
# the window change releases the key in the middle of the update, and the
# replay of such a game must still reproduce. A game played in the real
# window with synthetic keys; each switch recreates the window, so keys go
# to whichever window has the focus. Then the replay is watched to its end.
game="$1"; tool="$2"
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; cat out.txt 2>/dev/null | grep -v '^ALSA\|^AL lib'; xdotool keyup Right Left 2>/dev/null; exit 1; }
focused() { id=$(wait_for_window $pid) || fail "no window titled Quorvane"; xdotool windowfocus --sync "$id" 2>/dev/null; }

ALSOFT_DRIVERS=null "$game" > out.txt 2>&1 & pid=$!
focused
wait_for_menu "$id" || fail "the menu never showed"

tap Return            # Start Game: the speed list on Normal
sleep 0.4
tap Return
sleep 1
# Right held across both switches; F11 pressed while it is down.
xdotool keydown --window "$id" Right
sleep 0.4
tap F11
sleep 1
focused
tap x; tap z
tap F11
sleep 1
focused
xdotool keyup --window "$id" Right 2>/dev/null || xdotool keyup Right
hold Left 0.4
tap x
# And once more with Left held from the windowed game.
xdotool keydown --window "$id" Left
sleep 0.3
tap F11
sleep 1
focused
release Left
tap x
tap F11
sleep 1
focused
tap Escape            # pause, then choose Quit
sleep 0.5
tap Up
tap Return
sleep 4               # the end sequence hands back to the menu
xdotool key --window "$id" F4 2>/dev/null || xdotool key F4
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "still running after F4"
wait $pid; pid=""

set -- replays/game-*.qvr
[ -f "$1" ] || fail "no replay: $(ls replays 2>&1)"
for replay in "$@"; do
  "$tool" verify "$replay" > verdict.txt 2>&1 || fail "$replay was not reproduced: $(cat verdict.txt)"
done

# Watched, the game switches the watching window as it switched its own and
# plays to its end.
eval "replay=\${$#}"
ALSOFT_DRIVERS=null timeout 90 "$tool" watch "$replay" > watch.txt 2>&1; status=$?
[ $status -eq 0 ] || fail "watch ended with status $status: $(cat watch.txt)"
echo "PASS: $(tr '\n' ' ' < verdict.txt)"
