#!/bin/sh
# The privacy list client from the prefix puts a list, reads it back through the list service
# it starts on demand, and cleans a link by it. The service that answered is the installed
# one and maps no file of the checkout.
. "$(dirname "$0")/common.sh"
printf 'utm_source\nfbclid\n' >"$work/rules.txt"
run lumora-privacy-lists put QUERY_PARAM "$work/rules.txt" >/dev/null || fail "lumora-privacy-lists put"
run lumora-privacy-lists get QUERY_PARAM >"$work/get.txt" || fail "lumora-privacy-lists get: $(cat "$work/get.txt")"
grep -q '^  utm_source$' "$work/get.txt" || fail "the service did not hand over the list: $(cat "$work/get.txt")"
cleaned=$(run lumora-privacy-lists clean-url 'https://www.example.com/news?utm_source=mail&id=7' 2>/dev/null)
[ "$cleaned" = 'https://www.example.com/news?id=7' ] || fail "clean-url gave '$cleaned'"

# The service is not dumpable, so a user who is not root sees its command line only (its
# program and maps are root's to read); what it loads was checked with ldd (layout.sh).
service_pid=
for p in /proc/[0-9]*; do
  [ "$(tr '\0' '\n' 2>/dev/null <"$p/cmdline" | head -n 1)" = "$prefix/bin/Listkeeper" ] && service_pid=${p#/proc/}
done
[ -n "$service_pid" ] || fail "no list service from the prefix is running"
if [ -r "/proc/$service_pid/maps" ] && [ -s "/proc/$service_pid/maps" ]; then
  grep -qF "$prefix/lib/libOutsideIPC.so" "/proc/$service_pid/maps" || fail "the service did not load the installed libraries"
  checkout=$(cd "$here/../.." && pwd -P)
  if grep -F "$checkout" "/proc/$service_pid/maps"; then fail "the service mapped files of the checkout"; fi
fi
echo ok
