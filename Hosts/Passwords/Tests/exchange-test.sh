#!/bin/sh
# Export a store to an exchange file and import it into a fresh one; a hand-written document
# imports too.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home/one" "$home/two" "$home/three" "$home/out" "$home/tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }
in_profile() { profile="$1"; shift; XDG_DATA_HOME="$home/$profile/data" XDG_CONFIG_HOME="$home/$profile/config" TMPDIR="$home/tmp" "$cli" "$@"; }

echo 'Exchange-Test-Password-1' | in_profile one add mail.example alice --title Mail --notes 'desk drawer' >/dev/null
printf 'Exchange-Test-Password-2\nJBSWY3DPEHPK3PXP\n' | in_profile one add shop.example bob --totp >/dev/null
in_profile one export "$home/out/export.json" | grep -q '^Exported 2 accounts$' || fail "export did not report two accounts"

# One owner-only file where it was asked for, and the secrets in no other file outside the stores.
[ "$(ls -A "$home/out")" = export.json ] || fail "the export left other files: $(ls -A "$home/out")"
[ "$(stat -c %a "$home/out/export.json")" = 600 ] || fail "the export is not owner-only"
[ -z "$(ls -A "$home/tmp")" ] || fail "the export put files in the temporary folder"
grep -q 'Exchange-Test-Password-2' "$home/out/export.json" || fail "the export lacks a password"

in_profile two import "$home/out/export.json" | grep -q '^Imported 2 items$' || fail "import did not report two items"
in_profile two list | grep -q 'Mail .*alice' || fail "alice did not arrive"
in_profile two list --codes | grep -q 'bob' || fail "bob's verification code did not arrive"
id=$(in_profile two list --search mail | awk '{print $1}')
in_profile two show "$id" --reveal | grep -q 'Exchange-Test-Password-1' || fail "alice's password did not arrive"
in_profile two show "$id" | grep -q 'notes: *desk drawer' || fail "alice's note did not arrive"
# Further websites travel and come back as the same websites (the first as the account's site,
# the others beside it).
in_profile two change "$id" --site mail.example --site webmail.example >/dev/null
in_profile two export "$home/out/sites.json" >/dev/null
mkdir -p "$home/six"
in_profile six import "$home/out/sites.json" >/dev/null
sid=$(in_profile six list --search mail | awk '{print $1}')
[ "$(in_profile six show "$sid" | grep -E '^(site|also):' | sed 's/^[a-z]*: *//; s|^https://||' | sort | tr '\n' ' ')" = "$(in_profile two show "$id" | grep -E '^(site|also):' | sed 's/^[a-z]*: *//; s|^https://||' | sort | tr '\n' ' ')" ] \
  || fail "the websites changed on the way: $(in_profile six show "$sid")"

# A document written by hand from the format: unknown members and extensions are ignored, a
# passkey (a P-256 key made for this test) arrives as an account of its own.
cat >"$home/out/hand.json" <<'JSON'
{"version": {"major": 1, "minor": 0}, "exporterRpId": "other.example", "exporterDisplayName": "Other",
 "timestamp": 757000000, "futureMember": true,
 "accounts": [{"id": "AQID", "username": "dana", "email": "dana@mail.example", "collections": [],
  "items": [
   {"id": "BAUG", "title": "Forum", "creationAt": 700000000, "modifiedAt": null,
    "scope": {"urls": ["forum.example"], "androidApps": []},
    "credentials": [
     {"type": "basic-auth", "username": {"fieldType": "string", "value": "dana"},
      "password": {"fieldType": "concealed-string", "value": "Hand-Written-Password"}},
     {"type": "totp", "secret": "JBSWY3DPEHPK3PXP", "period": 30, "digits": 6, "algorithm": "sha1"},
     {"type": "wifi", "ssid": {"fieldType": "string", "value": "home"}}],
    "extensions": [{"name": "somethingNew", "x": 1}]},
   {"id": "BwgJ", "title": "Passkey", "creationAt": null, "modifiedAt": null,
    "credentials": [{"type": "passkey", "credentialId": "qrvM3Q", "rpId": "keys.example", "username": "dana",
      "userDisplayName": "Dana", "userHandle": "ZGFuYQ",
      "key": "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg2NqdLlFLSYIJZgTXdz8DBe5pDqT_VfLANEsB2UYu0ayhRANCAATVAiUeGiCP9_SvjdezYuMnucvlnzc31r1_SfaIuBgQxtpUS_YsQu05FEfMuXB93TzN-kjjf4qaT63olq0zoqPQ"}]}]}]}
JSON
in_profile three import "$home/out/hand.json" 2>"$home/err" | grep -q '^Imported 2 items$' || fail "the hand-written document did not import"
grep -q '1 credentials of kinds this store does not keep were left out' "$home/err" || fail "the Wi-Fi network left out is not said: $(cat "$home/err")"
in_profile three list | grep -q 'Forum .*dana' || fail "the hand-written login did not arrive"
in_profile three list --codes | grep -q 'dana' || fail "the hand-written verification code did not arrive"
in_profile three list | grep -q 'keys.example' || fail "the hand-written passkey did not arrive"
in_profile three list | grep -q 'keys.example .*dana *\[passkey\]$' || fail "the passkey account is not marked as one: $(in_profile three list)"
! in_profile three list | grep 'Forum' | grep -q 'passkey' || fail "the login is marked as a passkey"
in_profile three export "$home/out/again.json" >/dev/null
[ "$(grep -o '"credentialId":"qrvM3Q"' "$home/out/again.json" | wc -l)" = 1 ] || fail "the passkey does not travel on exactly once"

# One bad credential fails the whole document, and nothing of it is saved.
sed 's/"type": "totp"/"type": "password"/' "$home/out/hand.json" >"$home/out/bad.json"
mkdir -p "$home/four"
in_profile four import "$home/out/bad.json" 2>"$home/err" >/dev/null && fail "a bad document imported"
grep -q 'cannot be imported' "$home/err" || fail "the refusal does not say so: $(cat "$home/err")"
[ -z "$(in_profile four list)" ] || fail "part of a bad document was saved"
# A passkey whose key cannot sign is reported, and the rest of the document is saved.
sed 's/"key": "MIGH[^"]*"/"key": "AQIDBA"/' "$home/out/hand.json" >"$home/out/badkey.json"
mkdir -p "$home/five"
in_profile five import "$home/out/badkey.json" 2>"$home/err" >/dev/null && fail "a passkey without a usable key imported"
grep -q 'the passkey for keys.example was not saved' "$home/err" || fail "the unusable passkey is not reported: $(cat "$home/err")"
in_profile five list | grep -q 'Forum .*dana' || fail "the login beside the unusable passkey was not saved"
echo "exchange road: ok"
