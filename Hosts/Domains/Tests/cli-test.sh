#!/bin/sh
# Drives lumora-domains with URL files: good lists are read, and what is not a list of URLs (a
# directory, an endless stream, an oversized file) is refused with a message and a failure.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home"
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
fail() { echo "FAIL: $*" >&2; exit 1; }

printf '# comment\nhttps://a.b.example.co.uk/x\r\nhttps://shop.example.com\n' > "$home/urls.txt"
out=$("$cli" -f "$home/urls.txt") || fail "a good list failed"
echo "$out" | grep -q 'example\.co\.uk$' || fail "first URL not described"
echo "$out" | grep -q 'example\.com$' || fail "second URL not described"

mkdir "$home/dir"
if "$cli" -f "$home/dir" >/dev/null 2>"$home/err"; then fail "a directory was read as an empty list"; fi
grep -q 'cannot read' "$home/err" || fail "no message for a directory"

# A stream that goes on (bounded here, so that a reader without a limit only fails).
if head -c 20000000 /dev/zero | "$cli" -f /dev/stdin >/dev/null 2>"$home/err"; then fail "an endless stream was accepted"; fi
grep -q '16 MiB' "$home/err" || fail "no message about the limit"

# What starts with "-" is an option, and one this program lacks is a usage error.
status=0
"$cli" --bogus >/dev/null 2>"$home/err" || status=$?
[ "$status" -eq 2 ] || fail "--bogus gave exit status $status, not 2"
grep -q 'unknown option --bogus' "$home/err" || fail "no message for --bogus"
# A host whose punycode does not decode is no host.
if "$cli" https://xn--zz.com/ >"$home/out" 2>&1; then fail "xn--zz.com was read as a host"; fi
grep -q 'not a URL with a host' "$home/out" || fail "no message for xn--zz.com: $(cat "$home/out")"

head -c 17000000 /dev/zero | tr '\0' 'x' > "$home/big.txt"
if "$cli" -f "$home/big.txt" >/dev/null 2>&1; then fail "an oversized file was accepted"; fi
echo ok
