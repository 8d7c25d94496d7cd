# common.sh: helpers the install tests share (sourced, not run).
#   install_tree BUILD PREFIX   cmake --install the build tree into PREFIX
#   png_size FILE               prints WIDTHxHEIGHT of a PNG, fails on other files
#   fail MESSAGE...             reports and ends the test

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
