#!/bin/sh
# The installed service unit: systemd-analyze finds nothing to complain about
# (it also checks that the program it starts exists), it runs the installed
# server with the database in its state folder, and its hardening keeps the
# exposure systemd-analyze security reports low (at most 1.5 of 10).
# Usage: service.sh BUILD BINDIR
build="$1"; bindir="$2"
. "$(dirname "$0")/common.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
install_tree "$build" "$prefix"
unit="$prefix/lib/systemd/system/quorvane-scored.service"
[ -f "$unit" ] || fail "no unit at $unit"
# verify opens the manual page the unit names; it is installed in the prefix.
export MANPATH="$prefix/share/man"
check_unit "$unit" "$prefix/$bindir/quorvane-scored"
echo "the service unit verifies and is hardened"
