#!/bin/sh
# Drives lumora-one-time-codes in a fresh home: a code bound to a site is offered to that site
# and its subdomains only; a consumed or dismissed code is not offered again by a new process.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Asking for codes reads the password store; it makes none, and no key.
"$cli" codes https://login.example.com/ >/dev/null
[ -e "$home/data/lumora/vaultring" ] && fail "a read created the password store"

printf 'Your sign-in code is 481516.\n\n@login.example.com #481516\n' | "$cli" message --handle +15550100 >/dev/null
"$cli" codes https://login.example.com/ | grep -q '^481516 ' || fail "not offered to its own site"
"$cli" codes https://www.example.com/ | grep -q '^481516 ' || fail "not offered to a subdomain of its site"
[ -z "$("$cli" codes https://login.example.org/)" ] || fail "offered to another registrable domain"
"$cli" consume https://login.example.com/ >/dev/null
[ -z "$("$cli" codes https://login.example.com/)" ] || fail "consumed code offered again"

echo 'Z7Q2KP' | "$cli" mail >/dev/null
"$cli" codes https://any.example/ | grep -q '^Z7Q2KP ' || fail "mail code not offered"
"$cli" dismiss https://any.example/ >/dev/null
[ -z "$("$cli" codes https://any.example/)" ] || fail "dismissed code offered again"
echo 'hello there' | "$cli" message 2>/dev/null && fail "a message without a code was accepted"
# What is not text is refused, saying why, and never offered as a code.
printf '\0\0\0' | "$cli" mail 2>"$home/err" >/dev/null && fail "a mail code of NUL bytes was delivered"
grep -q 'NUL' "$home/err" || fail "the refusal does not name the NUL bytes: $(cat "$home/err")"
printf 'Your code is 246810\0\n' | "$cli" message 2>"$home/err" >/dev/null && fail "a message holding a NUL byte was delivered"
grep -q 'NUL' "$home/err" || fail "the refusal does not name the NUL byte: $(cat "$home/err")"
printf '13579\377\n' | "$cli" mail 2>"$home/err" >/dev/null && fail "a mail code that is not UTF-8 was delivered"
grep -q 'UTF-8' "$home/err" || fail "the refusal does not say it is not UTF-8: $(cat "$home/err")"
[ -z "$("$cli" codes https://any.example/)" ] || fail "a refused code is offered"
echo ok
