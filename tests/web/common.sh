# common.sh: the real server with its real verifier and one verified entry,
# for the watch page's tests in a browser. Sourced; needs `fail`.
#   start_server SERVER WORK        starts it; sets pid and base
#   seed_verified SERVER_TOOLS...   see below
# The caller kills $pid on exit.

# start_server SERVER WORK: the server on a free port with a fresh database.
start_server() {
  "$1" --port 0 --db "$2/scores.db" --rate-limit 0 --verifiers 1 > "$2/server.log" 2>&1 &
  pid=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^quorvane-scored listening on .* port \([0-9]*\),.*/\1/p' "$2/server.log")
    [ -n "$port" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$2/server.log"; fail "the server did not start"; }
  base="http://127.0.0.1:$port"
}

# seed_verified REPLAY_TOOL FIXTURE GOLDEN NAME: the golden replay uploaded as
# the game uploads it and its player's best submitted under NAME, then waits
# for the verifier; replay 1 is then verified and /watch/1 answers. Sets
# score, type, user and name from quorvane-replay verify's verdict.
seed_verified() {
  verdict=$("$1" verify "$3" --json 2>/dev/null) || fail "the golden replay does not verify"
  score=$(echo "$verdict" | sed -n 's/.*"score":\([0-9-]*\).*/\1/p')
  type=$(echo "$verdict" | sed -n 's/.*"game_type":\([0-9]*\).*/\1/p')
  user=$(echo "$verdict" | sed -n 's/.*"user_id":"\([0-9]*\)".*/\1/p')
  # The board names a verified entry by the name its game was played under.
  name=$(echo "$verdict" | sed -n 's/.*"name":"\([^"]*\)".*/\1/p' | sed 's/ *$//')
  [ -n "$score" ] && [ -n "$user" ] || fail "cannot read the verdict: $verdict"
  curl -s -X POST -H "Content-Type: application/octet-stream" --data-binary "@$3" \
    "$base/Replay.php?Game=0512&User=$user" | grep -q "Replay queued" || fail "the upload was refused"
  target=$("$2" target "$user" "$4" "$type" "$score") || fail "no submission"
  curl -sg "$base$target" > /dev/null || fail "the submission was refused"
  status=""
  for _ in $(seq 300); do
    status=$(curl -s -o /dev/null -w '%{http_code}' "$base/watch/1")
    [ "$status" = 200 ] && return 0
    sleep 0.1
  done
  fail "GET /watch/1 answered $status after the upload"
}
