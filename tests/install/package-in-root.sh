#!/bin/sh
# package-in-root.sh: the Debian packages as an operator and a player meet
# them, inside the throwaway root of throwaway-root.sh: dpkg installs both,
# the installed unit verifies, the installed server answers, the installed
# game starts from the player's PATH and shows its menu, and dpkg removes and
# purges them again with nothing left behind (purging also deletes the
# service's score database). Refuses to run anywhere but in a throwaway root.
# Reads from /carry: the two packages, install/common.sh and e2e/common.sh.
# Usage (inside the root): package-in-root.sh
if [ -z "${QUORVANE_THROWAWAY_MARKER:-}" ] || [ ! -f "$QUORVANE_THROWAWAY_MARKER" ]; then
  echo "FAIL: not inside a throwaway root: refusing to install packages" >&2
  exit 1
fi
. /carry/install-common.sh
. /carry/e2e-common.sh  # wait_for_menu
work=$(mktemp -d)
packages="quorvane quorvane-scored"
state_dirs="/var/lib/quorvane-scored /var/lib/private/quorvane-scored"
game_deb=$(ls /carry/quorvane_*.deb)
server_deb=$(ls /carry/quorvane-scored_*.deb)
export ALSOFT_DRIVERS=null  # no sound card on test machines

cleanup() {
  [ -n "${server_pid:-}" ] && kill -9 "$server_pid" 2>/dev/null
  [ -n "${game_pid:-}" ] && kill -9 "$game_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$'; }

run_dpkg() {
  dpkg "$@" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; return 1; }
}

# ---- install ----
# The root is a copy of the machine: packages the machine has are upgraded
# here, and the machine keeps its own.
for p in $packages; do
  installed "$p" && echo "note: $p is installed on this machine; upgrading the throwaway copy"
done
run_dpkg -i "$game_deb" "$server_deb" || fail "dpkg -i failed"
for p in $packages; do installed "$p" || fail "$p is not installed after dpkg -i"; done
dpkg -L quorvane quorvane-scored | sort -u > "$work/files"
for program in /usr/games/quorvane /usr/games/quorvane-replay /usr/bin/quorvane-scored; do
  grep -qx "$program" "$work/files" || fail "no $program in the packages"
done
check_unit /usr/lib/systemd/system/quorvane-scored.service /usr/bin/quorvane-scored

# ---- the installed server answers ----
mkdir -p "$work/server"
(cd "$work/server" && PATH=/usr/bin:/bin exec quorvane-scored --port 0 --db scores.db) > "$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^quorvane-scored listening on .* port \([0-9]*\),.*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  kill -0 $server_pid 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log"; fail "the installed server did not start"; }
status=$(curl -s -o "$work/answer" -w '%{http_code}' "http://127.0.0.1:$port/Scores.php?Game=0512")
[ "$status" = 400 ] && grep -q '^Refused: ' "$work/answer" ||
  fail "the installed server answered $status: $(cat "$work/answer")"
# Started from PATH, it finds its web page's files in /usr/share.
for file in /web/quorvane.css /web/quorvane.ttf /web/quorvane.png /; do
  status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port$file")
  [ "$status" = 200 ] || fail "the installed server answered $status to $file"
done
kill -TERM $server_pid; wait $server_pid; code=$?; server_pid=""
[ $code = 0 ] || { cat "$work/server.log"; fail "the installed server ended with $code on SIGTERM"; }
echo "installed server answered on port $port"

# ---- the installed replay tool runs from PATH ----
PATH=/usr/games:/usr/bin:/bin quorvane-replay --help > "$work/replay.log" 2>&1 ||
  { cat "$work/replay.log"; fail "quorvane-replay --help from PATH failed"; }

# ---- the installed game shows its menu ----
# Told from the loading screen and from a game without its data folder by
# its colours (wait_for_menu).
mkdir -p "$work/home" "$work/play"
(cd "$work/play" && exec env -u XDG_STATE_HOME HOME="$work/home" PATH=/usr/games:/usr/bin:/bin quorvane) \
  > "$work/game.log" 2>&1 &
game_pid=$!
window=""
for _ in $(seq 150); do
  window=$(xdotool search --all --pid $game_pid --name '^Quorvane$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 $game_pid 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/game.log"; fail "the installed game opened no window"; }
wait_for_menu "$window" || fail "the installed game never showed its menu"
xdotool windowfocus --sync "$window" key F4 2>/dev/null
for _ in $(seq 50); do kill -0 $game_pid 2>/dev/null || break; sleep 0.1; done
kill -0 $game_pid 2>/dev/null && fail "the installed game still runs after F4"
wait $game_pid; code=$?; game_pid=""
[ $code = 0 ] || { cat "$work/game.log"; fail "F4 ended the installed game with $code"; }
[ -d "$work/home/.local/state/quorvane" ] || fail "the installed game ran outside the state folder"
echo "installed game showed its menu"

# ---- remove, then purge ----
# The service as an operator leaves it: enabled (systemctl works on the unit
# files without a running systemd), with a database for purge to delete.
systemctl enable quorvane-scored.service > "$work/enable.log" 2>&1 ||
  { cat "$work/enable.log"; fail "systemctl enable failed"; }
[ -L /etc/systemd/system/multi-user.target.wants/quorvane-scored.service ] ||
  fail "systemctl enable made no link"
mkdir -p /var/lib/private/quorvane-scored && touch /var/lib/private/quorvane-scored/scores.db
run_dpkg -r quorvane quorvane-scored || fail "dpkg -r failed"
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then fail "$path is left after dpkg -r"; fi
done < "$work/files"
for dir in /usr/lib/quorvane /usr/lib/*/quorvane; do
  [ -e "$dir" ] && fail "$dir is left after dpkg -r"
done
run_dpkg --purge quorvane quorvane-scored || fail "dpkg --purge failed"
for p in $packages; do
  installed "$p" && fail "$p is still installed"
  [ -z "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -v 'not-installed')" ] ||
    fail "$p is not purged: $(dpkg-query -W -f='${Status}' "$p")"
done
for dir in $state_dirs; do [ -e "$dir" ] && fail "$dir is left after purge"; done
leftover=$(find /var/lib/systemd/deb-systemd-helper-enabled /etc/systemd/system \
                -name 'quorvane-scored*' 2>/dev/null)
[ -z "$leftover" ] || fail "the service's links or records are left after purge: $leftover"
echo "both packages removed and purged, nothing left"
