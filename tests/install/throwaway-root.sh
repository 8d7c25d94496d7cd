#!/bin/sh
# throwaway-root.sh: runs a command as root in a copy of this machine that
# is thrown away afterwards, so that dpkg can install, run and purge
# packages there without changing the machine's packages or their data.
#
# It enters a private mount namespace of its own (unshare --mount
# --propagation private) and checks that it is not its caller's before it
# mounts anything: every mount made here vanishes with the namespace and none
# reaches the machine. The copy is an
# overlay whose lower layer is the machine's / (never written) and whose
# upper layer is a tmpfs; /dev holds only a few character devices, /proc is
# fresh, /sys is read-only, and /run and /tmp are empty tmpfs, so no
# maintainer script can reach the machine's service manager or its
# temporary files. CARRY is bound read-only at /carry. The command runs
# with a small fixed environment (PATH, HOME=/root, TMPDIR=/tmp, DISPLAY,
# and XAUTHORITY when /carry/xauthority exists) and its status is the
# script's. Exits 77 with a line starting "SKIP:" when the copy cannot be
# made (no overlayfs, no right to mount), and 1 when what it made is no
# throwaway copy.
# Usage: throwaway-root.sh FOLDER CARRY COMMAND...
#   FOLDER  an empty folder for the mount points (the caller removes it
#           once the namespace is gone, never from inside)
set -u
private_flag=--in-private-namespace
if [ "${1:-}" != "$private_flag" ]; then
  exec unshare --mount --propagation private sh "$0" "$private_flag" "$@"
fi
shift
folder="$1"; carry="$2"; shift 2
root="$folder/root"; layers="$folder/layers"
marker=/.quorvane-throwaway-root  # in the upper layer only: proof for the command
devices="null zero full random urandom tty"

skip() {
  echo "SKIP: cannot make a throwaway root to install the packages in: $*"
  exit 77
}

# A copy that is no copy is a fault here, not a missing ability.
broken() {
  echo "FAIL: the throwaway root is broken: $*" >&2
  exit 1
}

# The namespace must be new (the caller's is the machine's, or closer to
# it); unreadable counts as the same. A mount here must never show there.
own=$(readlink /proc/self/ns/mnt); callers=$(readlink "/proc/$PPID/ns/mnt")
[ -n "$own" ] && [ -n "$callers" ] && [ "$own" != "$callers" ] ||
  skip "not in a mount namespace of its own"
mount --make-rprivate / || skip "cannot make the mounts private"

mkdir -p "$root" "$layers" || skip "cannot create $folder"
mount -t tmpfs -o mode=0700 quorvane-layers "$layers" || skip "cannot mount a tmpfs"
if grep -qF " $layers " "/proc/$PPID/mountinfo"; then
  umount "$layers"
  skip "a mount in the namespace showed outside it"
fi
mkdir "$layers/upper" "$layers/work"
mount -t overlay quorvane-root \
  -o "lowerdir=/,upperdir=$layers/upper,workdir=$layers/work" "$root" ||
  skip "cannot mount an overlay over / (no overlayfs here?)"
[ "$(findmnt -n -o FSTYPE --mountpoint "$root")" = overlay ] ||
  broken "no overlay is mounted at $root"

mount -t tmpfs -o mode=0755 quorvane-dev "$root/dev" || skip "cannot mount /dev"
for device in $devices; do
  [ -c "/dev/$device" ] || continue
  touch "$root/dev/$device" && mount --bind "/dev/$device" "$root/dev/$device" ||
    skip "cannot bind /dev/$device"
done
mkdir -p "$root/dev/shm" "$root/dev/pts"
mount -t tmpfs -o mode=1777 quorvane-shm "$root/dev/shm" || skip "cannot mount /dev/shm"
mount -t proc proc "$root/proc" || skip "cannot mount /proc"
mount --bind /sys "$root/sys" && mount -o remount,bind,ro "$root/sys" ||
  skip "cannot bind /sys read-only"
mount -t tmpfs -o mode=0755 quorvane-run "$root/run" || skip "cannot mount /run"
mount -t tmpfs -o mode=1777 quorvane-tmp "$root/tmp" || skip "cannot mount /tmp"
mkdir -p "$root/carry"
mount --bind "$carry" "$root/carry" && mount -o remount,bind,ro "$root/carry" ||
  skip "cannot bind $carry"
touch "$root$marker" || skip "cannot write into the overlay"
if [ -e "$marker" ]; then
  rm -f "$marker"
  broken "the overlay's writes reach the machine's /"
fi

xauthority=""
[ -f "$carry/xauthority" ] && xauthority=/carry/xauthority
exec chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root TMPDIR=/tmp LANG=C.UTF-8 DISPLAY="${DISPLAY:-}" XAUTHORITY="$xauthority" \
  QUORVANE_THROWAWAY_MARKER="$marker" "$@"
