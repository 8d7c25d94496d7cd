#!/bin/sh
# A player's first session, from outside the process: the game loads, the
# menu starts a Normal game with the keyboard, play runs for a few seconds,
# Escape pauses and resumes it, the pause screen quits it, the end sequence
# returns to the menu, and F4 ends the program with status 0. The state file
# then records the finished game. Screenshots of the loading screen, the
# menu, play and the pause screen are written to the folder $2.
game="$1"; shots="$2"
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p "$shots"

fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; cat out.txt 2>/dev/null | grep -v '^ALSA\|^AL lib'; exit 1; }

shoot() { import -window "$id" "$shots/$1.png" || fail "screenshot $1"; }
# Mean brightness (0..1) of a screenshot.
brightness() { convert "$shots/$1.png" -colorspace Gray -format '%[fx:mean]' info:; }

"$game" > out.txt 2>&1 & pid=$!
id=$(wait_for_window $pid) || fail "no window titled Quorvane"
xdotool windowfocus --sync "$id" 2>/dev/null
sleep 0.5; shoot loading
sleep 2; shoot menu

tap Return            # Start Game: the speed list, on Normal
sleep 0.4
tap Return            # Normal
sleep 0.5
hold Right 0.6
tap z; tap x; sleep 0.3; tap x
sleep 2.5; shoot play

tap Escape            # pause
sleep 0.8; shoot pause
tap Escape            # resume
sleep 1; shoot resumed
tap Escape            # pause again, then choose Quit
sleep 0.5
tap Up
tap Return
sleep 4               # the end sequence hands back to the menu
shoot after
xdotool key --window "$id" F4 2>/dev/null || xdotool key F4

for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "still running after F4"
wait $pid; status=$?; pid=""
[ $status -eq 0 ] || fail "F4 ended with status $status"

# The pause screen clears to black; play and the menu do not.
python3 - "$(brightness play)" "$(brightness pause)" "$(brightness resumed)" "$(brightness menu)" <<'PY' || fail "screens look wrong"
import sys
play, pause, resumed, menu = map(float, sys.argv[1:])
print(f"brightness: menu {menu:.3f} play {play:.3f} pause {pause:.3f} resumed {resumed:.3f}")
assert menu > 0.15, "menu too dark"
assert pause < play * 0.8, "pause screen is not darker than play"
assert resumed > pause, "play did not come back after resuming"
PY

[ -f .tarvikstate ] || fail "no state file"
head -c 9 .tarvikstate | grep -q '^ZOLT_v2.0$' || fail "state file does not start with ZOLT_v2.0"
# Field 7 of the record is setting 5, the number of games played.
played=$(cut -d'|' -f7 .tarvikstate)
[ "$played" = 1 ] || fail "games played is '$played', not 1"
# The Normal game's block (type 2, entries 40..59): its newest last-five entry
# is the finished game's score, which ranks first on a fresh table when above
# 0, with its count of handled emails beside it.
score=$(python3 - <<'PY'
fields = open(".tarvikstate", encoding="utf-8").read().split("|")
def entry(m):  # a block check follows every score entry m with m % 32 == 31
    return int(fields[222 + m + m // 32])
best, last, count = entry(40), entry(45), entry(50)
assert last >= 0 and last % 10 == 0, f"last score {last}"
if last > 0:
    assert (best, count) == (last, last // 10), f"best {best} count {count} for score {last}"
else:
    assert (best, count) == (0, 0), f"a score of 0 ranked: best {best} count {count}"
print(last)
PY
) || fail "the finished game's score is not in the record"
echo "played a game, paused, resumed, quit; status 0; games played $played; score $score"
