# common.sh: helpers shared by the end-to-end scripts (sourced, not run).
#
# wait_for_window PID   prints the id of the window of process PID titled
#                       "Quorvane" once it exists (both conditions must hold:
#                       other tests may have game windows open)
# tap KEY, hold KEY S   press a key on window $id for a few updates, or S seconds,
#                       so the game's per-update check sees it down

wait_for_window() {
  for _ in $(seq 100); do
    id=$(xdotool search --all --pid "$1" --name '^Quorvane$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

tap() { xdotool keydown --window "$id" "$1"; sleep 0.12; xdotool keyup --window "$id" "$1"; sleep 0.12; }
hold() { xdotool keydown --window "$id" "$1"; sleep "$2"; xdotool keyup --window "$id" "$1"; }
