#!/bin/sh
# Lighthouse on the board page (every category 100 on its mobile profile)
# and on a verified replay's watch page (at least 90 each), served by the
# real server with one verified entry (common.sh).
# Usage: lighthouse.sh SERVER REPLAY_TOOL FIXTURE GOLDEN NODE_MODULES
server="$1"; replay_tool="$2"; fixture="$3"; golden="$4"; modules="$5"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v chromium > /dev/null || fail "chromium missing (tools/install-deps)"
[ -d "$modules/lighthouse" ] || fail "lighthouse missing in $modules (web/package.json)"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cleanup() { [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

. "$here/common.sh"
start_server "$server" "$work"
seed_verified "$replay_tool" "$fixture" "$golden" Watcher
NODE_PATH="$modules" node "$here/lighthouse.cjs" "$work" "$base/=100" "$base/watch/1=90" ||
  fail "lighthouse scores below the floor"
