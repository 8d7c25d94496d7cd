# common.sh: helpers shared by the end-to-end scripts (sourced, not run).
#
# wait_for_window PID   prints the id of the window of process PID titled
#                       "Quorvane" once it exists (both conditions must hold:
#                       other tests may have game windows open)
# tap KEY, hold KEY S   press a key on window $id for a few updates, or S seconds,
#                       so the game's per-update check sees it down
# wait_for_menu WINDOW  returns once the window shows the main menu (the
#                       loading screen takes longer on a busy machine)

wait_for_window() {
  for _ in $(seq 100); do
    id=$(xdotool search --all --pid "$1" --name '^Quorvane$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

tap() { xdotool keydown --window "$id" "$1"; sleep 0.12; release "$1"; sleep 0.12; }
hold() { xdotool keydown --window "$id" "$1"; sleep "$2"; release "$1"; }
# A key that closed its window is released on the display itself: the
# display outlives each test, and a key left down would reach the next one.
release() { xdotool keyup --window "$id" "$1" 2>/dev/null || xdotool keyup "$1"; }

# The menu is told from the loading screen by its colours: the loading screen
# is mostly pale beige, the menu warm and dark (on the whole about 37% red,
# 32% green, 11% blue), and its white item texts cover about 2% of it (a game
# without its data folder draws only the bare background). Two shots in a row
# must show it; then the menu gets a moment to take keys.
menu_showing() {
  shot=$(mktemp --suffix=.png)
  import -window "$1" "$shot" 2> /dev/null &&
    looks=$(convert "$shot" -scale '1x1!' \
            -format '%[fx:(r>0.25 && r<0.5 && b<0.5*r)?1:0]' info:) &&
    white=$(convert "$shot" -colorspace Gray -threshold 90% \
            -format '%[fx:mean>0.01?1:0]' info:) || looks=0
  rm -f "$shot"
  [ "$looks" = 1 ] && [ "${white:-0}" = 1 ]
}

wait_for_menu() {
  seen=0
  for _ in $(seq 120); do
    if menu_showing "$1"; then seen=$((seen + 1)); else seen=0; fi
    [ $seen -ge 2 ] && { sleep 0.5; return 0; }
    sleep 0.25
  done
  return 1
}
