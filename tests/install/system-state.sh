#!/bin/sh
# system-state.sh: the install suite leaves the machine's packages and their
# data as it found them. "record" (before the suite) writes the package list
# (dpkg -l) and a listing of /var/lib to FILE; "compare" (after it) lists them
# again and fails on any difference, showing it.
# The listing names each entry with its type, mode and owner, and for regular
# files their size and modification time. Left out: the X server's compiled
# keymaps in /var/lib/xkb, which every headless test's display writes and
# deletes again while it starts.
# Usage: system-state.sh record|compare FILE
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

state() {
  echo "== dpkg -l"
  COLUMNS=200 dpkg -l 2>&1
  echo "== /var/lib"
  find /var/lib -path '/var/lib/xkb/server-*.xkm' -prune -o \
    -type f -printf '%p f %m %u:%g %s %T@\n' -o -printf '%p %y %m %u:%g\n' 2>&1 | LC_ALL=C sort
}

case $1 in
  record)
    state > "$2" || fail "cannot write $2"
    echo "recorded $(grep -c '^ii' "$2") installed packages and $(sed -n '/^== \/var\/lib/,$p' "$2" | wc -l) entries of /var/lib"
    ;;
  compare)
    [ -f "$2" ] || fail "no record $2 from before the suite"
    now=$(mktemp); trap 'rm -f "$now"' EXIT
    state > "$now"
    diff -u "$2" "$now" || fail "the install suite changed the machine's packages or /var/lib"
    rm -f "$2"
    echo "packages and /var/lib are as they were before the suite"
    ;;
  *) fail "usage: system-state.sh record|compare FILE" ;;
esac
