#!/bin/sh
# The installed tree: exactly the expected files, the data folder next to the
# game's executable and identical to the built one, a POSIX sh launcher, the
# replay tool on PATH through a link, a valid desktop entry and AppStream
# record that name each other, and icons of the sizes their folders claim.
# Usage: layout.sh BUILD GAMEDIR BINDIR GAMESBINDIR DATADIR APPID VERSION
build="$1"; gamedir="$2"; bindir="$3"; gamesbindir="$4"; datadir="$5"; appid="$6"; version="$7"
. "$(dirname "$0")/common.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
install_tree "$build" "$prefix"

# Every installed file and link outside the data folder, and nothing else.
expected="$work/expected"; actual="$work/actual"
sort > "$expected" <<LIST
$gamesbindir/quorvane
$gamesbindir/quorvane-replay
$bindir/quorvane-scored
$gamedir/quorvane
$gamedir/quorvane-replay
$datadir/applications/$appid.desktop
$datadir/metainfo/$appid.metainfo.xml
$datadir/icons/hicolor/256x256/apps/quorvane.png
$datadir/icons/hicolor/64x64/apps/quorvane.png
$datadir/man/man6/quorvane.6.gz
$datadir/man/man6/quorvane-replay.6.gz
$datadir/man/man8/quorvane-scored.8.gz
$datadir/doc/quorvane/copyright
$datadir/doc/quorvane/changelog.gz
$datadir/doc/quorvane-scored/copyright
$datadir/doc/quorvane-scored/changelog.gz
lib/systemd/system/quorvane-scored.service
share/quorvane-scored/web/quorvane.css
share/quorvane-scored/web/quorvane.png
share/quorvane-scored/web/quorvane.ttf
LIST
(cd "$prefix" && find . \( -type f -o -type l \) ! -path "./$gamedir/data/*" \
  ! -path "./share/quorvane-scored/web/watch/*" | sed 's|^\./||' | sort) > "$actual"
diff -u "$expected" "$actual" || fail "installed files differ from the expected list"
# The watch page and web player (content-hashed names) as built, when built.
if [ -d "$build/web/watch" ]; then
  diff -r "$build/web/watch" "$prefix/share/quorvane-scored/web/watch" ||
    fail "installed watch page differs from the built one"
fi

for program in "$gamesbindir/quorvane" "$bindir/quorvane-scored" "$gamedir/quorvane" "$gamedir/quorvane-replay"; do
  [ -x "$prefix/$program" ] || fail "$program is not executable"
done

# The replay tool on PATH is a relative link to the one beside the game, so
# it finds the same data folder and the tree can move as a whole.
link=$(readlink "$prefix/$gamesbindir/quorvane-replay") || fail "$gamesbindir/quorvane-replay is no link"
case $link in /*) fail "$gamesbindir/quorvane-replay links to the absolute $link" ;; esac
[ "$(readlink -f "$prefix/$gamesbindir/quorvane-replay")" = "$(readlink -f "$prefix/$gamedir/quorvane-replay")" ] ||
  fail "$gamesbindir/quorvane-replay links to $link, not to the game's replay tool"
PATH="$prefix/$gamesbindir:$PATH" quorvane-replay --help > "$work/replay-help" 2>&1 ||
  { cat "$work/replay-help"; fail "quorvane-replay --help from PATH failed"; }

# The game looks for its data folder beside its executable.
diff -r "$build/data" "$prefix/$gamedir/data" || fail "installed data folder differs from the built one"

launcher="$prefix/$gamesbindir/quorvane"
[ "$(head -n 1 "$launcher")" = "#!/bin/sh" ] || fail "launcher is not a /bin/sh script"
sh -n "$launcher" || fail "launcher does not parse as sh"
! grep -q '@' "$launcher" || fail "launcher has unconfigured @...@ placeholders"

desktop="$prefix/$datadir/applications/$appid.desktop"
command -v desktop-file-validate > /dev/null || fail "desktop-file-validate missing (tools/install-deps)"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
for line in "Type=Application" "Name=Quorvane" "Exec=quorvane" "Icon=quorvane" \
            "Categories=Game;ArcadeGame;"; do
  grep -qxF "$line" "$desktop" || fail "desktop entry lacks the line $line"
done

metainfo="$prefix/$datadir/metainfo/$appid.metainfo.xml"
command -v appstreamcli > /dev/null || fail "appstreamcli missing (tools/install-deps)"
appstreamcli validate --no-net --strict "$metainfo" || fail "metainfo does not validate"
for element in "<id>$appid</id>" \
               "<launchable type=\"desktop-id\">$appid.desktop</launchable>" \
               "<binary>quorvane</binary>" \
               "<release version=\"$version\""; do
  grep -qF "$element" "$metainfo" || fail "metainfo lacks $element"
done

for size in 256 64; do
  icon="$prefix/$datadir/icons/hicolor/${size}x$size/apps/quorvane.png"
  got=$(png_size "$icon") || fail "$icon is not a PNG"
  [ "$got" = "${size}x$size" ] || fail "$icon is $got, not ${size}x$size"
done
echo "installed tree is complete and valid"
