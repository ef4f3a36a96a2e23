#!/bin/sh
# The installed-product test's checks have teeth: on a small prefix made of this build's pieces,
# starts.sh passes with an entitled program whose libraries are found and fails once its
# library search path is stripped (as a set-group-ID program whose $ORIGIN the loader ignores),
# and resources.sh passes with every shipped resource folder and fails with one removed.
#
# Usage: planted-faults.sh CMAKE BUILD_DIR RESOURCES_LIST
set -eu
here=$(cd "$(dirname "$0")" && pwd -P)
build=$(cd "$2" && pwd -P)
resources="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/lumora-planted.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
# The small prefixes are this script's own: never the installation's rules of real bits.
unset LUMORA_INSTALLED_PREFIX

# --- A program that cannot start ------------------------------------------------------------
prefix="$work/prefix"
mkdir -p "$prefix/bin" "$work/starts"
ln -s "$build/lib" "$prefix/lib"
cp "$build/bin/Corvane" "$build/bin/Corvane.entitlements.json" "$prefix/bin/"
patchelf --set-rpath '$ORIGIN/../lib' "$prefix/bin/Corvane"
sh "$here/starts.sh" "$prefix" "$work/starts" >"$work/starts.log" 2>&1 \
  || fail "starts.sh fails on a program that starts: $(cat "$work/starts.log")"
patchelf --remove-rpath "$prefix/bin/Corvane"
if sh "$here/starts.sh" "$prefix" "$work/starts" >"$work/starts.log" 2>&1; then
  fail "starts.sh passes a program that cannot find its libraries"
fi
grep -q 'Corvane --help exits 127' "$work/starts.log" || fail "starts.sh failed for another reason: $(cat "$work/starts.log")"

# --- A missing resource folder ---------------------------------------------------------------
shipped="$work/shipped"
while read -r folder; do
  [ -n "$folder" ] || continue
  mkdir -p "$shipped/$(dirname "$folder")"
  ln -s "$build/$folder" "$shipped/$folder"
done <"$resources"
sh "$here/resources.sh" "$shipped" "$resources" >"$work/resources.log" 2>&1 \
  || fail "resources.sh fails with every folder there: $(cat "$work/resources.log")"
removed=$(sed -n '1p' "$resources")
rm "$shipped/$removed"
if sh "$here/resources.sh" "$shipped" "$resources" >"$work/resources.log" 2>&1; then
  fail "resources.sh passes without $removed"
fi
grep -qF "$removed is not installed" "$work/resources.log" || fail "resources.sh failed for another reason: $(cat "$work/resources.log")"
echo ok
