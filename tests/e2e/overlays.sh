#!/bin/sh
# The overlay screens from outside the process, with the keyboard only: the
# menu opens Options, the music goes down three steps and Escape leaves; after
# a restart the setting is still there. The menu's name button opens name
# entry, the name becomes "QV" and Enter finishes; after a restart the name
# is still there. The credits open and close. Screenshots of the three
# screens and of the menu with the new name are written to the folder $2.
game="$1"; shots="$2"
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p "$shots"

fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; grep -v '^ALSA\|^AL lib' out.txt 2>/dev/null; exit 1; }

# tap (common.sh) leaves the key up as long as it held it down, so the
# screen's key lock lets go between two taps.
taps() { n=$2; while [ "$n" -gt 0 ]; do tap "$1"; n=$((n - 1)); done; }
shoot() { import -window "$id" "$shots/$1.png" || fail "screenshot $1"; }
brightness() { convert "$shots/$1.png" -colorspace Gray -format '%[fx:mean]' info:; }

# Field n (1-based, "|"-separated) of the state file: field 2 is setting 0,
# the music volume; fields 204.. are the name, one character code - 32 each.
field() { cut -d'|' -f"$1" .tarvikstate; }

start() {
  "$game" > out.txt 2>&1 & pid=$!
  id=$(wait_for_window $pid) || fail "no window titled Quorvane"
  xdotool windowfocus --sync "$id" 2>/dev/null
  wait_for_menu "$id" || fail "the menu never showed"
}

stop() {
  xdotool key --window "$id" F4 2>/dev/null || xdotool key F4
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "still running after F4"
  wait $pid; status=$?; pid=""
  [ $status -eq 0 ] || fail "F4 ended with status $status"
}

# The main list: 0 Start Game, 1 the name, 2 Options, 3 Credits, 4 Quit.
# Each visit starts with the cursor on Start Game after a restart.

# First run: options, music from 7 down to 4, leave with Escape.
start
taps Down 2; tap Return; sleep 1
shoot options
taps Down 3           # Back, Fullscreen, SFX, Music
taps Left 3
sleep 0.5; shoot options_music
tap Escape; sleep 0.5
[ -f .tarvikstate ] || fail "leaving the options saved nothing"
[ "$(field 2)" = 4 ] || fail "music setting saved as '$(field 2)', not 4"
stop

# Second run: the setting was loaded (leaving the options again saves what
# was loaded), then the name.
start
taps Down 2; tap Return; sleep 0.5; tap Escape; sleep 0.5
[ "$(field 2)" = 4 ] || fail "music setting after a restart is '$(field 2)', not 4"
tap Up; tap Up        # the menu cursor stayed on Options: back to the top
tap Down; tap Return; sleep 0.8
shoot name_entry_before
# The new profile's name is "Name": clear boxes 3, 2, 1, then turn box 0
# from N to Q, advance (the copy starts box 1 as Q) and turn it on to V.
taps Right 3
taps x 3
taps Up 3
tap z
taps Up 5
sleep 0.3; shoot name_entry
tap Return; sleep 0.8
[ "$(field 204)" = 49 ] && [ "$(field 205)" = 54 ] && [ "$(field 206)" = 0 ] ||
  fail "saved name codes $(field 204) $(field 205) $(field 206), not 49 54 0 (\"QV\")"
shoot menu_named
stop

# Third run: the menu shows the name (for review), the credits open and close.
start
shoot menu_after_restart
taps Down 3; tap Return; sleep 3
shoot credits
tap Escape; sleep 0.8
shoot menu_after_credits
# Finishing the name entry unchanged saves the name that was loaded.
taps Up 2; tap Return; sleep 0.5; tap Return; sleep 0.8
[ "$(field 204)" = 49 ] && [ "$(field 205)" = 54 ] || fail "the name was not kept across a restart"
stop

python3 - "$(brightness options)" "$(brightness name_entry)" "$(brightness credits)" \
  "$(brightness menu_after_credits)" <<'PY' || fail "screens look wrong"
import sys
options, name, credits, menu = map(float, sys.argv[1:])
print(f"brightness: options {options:.3f} name entry {name:.3f} credits {credits:.3f} menu {menu:.3f}")
for label, value in (("options", options), ("name entry", name), ("credits", credits)):
    assert value > 0.05, f"{label} screen is blank"
assert abs(menu - credits) > 0.005, "the credits did not close"
PY
echo "options kept music 4 across a restart; name QV kept across a restart; credits open and close"
