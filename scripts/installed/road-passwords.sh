#!/bin/sh
# The command-line password store from the prefix, in a home of its own: adds an account with a
# verification-code setup key, lists it, tells its code, exports the store and imports the
# document into the store of a second device, which then lists the account with its code.
. "$(dirname "$0")/common.sh"
printf 'Install-Test-Password-1\nJBSWY3DPEHPK3PXP\n' | run lumora-passwords add example.com alice --title Mail --totp >/dev/null \
  || fail "lumora-passwords add"
run lumora-passwords list >"$work/list.txt" || fail "lumora-passwords list"
grep -q 'Mail .*alice.*\[code\]' "$work/list.txt" || fail "lumora-passwords list lacks the account: $(cat "$work/list.txt")"
[ -n "$(ls "$work"/main/home/data/lumora/vaultring/vaultring.db* 2>/dev/null)" ] || fail "the store is not in the road's home"
id=$(awk 'NR == 1 { print $1 }' "$work/list.txt")
run lumora-passwords code "$id" >"$work/code.txt" 2>&1 || fail "lumora-passwords code: $(cat "$work/code.txt")"
grep -Eq '(^|[^0-9])[0-9]{6}([^0-9]|$)' "$work/code.txt" || fail "lumora-passwords code printed no code: $(cat "$work/code.txt")"

run lumora-passwords export "$work/passwords.cxf" >/dev/null || fail "lumora-passwords export"
[ "$(stat -c %a "$work/passwords.cxf")" = 600 ] || fail "the export is not owner-only"
grep -q 'Install-Test-Password-1' "$work/passwords.cxf" || fail "the export lacks the password"
device other lumora-passwords import "$work/passwords.cxf" >"$work/import.txt" 2>&1 \
  || fail "lumora-passwords import: $(cat "$work/import.txt")"
device other lumora-passwords list >"$work/other.txt" || fail "lumora-passwords list on the second device"
grep -q 'Mail .*alice.*\[code\]' "$work/other.txt" || fail "the imported store lacks the account: $(cat "$work/other.txt")"
echo ok
