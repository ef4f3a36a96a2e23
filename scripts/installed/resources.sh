#!/bin/sh
# Each resource folder the installation ships is there, and holds files.
#
# Usage: resources.sh PREFIX RESOURCES_LIST (folders relative to the prefix, one a line)
set -eu
prefix="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -s "$2" ] || fail "the list of shipped resources $2 is empty"
while read -r folder; do
  [ -n "$folder" ] || continue
  [ -d "$prefix/$folder" ] || fail "$folder is not installed"
  [ -n "$(find "$prefix/$folder/" -type f | head -n 1)" ] || fail "$folder holds no file"
done <"$2"
echo ok
