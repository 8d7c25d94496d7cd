# common.sh: helpers the install tests share (sourced, not run).
#   install_tree BUILD PREFIX   cmake --install the build tree into PREFIX
#   png_size FILE               prints WIDTHxHEIGHT of a PNG, fails on other files
#   fail MESSAGE...             reports and ends the test
#   check_unit UNIT SERVER      the service unit verifies, starts SERVER, is hardened
#   build_packages BUILD OUT    cpack makes both Debian packages in OUT; sets
#                               game_deb and server_deb

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

install_tree() {
  cmake --install "$1" --prefix "$2" > "$2.log" 2>&1 || { cat "$2.log"; fail "cmake --install failed"; }
}

# The width and height are the big-endian words after the signature and the
# IHDR chunk's length and type.
png_size() {
  [ "$(od -An -c -j1 -N3 "$1" | tr -d ' ')" = PNG ] || return 1
  set -- $(od -An -tu1 -j16 -N8 "$1")
  [ $# -eq 8 ] || return 1
  echo "$(( ($1 << 24) | ($2 << 16) | ($3 << 8) | $4 ))x$(( ($5 << 24) | ($6 << 16) | ($7 << 8) | $8 ))"
}

# check_unit UNIT SERVER: the service unit UNIT starts SERVER (an absolute
# path) and passes systemd-analyze verify without a word and security with
# an exposure of at most 1.5 (of 10). Both commands work offline, without a running
# systemd.
check_unit() {
  command -v systemd-analyze > /dev/null || fail "systemd-analyze missing (tools/install-deps)"
  grep -qx "ExecStart=$2 --db scores.db \$QUORVANE_SCORED_OPTIONS" "$1" ||
    fail "$1 does not start $2: $(grep ExecStart= "$1")"
  report=$(systemd-analyze verify "$1" 2>&1) || fail "systemd-analyze verify failed: $report"
  [ -z "$report" ] || fail "systemd-analyze verify complains: $report"
  report=$(systemd-analyze security --offline=yes --threshold=15 "$1" 2>&1) ||
    { echo "$report"; fail "the unit's exposure is above 1.5"; }
  for line in DynamicUser=yes StateDirectory=quorvane-scored ProtectSystem=strict \
              NoNewPrivileges=yes "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX"; do
    grep -qxF "$line" "$1" || fail "$1 lacks $line"
  done
}

# build_packages BUILD OUT: cpack makes the game's and the server's Debian
# packages from the build tree BUILD (an absolute path) in OUT/packages and
# sets game_deb and server_deb to them.
build_packages() {
  mkdir -p "$2"
  (cd "$2" && cpack -G DEB --config "$1/CPackConfig.cmake") > "$2/cpack.log" 2>&1 ||
    { cat "$2/cpack.log"; fail "cpack failed"; }
  game_deb=$(ls "$2"/packages/quorvane_*.deb 2>/dev/null)
  server_deb=$(ls "$2"/packages/quorvane-scored_*.deb 2>/dev/null)
  [ -f "$game_deb" ] && [ -f "$server_deb" ] || { ls -R "$2"; fail "cpack made no game and server packages"; }
}
