#!/bin/sh
# The installed launcher, started the way a desktop starts it (the command
# "quorvane" looked up on PATH) or through a symbolic link, from some other
# working folder: it must run the game itself (same process, so the game's
# window belongs to the started pid) inside the player's XDG state folder,
# create that folder private to the player, and leave the working folder
# untouched. F4 ends the game with status 0. A relative or empty
# XDG_STATE_HOME is ignored. A played game is saved into the state folder and
# loaded from it by the next session. Without a usable state folder the
# launcher refuses to start the game.
# Usage: launch.sh BUILD GAMESBINDIR (the launcher's folder below the prefix)
build="$1"; bindir="$2"
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/../e2e/common.sh"  # tap, wait_for_menu
top=$(mktemp -d); trap 'rm -rf "$top"' EXIT
prefix="$top/prefix"
install_tree "$build" "$prefix"
export ALSOFT_DRIVERS=null  # no sound card on test machines

# The window of process $1 titled Quorvane (other tests may have windows open).
wait_for_window() {
  for _ in $(seq 150); do
    id=$(xdotool search --all --pid "$1" --name '^Quorvane$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Presses F4 on window $2 until process $1 has gone (a key sent before the
# window is ready can be lost) and sets status to its exit status.
end_with_f4() {
  sleep 1
  for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$2" key F4 2>/dev/null
    for _ in $(seq 20); do
      kill -0 "$1" 2>/dev/null || { wait "$1"; status=$?; return 0; }
      sleep 0.1
    done
  done
  kill -9 "$1"; wait "$1"
  status="still running after F4"
}

# start NAME HOW XDG_STATE_HOME WORK: starts the launcher from the working
# folder WORK with HOME=$top/NAME/home and waits for the game's window; sets
# pid and id. HOW: path (look "quorvane" up on PATH, as the desktop entry
# does) or link (run a symbolic link to it); XDG_STATE_HOME "-" means unset.
start() {
  name="$1"; root="$top/$1"; mkdir -p "$root/home" "$4" "$root/links"
  case $2 in
    path) command="quorvane"; path="$prefix/$bindir:$PATH" ;;
    link) ln -sf "$prefix/$bindir/quorvane" "$root/links/quorvane"
          command="$root/links/quorvane"; path="$PATH" ;;
  esac
  cd "$4" || fail "$name: no working folder"
  if [ "$3" = - ]; then
    env -u XDG_STATE_HOME HOME="$root/home" PATH="$path" "$command" > "$root/out.txt" 2>&1 &
  else
    env XDG_STATE_HOME="$3" HOME="$root/home" PATH="$path" "$command" > "$root/out.txt" 2>&1 &
  fi
  pid=$!
  cd "$top" || fail "$name: cannot leave the working folder"
  id=$(wait_for_window $pid) || { kill $pid 2>/dev/null; cat "$root/out.txt"; fail "$name: no window titled Quorvane for pid $pid"; }
}

# stop: F4 must end the game with status 0.
stop() {
  end_with_f4 $pid "$id"
  [ "$status" = 0 ] || { cat "$root/out.txt"; fail "$name: F4 ended the game with status $status"; }
}

# check_folders STATE WORK: the state folder exists private to the player,
# the working folder is left as it was (empty), and no state file exists
# anywhere but in the state folder.
check_folders() {
  [ -d "$1" ] || fail "$name: state folder $1 missing"
  [ "$(stat -c %a "$1")" = 700 ] || fail "$name: state folder mode is $(stat -c %a "$1")"
  [ -z "$(ls -A "$2")" ] || fail "$name: working folder got $(ls -A "$2")"
  stray=$(find "$top" -name .tarvikstate ! -path "$1/.tarvikstate")
  [ -z "$stray" ] || fail "$name: state file written outside the state folder: $stray"
}

# From the menu: start a Normal game, pause it and quit; the end sequence
# records the game and saves.
play_one_game() {
  xdotool windowfocus --sync "$id" 2>/dev/null
  wait_for_menu "$id" || fail "the menu never showed"
  tap Return; sleep 0.4 # Start Game: the speed list, on Normal
  tap Return; sleep 1.5 # Normal
  tap Escape; sleep 0.5 # pause
  tap Up; tap Return    # Quit
  sleep 4              # the end sequence hands back to the menu
}

# run_case NAME HOW XDG_STATE_HOME STATE: start and F4 at once; the game
# must have run in STATE (a start and F4 need not save anything).
run_case() {
  start "$1" "$2" "$3" "$top/$1/work"
  cwd=$(readlink "/proc/$pid/cwd")
  stop
  [ "$cwd" = "$4" ] || fail "$name: game ran in '$cwd', not '$4'"
  check_folders "$4" "$top/$1/work"
  echo "$name: ran in $cwd, status 0"
}

# Two sessions of one game each, started from two working folders: the first
# saves into the state folder, the second loads that save and adds its own
# game to it.
saved_games_case() {
  state="$top/saved/home/.local/state/quorvane"
  for games in 1 2; do
    start saved path - "$top/saved/work$games"
    play_one_game
    stop
    check_folders "$state" "$top/saved/work$games"
    [ -f "$state/.tarvikstate" ] || fail "$name: no state file in $state after game $games"
    head -c 9 "$state/.tarvikstate" | grep -q '^ZOLT_v2.0$' || fail "$name: state file is no save record"
    # Field 7 of the record is the number of games played.
    played=$(cut -d'|' -f7 "$state/.tarvikstate")
    [ "$played" = $games ] || fail "$name: games played is '$played' after session $games"
  done
  echo "$name: two sessions saved to and loaded from $state, games played $played"
}

# refuse_case NAME XDG_STATE_HOME HOME MESSAGE: the launcher exits 1 with
# MESSAGE and starts no game (which would not end by itself).
refuse_case() {
  name="$1"; root="$top/$name"; mkdir -p "$root/work"
  touch "$root/not-a-folder"
  xdg=$(echo "$2" | sed "s|ROOT|$root|"); home=$(echo "$3" | sed "s|ROOT|$root|")
  message=$(echo "$4" | sed "s|ROOT|$root|")
  cd "$root/work" || fail "$name: no working folder"
  if [ "$home" = - ]; then
    env -u HOME XDG_STATE_HOME="$xdg" timeout 20 "$prefix/$bindir/quorvane" > "$root/out.txt" 2>&1
  else
    env HOME="$home" XDG_STATE_HOME="$xdg" timeout 20 "$prefix/$bindir/quorvane" > "$root/out.txt" 2>&1
  fi
  status=$?
  cd "$top" || fail "$name: cannot leave the working folder"
  [ $status -eq 1 ] || { cat "$root/out.txt"; fail "$name: launcher ended with $status, not 1"; }
  grep -qxF "quorvane: $message" "$root/out.txt" || { cat "$root/out.txt"; fail "$name: no message '$message'"; }
  echo "$name: refused with '$message'"
}

#        name       how   XDG_STATE_HOME       state folder the game must run in
run_case unset      path  -                    "$top/unset/home/.local/state/quorvane"
run_case empty      path  ""                   "$top/empty/home/.local/state/quorvane"
run_case absolute   path  "$top/absolute/x s"  "$top/absolute/x s/quorvane"
run_case relative   path  "rel/state"          "$top/relative/home/.local/state/quorvane"
run_case symlink    link  -                    "$top/symlink/home/.local/state/quorvane"

mkdir -p "$top/again/home/.local/state/quorvane" && chmod 700 "$top/again/home/.local/state/quorvane"
run_case again      path  -                    "$top/again/home/.local/state/quorvane"

saved_games_case

#           name       XDG_STATE_HOME        HOME  message
refuse_case nohome     rel/state             -     "neither HOME nor an absolute XDG_STATE_HOME is set"
refuse_case blocked    ROOT/not-a-folder     ROOT  "cannot create ROOT/not-a-folder/quorvane"
