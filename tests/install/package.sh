#!/bin/sh
# The Debian packages as an operator and a player meet them: cpack builds the
# game's and the server's packages with their dependencies declared, dpkg
# installs both on this machine (as root), the installed game starts from the
# player's PATH and shows its menu, the installed server answers, the
# installed unit verifies, and dpkg removes and purges them again with
# nothing left behind (purging also deletes the service's score database).
# Installs into the real system, so runs of it on one machine take turns
# (flock in CMakeLists) and it cleans up even when it fails.
# Usage: package.sh BUILD
build=$(cd "$1" && pwd) || exit 1
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
. "$(cd "$(dirname "$0")" && pwd)/../e2e/common.sh"  # wait_for_menu
[ "$(id -u)" = 0 ] || { echo "SKIP: installing packages needs root"; exit 77; }
work=$(mktemp -d)
packages="quorvane quorvane-scored"
state_dirs="/var/lib/quorvane-scored /var/lib/private/quorvane-scored"
export ALSOFT_DRIVERS=null  # no sound card on test machines

cleanup() {
  [ -n "${server_pid:-}" ] && kill -9 "$server_pid" 2>/dev/null
  [ -n "${game_pid:-}" ] && kill -9 "$game_pid" 2>/dev/null
  for p in $packages; do
    installed "$p" && dpkg_retry --purge "$p" > /dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$'; }

# dpkg, waiting while another dpkg or apt holds the lock.
dpkg_retry() {
  for _ in $(seq 90); do
    dpkg "$@" > "$work/dpkg.log" 2>&1 && return 0
    grep -qi 'lock' "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
    sleep 2
  done
  cat "$work/dpkg.log"; return 1
}

# ---- build and inspect the packages ----
mkdir -p "$work/out"
(cd "$work/out" && cpack -G DEB --config "$build/CPackConfig.cmake") > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
game_deb=$(ls "$work"/out/packages/quorvane_*.deb 2>/dev/null)
server_deb=$(ls "$work"/out/packages/quorvane-scored_*.deb 2>/dev/null)
[ -f "$game_deb" ] && [ -f "$server_deb" ] || { ls -R "$work/out"; fail "cpack made no game and server packages"; }

# field DEB NAME VALUE: the control field NAME of DEB contains VALUE.
field() {
  got=$(dpkg-deb -f "$1" "$2")
  case "$got" in *"$3"*) ;; *) fail "$(basename "$1"): $2 is '$got', lacks '$3'" ;; esac
}
field "$game_deb" Package quorvane
field "$game_deb" Section games
for lib in libglfw3 libopenal1 libopengl0 libc6 libstdc++6; do field "$game_deb" Depends $lib; done
field "$game_deb" Recommends libgl1-mesa-dri
field "$server_deb" Package quorvane-scored
for lib in libmicrohttpd12 libsqlite3-0 libpq5 libc6 "quorvane (= "; do
  field "$server_deb" Depends "$lib"
done
dpkg-deb -c "$server_deb" > "$work/server.contents"
dpkg-deb -c "$game_deb" > "$work/game.contents"
grep -q ' ./usr/lib/systemd/system/quorvane-scored.service$' "$work/server.contents" ||
  fail "the server package has no unit"
grep -q ' ./usr/share/applications/org.quorvane.Quorvane.desktop$' "$work/game.contents" ||
  fail "the game package has no desktop entry"
grep -q ' ./usr/lib/\(.*/\)\?quorvane/quorvane-replay$' "$work/game.contents" ||
  fail "the game package has no quorvane-replay beside the game"

# ---- install ----
for p in $packages; do
  installed "$p" && { echo "note: purging $p left installed by an earlier run"; dpkg_retry --purge "$p"; }
done
dpkg_retry -i "$game_deb" "$server_deb" || fail "dpkg -i failed"
for p in $packages; do installed "$p" || fail "$p is not installed after dpkg -i"; done
dpkg -L quorvane quorvane-scored | sort -u > "$work/files"
grep -qx /usr/bin/quorvane "$work/files" || fail "no /usr/bin/quorvane in the packages"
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

# ---- the installed game shows its menu ----
# Told from the loading screen and from a game without its data folder by
# its colours (wait_for_menu).
mkdir -p "$work/home" "$work/play"
(cd "$work/play" && exec env -u XDG_STATE_HOME HOME="$work/home" PATH=/usr/bin:/bin quorvane) \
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
# A database as the service would have left it, for purge to delete.
mkdir -p /var/lib/private/quorvane-scored && touch /var/lib/private/quorvane-scored/scores.db
dpkg_retry -r quorvane quorvane-scored || fail "dpkg -r failed"
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then fail "$path is left after dpkg -r"; fi
done < "$work/files"
for dir in /usr/lib/quorvane /usr/lib/*/quorvane; do
  [ -e "$dir" ] && fail "$dir is left after dpkg -r"
done
dpkg_retry --purge quorvane quorvane-scored || fail "dpkg --purge failed"
for p in $packages; do
  installed "$p" && fail "$p is still installed"
  [ -z "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -v 'not-installed')" ] ||
    fail "$p is not purged: $(dpkg-query -W -f='${Status}' "$p")"
done
for dir in $state_dirs; do [ -e "$dir" ] && fail "$dir is left after purge"; done
echo "both packages removed and purged, nothing left"
