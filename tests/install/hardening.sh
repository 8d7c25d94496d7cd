#!/bin/sh
# The programs as built carry the hardening every Debian network daemon has
# (cmake/Hardening.cmake): position-independent, stack protector,
# _FORTIFY_SOURCE's checked functions, full RELRO and immediate binding
# (BIND_NOW), as hardening-check (devscripts) reads them from the ELF files.
# Control-flow protection is not asked for: dpkg-buildflags does not give it
# on every architecture.
# Usage: hardening.sh PROGRAM...
. "$(dirname "$0")/common.sh"
command -v hardening-check > /dev/null || fail "hardening-check missing (devscripts, tools/install-deps)"
[ $# -gt 0 ] || fail "no programs to check"
for program in "$@"; do
  [ -x "$program" ] || fail "$program is not built"
  report=$(hardening-check --nocfprotection "$program" 2>&1) ||
    { echo "$report"; fail "$(basename "$program") lacks hardening"; }
  # hardening-check lets "unknown" pass; full RELRO and BIND_NOW must be seen.
  for line in "Read-only relocations: yes" "Immediate binding: yes" "Stack protected: yes"; do
    echo "$report" | grep -qF "$line" || { echo "$report"; fail "$(basename "$program"): no '$line'"; }
  done
  echo "$(basename "$program"): hardened"
done
