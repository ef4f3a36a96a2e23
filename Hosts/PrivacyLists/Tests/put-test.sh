#!/bin/sh
# Puts a list file in place, then tries to replace it from what is not a rules file: the good
# list stays as it was and the command fails.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home"
export XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'utm_source\nfbclid\n' > "$home/rules.txt"
"$cli" put QUERY_PARAM "$home/rules.txt" >/dev/null || fail "a good rules file was refused"
before=$(cat "$home"/cache/com.zantic.Cloakwise/* | od -c | md5sum)
mkdir "$home/dir"
if "$cli" put QUERY_PARAM "$home/dir" >/dev/null 2>&1; then fail "a directory replaced the list"; fi
after=$(cat "$home"/cache/com.zantic.Cloakwise/* | od -c | md5sum)
[ "$before" = "$after" ] || fail "the list changed"
echo ok
