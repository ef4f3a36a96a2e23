#!/bin/sh
# Drives lumora-passwords through a store in a fresh home: add, list, change, delete, recover.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo 'Cli-Test-Password-1' | "$cli" add example.com alice --title Mail >/dev/null
echo 'Cli-Test-Password-2' | "$cli" add shop.example bob >/dev/null
echo 'x' | "$cli" add example.com alice 2>/dev/null && fail "duplicate account saved"
"$cli" list | grep -q 'Mail .*alice' || fail "list lacks alice"
id=$("$cli" list --search shop | awk '{print $1}')
[ -n "$id" ] || fail "search found nothing"
"$cli" show "$id" | grep -q 'password:  \*\*\*\*\*\*\*\*' || fail "show revealed the password unasked"
"$cli" show "$id" --reveal | grep -q 'Cli-Test-Password-2' || fail "show --reveal"
echo 'Cli-Test-Password-3' | "$cli" change "$id" --password >/dev/null
"$cli" show "$id" | grep -q 'history:   1 earlier' || fail "no history after change"
"$cli" delete "$id" >/dev/null
"$cli" list | grep -q bob && fail "deleted account still listed"
"$cli" list --deleted | grep -q bob || fail "not in Recently Deleted"
"$cli" recover "$id" >/dev/null
"$cli" list | grep -q bob || fail "not recovered"
printf 'Cli-Test-Password-4\nJBSWY3DPEHPK3PXP\n' | "$cli" add codes.example carol --totp >/dev/null
cid=$("$cli" list --codes | awk '{print $1}')
"$cli" code "$cid" | grep -Eq '^[0-9]{6}  \([0-9]+ s left\)$' || fail "no verification code"
if grep -r -a -q -e 'Cli-Test-Password' -e 'JBSWY3DPEHPK3PXP' "$home"; then fail "a secret is readable in the store files"; fi
echo ok
