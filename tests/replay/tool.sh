#!/bin/sh
# quorvane-replay from the outside: verdicts, JSON, messages and exit statuses.
tool="$1"; golden="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$tool" --help > "$work/help" || fail "--help failed"
grep -q "verify" "$work/help" && grep -q "watch" "$work/help" || fail "--help lacks the commands"

for g in "$golden"/*.qvr; do
  "$tool" verify "$g" > "$work/out" 2> "$work/err" || fail "$g not reproduced: $(cat "$work/out" "$work/err")"
  grep -qx "reproduced" "$work/out" || fail "no verdict for $g: $(cat "$work/out")"
  grep -q "^game type: [123]$" "$work/out" && grep -q "^score: " "$work/out" &&
    grep -q "^updates: [0-9]" "$work/out" || fail "summary missing: $(cat "$work/out")"
  "$tool" verify "$g" --json > "$work/json" || fail "--json: $g not reproduced"
  python3 -c '
import json, sys
v = json.load(open(sys.argv[1]))
assert v["verdict"] == "reproduced" and "diverged_at" not in v, v
assert {"score", "game_type", "updates", "user_id", "name", "fingerprint"} <= v.keys(), v
seed, hashes = v["fingerprint"].split(":")
assert len(seed) == 8 and hashes and all(len(h) == 16 for h in hashes.split(",")), v' "$work/json" || fail "bad JSON: $(cat "$work/json")"
  "$tool" verify - --json < "$g" > "$work/stdin.json" || fail "$g from standard input not reproduced"
  cmp -s "$work/json" "$work/stdin.json" || fail "standard input gives another result: $(cat "$work/stdin.json")"
done

one=$(ls "$golden"/*.qvr | head -n 1)
size=$(wc -c < "$one")
head -c $((size / 2)) "$one" > "$work/truncated.qvr"
cp "$one" "$work/corrupt.qvr"
printf 'Z' | dd of="$work/corrupt.qvr" bs=1 seek=$((size / 3)) conv=notrunc 2>/dev/null
printf 'just some text, not a replay\n' > "$work/foreign.qvr"
for case in truncated:damaged corrupt:damaged foreign:"not a Quorvane replay" missing:"cannot open"; do
  name=${case%%:*}; says=${case#*:}
  "$tool" verify "$work/$name.qvr" > "$work/out" 2> "$work/err"; status=$?
  [ $status -eq 2 ] || fail "$name: exit status $status, not 2"
  grep -q "$says" "$work/err" || fail "$name: message lacks '$says': $(cat "$work/err")"
  "$tool" verify "$work/$name.qvr" --json > "$work/json"; status=$?
  [ $status -eq 2 ] || fail "$name --json: exit status $status"
  python3 -c 'import json, sys; v = json.load(open(sys.argv[1])); assert v["verdict"] == "refused", v' \
    "$work/json" || fail "$name --json: $(cat "$work/json")"
done
"$tool" frobnicate "$one" 2> /dev/null && fail "an unknown command succeeded"

# Options anywhere on the line, as --x v or --x=v; the same answer each way.
data=$(dirname "$tool")/data
"$tool" verify "$one" --json > "$work/after.json" 2> "$work/err" || fail "verify FILE --json: $(cat "$work/err")"
grep -q "alcOpenDevice" "$work/err" && fail "verify reports the audio device it never opens: $(cat "$work/err")"
for form in "verify --json $one" "--json verify $one" "verify --data=$data --json $one" \
            "--data $data verify $one --json"; do
  # shellcheck disable=SC2086
  "$tool" $form > "$work/form.json" 2> "$work/err" || fail "$form: $(cat "$work/err")"
  cmp -s "$work/after.json" "$work/form.json" || fail "$form answers otherwise: $(cat "$work/form.json")"
done
for bad in "verify $one --frobnicate" "verify $one --data" "watch $one --json" "verify" \
           "verify $one $one"; do
  # shellcheck disable=SC2086
  "$tool" $bad > /dev/null 2> "$work/err"; status=$?
  [ $status -eq 2 ] || fail "$bad: exit status $status, not 2"
  grep -q "^quorvane-replay: " "$work/err" || fail "$bad: no reason given: $(cat "$work/err")"
done
echo PASS
