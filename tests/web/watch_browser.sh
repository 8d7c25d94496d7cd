#!/bin/sh
# The watch page in a real browser, served by the real server with its real
# verifier: the golden replay is uploaded as the game uploads it, verified,
# and its player's best submitted, so the board shows a verified entry with
# a Watch link. Then (watch_browser.cjs) headless Chromium plays it to the
# end and the page's final score must be the verifier's; hostile replay
# bytes must show as diverged; the controls, keys and touch work; the
# screenshots for the README are taken. Last, the player is hidden, and then
# the entry deleted, and each time the page must be gone.
# The canvas at update 600 must match the frame the desktop game draws there
# (native_frame) but for a few pixels of the two rasterisers.
# Usage: watch_browser.sh SERVER REPLAY_TOOL FIXTURE GOLDEN NODE_MODULES SHOTS NATIVE_FRAME DATA
server="$1"; replay_tool="$2"; fixture="$3"; golden="$4"; modules="$5"; shots="$6"
native_frame="$7"; data="$8"
# Pixels of 640 x 480 that may differ by more than the fuzz in colour.
max_pixels=600  # 0.2 %: lone particles a rasteriser places a pixel apart
fuzz=12%
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v chromium > /dev/null || fail "chromium missing (tools/install-deps)"
[ -d "$modules/playwright-core" ] || fail "playwright-core missing in $modules (web/package.json)"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cleanup() { [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$shots"

. "$here/common.sh"
start_server "$server" "$work"
seed_verified "$replay_tool" "$fixture" "$golden" Watcher
curl -s "$base/" > "$work/board.html"
grep -q '<a class="watch" href="/watch/1">Watch</a>' "$work/board.html" || fail "no Watch link on the board"
grep -qi '<script' "$work/board.html" && fail "the board page has a script"

# ---- the page's and files' headers ----
header() {
  tr -d '\r' < "$1" | grep -qix "$2: $3" || { cat "$1"; fail "$1: no header '$2: $3'"; }
}
curl -s -D "$work/page.head" -o "$work/page.html" "$base/watch/1"
header "$work/page.head" Content-Security-Policy \
  "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"
grep -q "<span class=\"player\">$name</span>" "$work/page.html" || fail "the page does not name the player ($name)"
wasm=$(sed -n 's/.*data-wasm="\([^"]*\)".*/\1/p' "$work/page.html")
curl -s -D "$work/wasm.head" -o "$work/wasm.gz" -H 'Accept-Encoding: gzip, br' "$base$wasm"
header "$work/wasm.head" Content-Encoding gzip
header "$work/wasm.head" Content-Type application/wasm
header "$work/wasm.head" Cache-Control "public, max-age=31536000, immutable"
gzip -dc "$work/wasm.gz" | head -c 4 | od -An -c | grep -q '\\0   a   s   m' || fail "the wasm is not gzip of WebAssembly"
curl -s -D "$work/plain.head" -o /dev/null "$base$wasm"
tr -d '\r' < "$work/plain.head" | grep -qi '^Content-Encoding' && fail "gzip sent to a client that did not ask"
for bad in /watch/files/watch.html /watch/files/../scores.db /watch/0 /watch/2 /watch/1x /watch/01; do
  status=$(curl -s -o /dev/null -w '%{http_code}' "$base$bad")
  [ "$status" = 404 ] || fail "GET $bad answered $status"
done

# ---- in the browser ----
"$fixture" diverge "$golden" "$work/diverging.qvr" || fail "cannot write the diverging replay"
head -c 2000 "$golden" > "$work/damaged.qvr"
NODE_PATH="$modules" node "$here/watch_browser.cjs" "$base" "$score" "$work" "$shots" ||
  { tail -5 "$work/server.log"; fail "the watch page in the browser"; }

# ---- the same frame as on the desktop ----
"$native_frame" "$data" "$golden" 600 "$work/native-600.png" 2> "$work/native.log" ||
  { cat "$work/native.log"; fail "no desktop frame"; }
differ=$(compare -metric AE -fuzz "$fuzz" "$work/native-600.png" "$work/web-600.png" null: 2>&1)
echo "pixels that differ from the desktop's frame at update 600: $differ"
[ "${differ%%.*}" -le "$max_pixels" ] 2>/dev/null || fail "the canvas differs from the desktop in $differ pixels"

# ---- a hidden player's game cannot be watched ----
"$server" admin --db "$work/scores.db" hide "$user" > /dev/null || fail "cannot hide the player"
status=$(curl -s -o /dev/null -w '%{http_code}' "$base/watch/1")
[ "$status" = 404 ] || fail "a hidden player's watch page answered $status"
sleep 0.6  # the board page's cache
curl -s "$base/" | grep -q 'href="/watch/' && fail "the board links a hidden player's game"
# ... nor a deleted entry's.
"$server" admin --db "$work/scores.db" show "$user" > /dev/null || fail "cannot show the player"
sleep 0.6
status=$(curl -s -o /dev/null -w '%{http_code}' "$base/watch/1")
[ "$status" = 200 ] || fail "a shown player's watch page answered $status"
"$server" admin --db "$work/scores.db" delete "$user" "$type" > /dev/null || fail "cannot delete the entry"
sleep 0.6
status=$(curl -s -o /dev/null -w '%{http_code}' "$base/watch/1")
[ "$status" = 404 ] || fail "a deleted entry's watch page answered $status"

kill -TERM $pid; wait $pid; pid=""
echo "watch page checked in chromium; screenshots in $shots"
