#!/bin/sh
# The reading list from the command line: a bookmark added to "Reading List" is listed under it,
# and no folder goes in, neither added nor moved there.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" add-bookmark "Reading List" "Tide tables" "https://tides.example/today" || fail "the item was not added"
"$cli" list | grep -A1 '^+ Reading List$' | grep -q '^  - Tide tables  <https://tides.example/today>$' || fail "the item is not in the reading list"

if "$cli" add-folder "Reading List" "Box" 2>"$home/err"; then fail "a folder was added to the reading list"; fi
grep -q 'holds no folders' "$home/err" || fail "no message for a folder added"
"$cli" add-folder "" "Box" || fail "a folder was not added to the top level"
if "$cli" move "Box" "Reading List" 2>"$home/err"; then fail "a folder was moved into the reading list"; fi
grep -q 'holds no folders' "$home/err" || fail "no message for a folder moved"
"$cli" list | grep -q '^+ Box$' || fail "the folder left the top level"
# With a runtime folder too deep for a socket's address no sync service can run there: an edit
# has nobody to tell and says nothing.
deep="$home/run/$(printf '%0120d' 0)"
mkdir -p "$deep"
chmod 700 "$deep"
env -u LUMORA_IPC_DIR XDG_RUNTIME_DIR="$deep" "$cli" add-bookmark "" "Deep" "https://deep.example/" 2>"$home/err" || fail "the edit failed"
[ ! -s "$home/err" ] || fail "an edit with no service printed: $(cat "$home/err")"
echo "the reading list takes bookmarks and refuses folders"
