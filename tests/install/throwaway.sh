#!/bin/sh
# The throwaway root keeps its promise against a command that writes
# wherever root can: files written in the copy's /, /etc, /usr, /var/lib,
# /root, /run, /tmp and /dev/shm never show on the machine, the read-only
# binds (/carry, /sys) refuse writes, and the copy holds the machine's
# packages. A probe found on the machine is removed again before the test
# fails. Root only; skipped otherwise, or where the root cannot be made.
# Usage: throwaway.sh
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
[ "$(id -u)" = 0 ] || { echo "SKIP: a throwaway root needs root"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT
probe="quorvane-probe-$$"
places="/ /etc /usr /var/lib /root /run /tmp /dev/shm"

mkdir -p "$work/carry" "$work/throwaway"
cat > "$work/carry/hostile.sh" <<SCRIPT
for place in $places; do
  echo written > "\$place/$probe" || { echo "cannot write \$place/$probe"; exit 1; }
done
for place in /carry /sys; do
  if { echo written > "\$place/$probe"; } 2>/dev/null; then echo "\$place took a write"; exit 1; fi
done
COLUMNS=200 dpkg -l > /tmp/packages || exit 1
cmp -s /tmp/packages /carry/packages || { echo "the copy holds other packages"; exit 1; }
SCRIPT
COLUMNS=200 dpkg -l > "$work/carry/packages"
sh "$here/throwaway-root.sh" "$work/throwaway" "$work/carry" sh /carry/hostile.sh
status=$?
[ $status = 77 ] && exit 77

leaked=""
for place in $places /carry /sys; do
  if [ -e "$place/$probe" ]; then leaked="$leaked $place/$probe"; rm -f "$place/$probe"; fi
done
[ -e "$work/carry/$probe" ] && leaked="$leaked $work/carry/$probe"
[ -z "$leaked" ] || fail "writes in the throwaway root reached the machine:$leaked"
[ $status = 0 ] || fail "the command in the throwaway root failed (status $status)"
echo "nothing written in the throwaway root reached the machine"
