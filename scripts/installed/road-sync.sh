#!/bin/sh
# Two devices, each its own home, keep their bookmarks in step through a record server of the
# prefix: the first adds a folder and a bookmark and syncs, the second syncs, moves and renames
# them and syncs, and the first then holds the same tree.
. "$(dirname "$0")/common.sh"
token_one=$(run nimbrad add-device --storage "$records" --account alice --device one) || fail "nimbrad add-device one"
token_two=$(run nimbrad add-device --storage "$records" --account alice --device two) || fail "nimbrad add-device two"
serve_records
for d in one two; do
  sync_settings $d
done
echo "$token_one" | device one lumora-bookmarks set-device-token || fail "set-device-token on one"
echo "$token_two" | device two lumora-bookmarks set-device-token || fail "set-device-token on two"
bookmarks() {  # DEVICE ARGS...
  d=$1
  shift
  device "$d" lumora-bookmarks "$@" >>"$work/bookmarks.log" 2>&1 || fail "lumora-bookmarks $* on $d: $(tail -n 5 "$work/bookmarks.log")"
}
bookmarks one add-folder "" Work
bookmarks one add-bookmark Work Wiki https://wiki.example/
bookmarks one sync
bookmarks two sync
bookmarks two move Wiki Bar
bookmarks two rename Work Projects
bookmarks two sync
bookmarks one sync
device one lumora-bookmarks list >"$work/one.txt" || fail "lumora-bookmarks list on one"
device two lumora-bookmarks list >"$work/two.txt" || fail "lumora-bookmarks list on two"
grep -q Projects "$work/one.txt" && grep -q Wiki "$work/one.txt" \
  || fail "the first device lacks the second's edits: $(cat "$work/one.txt")"
cmp -s "$work/one.txt" "$work/two.txt" || fail "the devices differ: $(cat "$work/one.txt") against $(cat "$work/two.txt")"
echo ok
