#!/bin/sh
# The web leaderboard in a real browser: the real server on a known board
# (scored_seed), its page opened in headless Chromium. Checks the headers,
# the stylesheet, font and icon being served, the page's text, order and
# escaping in the browser's own DOM (the hostile names are text, no element
# of theirs exists, no script ran), tidy's verdict on the HTML, and takes
# screenshots of the page at desktop and phone sizes into SHOTS.
# Usage: web_browser.sh SERVER SEED SHOTS
server="$1"; seed="$2"; shots="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v chromium > /dev/null || fail "chromium missing (tools/install-deps)"
command -v tidy > /dev/null || fail "tidy missing (tools/install-deps)"
work=$(mktemp -d)
cleanup() { [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$shots"

"$seed" "$work/scores.db" > "$work/expected" || fail "cannot seed the database"
"$server" --port 0 --db "$work/scores.db" --rank-unverified > "$work/server.log" 2>&1 &
pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^quorvane-scored listening on .* port \([0-9]*\),.*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log"; fail "the server did not start"; }
base="http://127.0.0.1:$port"

# ---- headers and files, as curl sees them ----
# header FILE NAME VALUE: the response in FILE has the header NAME: VALUE.
header() {
  tr -d '\r' < "$1" | grep -qix "$2: $3" || { cat "$1"; fail "$1: no header '$2: $3'"; }
}
curl -s -D "$work/page.head" -o "$work/page.html" "$base/" || fail "no answer to GET /"
head -n 1 "$work/page.head" | grep -q ' 200' || fail "GET / answered $(head -n 1 "$work/page.head")"
header "$work/page.head" Content-Type "text/html; charset=utf-8"
header "$work/page.head" X-Content-Type-Options nosniff
grep -i '^Content-Security-Policy: ' "$work/page.head" > "$work/csp" || fail "no Content-Security-Policy"
grep -q "default-src 'none'" "$work/csp" && ! grep -q "unsafe\|script-src" "$work/csp" ||
  fail "weak policy: $(cat "$work/csp")"
for file in quorvane.css:text/css quorvane.ttf:font/ttf quorvane.png:image/png; do
  status=$(curl -s -o "$work/file" -w '%{http_code} %{content_type}' "$base/web/${file%%:*}")
  case "$status" in "200 ${file#*:}"*) ;; *) fail "/web/${file%%:*} answered $status" ;; esac
  [ -s "$work/file" ] || fail "/web/${file%%:*} is empty"
done
status=$(curl -s -o /dev/null -w '%{http_code}' "$base/?type=9")
[ "$status" = 400 ] || fail "GET /?type=9 answered $status"
tidy -q -e --show-warnings yes "$work/page.html" > "$work/tidy.txt" 2>&1 ||
  { cat "$work/tidy.txt"; fail "tidy finds fault with the page"; }

# ---- the page in Chromium ----
browse() {
  chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars \
    --user-data-dir="$work/profile" "$@" 2> "$work/chromium.log"
}
browse --dump-dom "$base/" > "$work/all.dom" || { cat "$work/chromium.log"; fail "chromium failed"; }
browse --dump-dom "$base/?type=2" > "$work/normal.dom" || fail "chromium failed on ?type=2"

python3 - "$work/expected" "$work/all.dom" "$work/normal.dom" <<'PY' || fail "the page in the browser is wrong"
import sys
from html.parser import HTMLParser

ALLOWED = {"html", "head", "meta", "title", "link", "body", "header", "img", "div", "h1",
           "p", "nav", "ul", "li", "a", "main", "section", "h2", "table", "thead", "tr",
           "th", "tbody", "td", "span", "time", "footer"}

class Page(HTMLParser):
    """The boards as the browser's DOM holds them, and every element seen."""
    def __init__(self):
        super().__init__()
        self.tags, self.images, self.boards = [], [], {}
        self.board = None; self.in_player = False; self.title = ""; self.in_title = False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append(tag)
        if tag == "img": self.images.append(a)
        if tag == "section": self.board = a.get("id"); self.boards[self.board] = []
        if tag == "span" and a.get("class") == "player": self.in_player = True; self.name = ""
        if tag == "title": self.in_title = True
    def handle_endtag(self, tag):
        if tag == "span" and self.in_player:
            self.in_player = False; self.boards[self.board].append(self.name)
        if tag == "title": self.in_title = False
    def handle_data(self, data):
        if self.in_player: self.name += data
        if self.in_title: self.title += data

expected = {"slow": [], "normal": [], "fast": []}
for line in open(sys.argv[1]):
    kind, rank, user, score, count, name = line.rstrip("\n").split(" ", 5)
    expected[["slow", "normal", "fast"][int(kind) - 1]].append(name)

for path, shown in ((sys.argv[2], ("slow", "normal", "fast")), (sys.argv[3], ("normal",))):
    page = Page(); page.feed(open(path).read())
    strange = set(page.tags) - ALLOWED
    assert not strange, f"{path}: elements no page of ours has: {strange}"
    assert page.tags.count("script") == 0, "a script element"
    assert len(page.images) == 1 and page.images[0].get("class") == "logo", f"images: {page.images}"
    assert page.title.startswith("Quorvane online scores"), f"title changed: {page.title!r}"
    assert list(page.boards) == list(shown), f"{path}: boards {list(page.boards)}"
    for board in shown:
        assert page.boards[board] == expected[board], \
            f"{board}: the browser shows {page.boards[board]}, expected {expected[board]}"
    print(f"{path.rsplit('/', 1)[1]}: {', '.join(f'{b} {len(page.boards[b])}' for b in shown)}")
PY
grep -q 'No scores yet.' "$work/all.dom" || fail "the empty Fast board does not say so"
# Ada's verified best: the mark and the link to her replay, which downloads.
grep -q '>Ada</span> <span class="verified"' "$work/all.dom" || fail "Ada's entry has no verified mark"
grep -q 'href="/replays/1.qvr"' "$work/all.dom" || fail "Ada's entry has no replay link"
[ "$(grep -c 'class="verified"' "$work/all.dom")" = 1 ] || fail "unproved entries are marked verified"
[ "$(curl -s "$base/replays/1.qvr")" = "seeded replay of Ada" ] || fail "the replay link does not download"
grep -q '&lt;script&gt;alert(1)&lt;/script&gt;' "$work/all.dom" || fail "the script name is not text"

browse --screenshot="$shots/web_board.png" --window-size=1280,640 "$base/" ||
  fail "no desktop screenshot"
browse --screenshot="$shots/web_board_phone.png" --window-size=390,844 "$base/?type=1" ||
  fail "no phone screenshot"
# The page's own colours, not a blank or unstyled page: a dark green ground.
mean=$(convert "$shots/web_board.png" -scale '1x1!' -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
set -- $mean
[ "$2" -gt "$1" ] && [ "$2" -gt "$3" ] && [ "$1" -lt 100 ] ||
  fail "the page does not look styled (mean colour $mean)"

kill -TERM $pid; wait $pid; pid=""
echo "page checked in chromium; screenshots in $shots"
