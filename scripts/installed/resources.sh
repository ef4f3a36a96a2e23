#!/bin/sh
# Each resource folder the installation ships is there, and holds files; with BUILD_DIR, every
# resource the build gives its programs is installed too (the test bundle and test services
# aside): what the tests read in the build tree is what an installation reads.
#
# Usage: resources.sh PREFIX RESOURCES_LIST [BUILD_DIR]
#   RESOURCES_LIST: folders relative to the prefix, one a line
set -eu
prefix="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -s "$2" ] || fail "the list of shipped resources $2 is empty"
while read -r folder; do
  [ -n "$folder" ] || continue
  [ -d "$prefix/$folder" ] || fail "$folder is not installed"
  [ -n "$(find "$prefix/$folder/" -type f | head -n 1)" ] || fail "$folder holds no file"
done <"$2"
if [ $# -ge 3 ]; then
  list=$(mktemp)
  trap 'rm -f "$list"' EXIT
  (cd "$3/share/lumora" && find . -type f ! -path './OutsideBaseTestBundle/*' ! -name '*.test.*') >"$list"
  [ -s "$list" ] || fail "the build has no resources in share/lumora"
  while IFS= read -r f; do
    [ -f "$prefix/share/lumora/$f" ] || fail "the resource share/lumora/${f#./} is not installed"
  done <"$list"
fi
echo ok
