#!/bin/sh
# Both Debian packages as lintian sees them: no error and no warning. The
# informational tags it still gives are printed (they do not fail the test);
# README's section on the packages says which remain and why.
# Usage: lintian.sh BUILD
build=$(cd "$1" && pwd) || exit 1
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
command -v lintian > /dev/null || fail "lintian missing (tools/install-deps)"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
build_packages "$build" "$work/out"
# --fail-on: the exit status says whether an error or warning was found;
# --display-info shows the informational tags too.
lintian --display-info --fail-on error,warning "$game_deb" "$server_deb" > "$work/lintian.txt" 2>&1
status=$?
cat "$work/lintian.txt"
[ $status = 0 ] || fail "lintian reports errors or warnings (status $status)"
# lintian ends with 0 also when it could not check a package at all.
! grep -q '^[EW]: ' "$work/lintian.txt" || fail "lintian printed errors or warnings"
echo "both packages are lintian-clean (errors and warnings)"
