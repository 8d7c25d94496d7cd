#!/bin/sh
# The installed launcher, started the way a desktop starts it (the command
# "quorvane" looked up on PATH) or through a symbolic link, from some other
# working folder: it must run the game itself (same process, so the game's
# window belongs to the started pid) inside the player's XDG state folder,
# create that folder private to the player, and leave the working folder
# untouched. F4 ends the game with status 0. A relative or empty
# XDG_STATE_HOME is ignored. Without a usable state folder the launcher
# refuses to start the game.
# Usage: launch.sh BUILD BINDIR
build="$1"; bindir="$2"
. "$(dirname "$0")/common.sh"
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

# run_case NAME HOW XDG_STATE_HOME EXPECTED_STATE_FOLDER
#   HOW: path (look "quorvane" up on PATH) or link (a symbolic link to it);
#   XDG_STATE_HOME "-" means unset.
run_case() {
  name="$1"; how="$2"; xdg="$3"; expected="$4"
  root="$top/$name"; mkdir -p "$root/home" "$root/work" "$root/links"
  ln -s "$prefix/$bindir/quorvane" "$root/links/quorvane"
  case $how in
    path) command="quorvane"; path="$prefix/$bindir:$PATH" ;;
    link) command="$root/links/quorvane"; path="$PATH" ;;
  esac
  cd "$root/work" || fail "$name: no working folder"
  if [ "$xdg" = - ]; then
    env -u XDG_STATE_HOME HOME="$root/home" PATH="$path" "$command" > "$root/out.txt" 2>&1 &
  else
    env XDG_STATE_HOME="$xdg" HOME="$root/home" PATH="$path" "$command" > "$root/out.txt" 2>&1 &
  fi
  pid=$!
  cd "$top" || fail "$name: cannot leave the working folder"
  id=$(wait_for_window $pid) || { kill $pid 2>/dev/null; cat "$root/out.txt"; fail "$name: no window titled Quorvane for pid $pid"; }
  cwd=$(readlink "/proc/$pid/cwd")
  end_with_f4 $pid "$id"
  [ "$cwd" = "$expected" ] || fail "$name: game ran in '$cwd', not '$expected'"
  [ "$status" = 0 ] || { cat "$root/out.txt"; fail "$name: F4 ended the game with status $status"; }
  [ -d "$expected" ] || fail "$name: state folder $expected missing"
  [ "$(stat -c %a "$expected")" = 700 ] || fail "$name: state folder mode is $(stat -c %a "$expected")"
  [ -z "$(ls -A "$root/work")" ] || fail "$name: working folder got $(ls -A "$root/work")"
  # A start and F4 need not save; whatever the game saves lands in the state folder.
  stray=$(find "$root" -name .tarvikstate ! -path "$expected/.tarvikstate")
  [ -z "$stray" ] || fail "$name: state file written outside the state folder: $stray"
  if [ -f "$expected/.tarvikstate" ]; then saved="state file saved"; else saved="nothing saved"; fi
  echo "$name: ran in $cwd, status 0, $saved"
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

#           name       XDG_STATE_HOME        HOME  message
refuse_case nohome     rel/state             -     "neither HOME nor an absolute XDG_STATE_HOME is set"
refuse_case blocked    ROOT/not-a-folder     ROOT  "cannot create ROOT/not-a-folder/quorvane"
