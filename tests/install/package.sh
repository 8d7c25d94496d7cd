#!/bin/sh
# The Debian packages: cpack builds the game's and the server's packages with
# their dependencies declared; then, in a throwaway copy of this machine
# (throwaway-root.sh), dpkg installs, runs, removes and purges them
# (package-in-root.sh). Nothing here runs dpkg on the machine itself, so its
# packages and their data (a live score database) stay as they are. Needs
# root and the right to mount; skipped with a message otherwise.
# Usage: package.sh BUILD
build=$(cd "$1" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
[ "$(id -u)" = 0 ] || { echo "SKIP: installing packages needs root"; exit 77; }
command -v unshare > /dev/null || { echo "SKIP: no unshare to make a throwaway root"; exit 77; }
unshare --mount --propagation private true 2>/dev/null ||
  { echo "SKIP: cannot make a private mount namespace for a throwaway root"; exit 77; }
work=$(mktemp -d)
# Mounts live only in the namespace of throwaway-root.sh, which has ended by
# the time this runs; --one-file-system guards against one left over anyway.
trap 'rm -rf --one-file-system "$work"' EXIT

# ---- build and inspect the packages ----
build_packages "$build" "$work/out"

# field DEB NAME VALUE: the control field NAME of DEB contains VALUE.
field() {
  got=$(dpkg-deb -f "$1" "$2")
  case "$got" in *"$3"*) ;; *) fail "$(basename "$1"): $2 is '$got', lacks '$3'" ;; esac
}
field "$game_deb" Package quorvane
field "$game_deb" Section games
for lib in libglfw3 libopenal1 libopengl0 libc6 libstdc++6; do field "$game_deb" Depends $lib; done
field "$game_deb" Recommends libgl1-mesa-dri
field "$server_deb" Package quorvane-scored
for lib in libmicrohttpd12 libsqlite3-0 libpq5 libc6 "quorvane (= "; do
  field "$server_deb" Depends "$lib"
done
dpkg-deb -c "$server_deb" > "$work/server.contents"
dpkg-deb -c "$game_deb" > "$work/game.contents"
grep -q ' ./usr/lib/systemd/system/quorvane-scored.service$' "$work/server.contents" ||
  fail "the server package has no unit"
grep -q ' ./usr/share/applications/org.quorvane.Quorvane.desktop$' "$work/game.contents" ||
  fail "the game package has no desktop entry"
grep -q ' ./usr/lib/\(.*/\)\?quorvane/quorvane-replay$' "$work/game.contents" ||
  fail "the game package has no quorvane-replay beside the game"

# ---- install, run and purge them in a throwaway root ----
carry="$work/carry"
mkdir -p "$carry"
cp "$game_deb" "$server_deb" "$here/package-in-root.sh" "$carry/"
cp "$here/common.sh" "$carry/install-common.sh"
cp "$here/../e2e/common.sh" "$carry/e2e-common.sh"
# The game's window goes to the test's X display.
[ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ] && cp "$XAUTHORITY" "$carry/xauthority"
mkdir -p "$work/throwaway"
sh "$here/throwaway-root.sh" "$work/throwaway" "$carry" sh /carry/package-in-root.sh
status=$?
exit $status
