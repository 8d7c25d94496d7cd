#!/bin/sh
# A game played in the real window with synthetic keys leaves a replay beside
# the state file, and quorvane-replay re-runs it headless to the same score as
# the saved record and the same state at every checkpoint, without an audio
# device and with one (the game itself plays through OpenAL Soft's null
# device). Then the replay is watched in a window until Escape ends it.
game="$1"; tool="$2"
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() { echo "FAIL: $*"; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; cat out.txt 2>/dev/null | grep -v '^ALSA\|^AL lib'; exit 1; }

ALSOFT_DRIVERS=null "$game" > out.txt 2>&1 & pid=$!
id=$(wait_for_window $pid) || fail "no window titled Quorvane"
xdotool windowfocus --sync "$id" 2>/dev/null
wait_for_menu "$id" || fail "the menu never showed"

tap Return            # Start Game: the speed list
sleep 0.4
tap Down              # Fast
tap Return
sleep 0.5
hold Right 0.5
tap z; tap x; sleep 0.3; tap x
hold Left 0.4
tap z; sleep 0.5; tap x
for _ in $(seq 10); do tap x; tap z; tap x; hold Right 0.2; tap x; hold Left 0.2; done  # run, jump and shoot at whatever comes
tap Escape            # pause, then choose Quit
sleep 0.5
tap Up
tap Return
sleep 4               # the end sequence hands back to the menu
xdotool key --window "$id" F4 2>/dev/null || xdotool key F4
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "still running after F4"
wait $pid; pid=""

# On a busy machine a game may end by itself before the quit and a later tap
# start another: every game leaves a replay, and each must reproduce.
set -- replays/game-*.qvr
[ -f "$1" ] || fail "no replay: $(ls replays 2>&1)"
for earlier in "$@"; do
  "$tool" verify "$earlier" > /dev/null 2>&1 || fail "$earlier was not reproduced"
done
# The newest game (the highest sequence number) is the one the record ends with.
eval "replay=\${$#}"
"$tool" verify "$replay" --json > verdict.json; status=$?
cat verdict.json
# The saved record's block of the game's type (entries 20 * type ..): its
# newest last-five entry is the finished game's score.
python3 - "$status" <<'PY' || fail "the replay was not reproduced"
import json, sys
status = int(sys.argv[1])
v = json.load(open("verdict.json"))
assert v["verdict"] == "reproduced", v
assert status == 0, status
assert v["game_type"] in (1, 2, 3), v  # Fast unless a key was missed
fields = open(".tarvikstate", encoding="utf-8").read().split("|")
m = 20 * v["game_type"] + 5
saved = int(fields[222 + m + m // 32])
assert v["score"] == saved, (v["score"], saved)
assert v["updates"] > 60, v
PY
ALSOFT_DRIVERS=null "$tool" verify "$replay" --audio > text.txt ||
  fail "not reproduced with an audio device: $(cat text.txt)"
grep -qx reproduced text.txt || fail "no verdict line: $(cat text.txt)"

ALSOFT_DRIVERS=null "$tool" watch "$replay" > watch.txt 2>&1 & pid=$!
# Loading the data folder takes a while on a busy machine: up to 30 s.
id=$(wait_for_window $pid || wait_for_window $pid || wait_for_window $pid) ||
  fail "watch opened no window titled Quorvane"
sleep 2
kill -0 $pid 2>/dev/null || fail "watch ended before Escape: $(cat watch.txt)"
tap Escape
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "watch still running after Escape"
wait $pid; status=$?; pid=""
[ $status -eq 0 ] || fail "watch ended with status $status: $(cat watch.txt)"
echo "PASS: $(cat verdict.json), $(wc -c < "$replay") bytes"
