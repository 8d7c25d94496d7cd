#!/usr/bin/env python3
"""site.py: lays out the watch page's files for the server.

Usage: site.py OUT PLAYER_DIR WATCH_DIR

Copies the player (quorvane-player.js, .wasm, .data) and the page's script
and style into OUT, each named after a hash of its content so the server can
let browsers keep them for a year, with a gzip copy beside each (NAME.gz) for
clients that accept it. Writes OUT/watch.html, the page with those names
filled in; the server fills the fields left (@NAME@ and the like).
"""
import gzip
import hashlib
import os
import shutil
import sys

URL_PREFIX = "/watch/files/"   # where the server serves OUT
HASH_CHARS = 16                # hex digits of the content hash in a name


def hashed_copy(source, out):
    data = open(source, "rb").read()
    stem, ext = os.path.basename(source).split(".", 1)
    name = f"{stem}.{hashlib.sha256(data).hexdigest()[:HASH_CHARS]}.{ext}"
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    with open(os.path.join(out, name + ".gz"), "wb") as f:
        f.write(gzip.compress(data, compresslevel=9, mtime=0))
    return URL_PREFIX + name


def main():
    out, player, watch = sys.argv[1:4]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    fields = {
        "@PLAYER_JS@": hashed_copy(os.path.join(player, "quorvane-player.js"), out),
        "@PLAYER_WASM@": hashed_copy(os.path.join(player, "quorvane-player.wasm"), out),
        "@PLAYER_DATA@": hashed_copy(os.path.join(player, "quorvane-player.data"), out),
        "@WATCH_JS@": hashed_copy(os.path.join(watch, "watch.js"), out),
        "@WATCH_CSS@": hashed_copy(os.path.join(watch, "watch.css"), out),
    }
    page = open(os.path.join(watch, "watch.html"), encoding="utf-8").read()
    for field, value in fields.items():
        page = page.replace(field, value)
    with open(os.path.join(out, "watch.html"), "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
