#!/bin/sh
# Imports hand-written passwords CSV files in the layouts that password managers and browsers
# export (quoting, a byte-order mark, CRLF, notes over several lines, verification-code columns,
# ports), each into a fresh store, and checks that exactly the expected accounts arrive; an
# account already saved is never replaced, a file that is not a passwords CSV is refused with
# nothing saved, and an export read back gives the same accounts.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home/files" "$home/tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }
in_profile() { profile="$1"; shift; XDG_DATA_HOME="$home/$profile/data" XDG_CONFIG_HOME="$home/$profile/config" TMPDIR="$home/tmp" "$cli" "$@"; }
# The accounts of a profile, one line each, sorted: title|website|user|password|notes|code
# secret (notes with their line breaks written as \n), read from its CSV export.
accounts() {
  in_profile "$1" export --csv "$home/files/$1-out.csv" >/dev/null
  python3 - "$home/files/$1-out.csv" <<'PY'
import csv, sys, urllib.parse
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.DictReader(f))
lines = []
for r in rows:
    code = urllib.parse.parse_qs(urllib.parse.urlsplit(r['OTPAuth']).query).get('secret', [''])[0] if r['OTPAuth'] else ''
    lines.append('|'.join([r['Title'], r['URL'], r['Username'], r['Password'], r['Notes'].replace('\n', '\\n'), code]))
print('\n'.join(sorted(lines)))
PY
}
expect_accounts() {
  got=$(accounts "$1")
  [ "$got" = "$2" ] || fail "$1: the accounts are
$got
and not
$2"
}
layout() {
  name="$1"
  printf '%b' "$2" >"$home/files/$name.csv"
  in_profile "$name" import "$home/files/$name.csv" >"$home/out" 2>"$home/err" || fail "$name: the import failed: $(cat "$home/err")"
  grep -q "^Imported $3 items\?$" "$home/out" || fail "$name: not $3 items imported: $(cat "$home/out")"
  expect_accounts "$name" "$4"
}

# A browser: name, url, username, password, note; a byte-order mark, CRLF line ends, a quoted
# password with a comma and doubled quotes, a note over two lines, a port.
layout browser-note '\357\273\277name,url,username,password,note\r\nMail,https://mail.example/login,ada,"pa,ss ""one""","line one\r\nline two"\r\nIntranet,https://intranet.example:8443/,ada.l,Pw-2,\r\n' 2 \
'Intranet|https://intranet.example:8443|ada.l|Pw-2||
Mail|https://mail.example|ada|pa,ss "one"|line one\nline two|'
# A browser without titles, with realm, form origin and times.
layout browser-times '"url","username","password","httpRealm","formActionOrigin","guid","timeCreated","timeLastUsed","timePasswordChanged"\n"https://forum.example","bob","Pw-3",,"https://forum.example","{0a1b}","1700000000000","1700000000000","1700000000000"\n' 1 \
'forum.example|https://forum.example|bob|Pw-3||'
# A manager with login_ columns and item types: a note item (no login) is left out, the
# verification-code link arrives.
layout manager-types 'folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n,,login,Bank,"two\nlines",,0,https://bank.example,carol,Pw-4,otpauth://totp/Bank:carol?secret=JBSWY3DPEHPK3PXP&issuer=Bank\n,1,note,Locker code,"just a note",,0,,,,\n' 1 \
'Bank|https://bank.example|carol|Pw-4|two\nlines|JBSWY3DPEHPK3PXP'
# A manager with an OTPAuth column, tags and notes last.
layout manager-tags 'Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\nShop,https://shop.example,dan,"Pw,5",otpauth://totp/Shop:dan?secret=GEZDGNBVGY3TQOJQ,false,false,,\n' 1 \
'Shop|https://shop.example|dan|Pw,5||GEZDGNBVGY3TQOJQ'
# A manager with extra, grouping and a bare setup key in its totp column, and a port.
layout manager-extra 'url,username,password,totp,extra,name,grouping,fav\nhttps://news.example:8080,erin,Pw-6,JBSWY3DPEHPK3PXP,a note,News,,0\n' 1 \
'News|https://news.example:8080|erin|Pw-6|a note|JBSWY3DPEHPK3PXP'
# A manager that quotes every field, with groups and times.
layout manager-groups '"Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created"\n"Root","Wiki","frank","Pw-7","https://wiki.example","","","0","2024-01-01T00:00:00Z","2024-01-01T00:00:00Z"\n' 1 \
'Wiki|https://wiki.example|frank|Pw-7||'
# A manager with an e-mail column before the user name: a row without a user name takes it.
layout manager-email 'type,name,url,email,username,password,note,totp,createTime,modifyTime,vault\nlogin,Chat,https://chat.example,gina@mail.example,,Pw-8,,,1,2,Personal\n' 1 \
'Chat|https://chat.example|gina@mail.example|Pw-8||'

# An account already saved is left as it is: the row is reported, and the rest arrives.
echo 'Kept-Password' | in_profile existing add shop.example dan --title Shop >/dev/null
printf 'Title,URL,Username,Password,Notes,OTPAuth\nShop,https://shop.example,dan,Replaced-Password,,\nShop,https://shop.example,dan,Second-Row,,\nMail,https://mail.example,ada,Pw-9,,\n' \
  >"$home/files/conflict.csv"
in_profile existing import "$home/files/conflict.csv" >"$home/out" 2>"$home/err" && fail "a file with rows for saved accounts imported without a word"
grep -q '^Imported 1 item$' "$home/out" || fail "the new row was not imported: $(cat "$home/out")"
grep -q '2 rows were already saved for the same user name and website, and left as they were' "$home/err" || fail "the kept accounts are not said: $(cat "$home/err")"
expect_accounts existing 'Mail|https://mail.example|ada|Pw-9||
Shop|https://shop.example|dan|Kept-Password||'
grep -q '^  https://shop.example  dan$' "$home/err" || fail "the kept rows are not listed: $(cat "$home/err")"
# Importing the file again leaves every row out: each is listed, as an answer and not as a
# fault of the store, and the command fails as the manual says.
in_profile existing import "$home/files/conflict.csv" >"$home/out" 2>"$home/err" && fail "a file of saved accounts imported without a word"
grep -q '^Imported 0 items$' "$home/out" || fail "the second import does not say nothing was imported: $(cat "$home/out")"
grep -q '3 rows were already saved' "$home/err" || fail "the rows left out are not counted: $(cat "$home/err")"
[ "$(grep -c '^  https://' "$home/err")" = 3 ] || fail "the rows left out are not listed one by one: $(cat "$home/err")"
grep -q '^  https://mail.example  ada$' "$home/err" || fail "the mail row is not listed: $(cat "$home/err")"
grep -q 'error:' "$home/err" && fail "rows left out are logged as errors: $(cat "$home/err")"

# Files that are not passwords CSV files are refused with a clear reason, and nothing is saved.
refused() {
  printf '%b' "$2" >"$home/files/refused.csv"
  rm -rf "$home/refused"
  in_profile refused import "$home/files/refused.csv" >/dev/null 2>"$home/err" && fail "$1: imported"
  grep -q "cannot be imported: $3" "$home/err" || fail "$1: the refusal does not say '$3': $(cat "$home/err")"
  [ -z "$(in_profile refused list)" ] || fail "$1: something was saved"
}
refused 'a table without passwords' 'id,name,price\n1,Lamp,20\n' 'The file is not a passwords CSV file'
refused 'a broken quote' 'name,url,username,password\nA,https://a.example,u,"open\n' 'The CSV file is damaged. A quoted field is not closed.'
refused 'an image' '\211PNG\r\n\032\n\000\000\000\rIHDR' 'The CSV file is damaged. The file is not UTF-8 text.'

# Export and import again: the same accounts, from the CSV file and from the exchange file.
for name in manager-types manager-extra manager-tags; do
  in_profile browser-note import "$home/files/$name.csv" >/dev/null
done
before=$(accounts browser-note)
[ "$(printf "%s\n" "$before" | wc -l)" = 5 ] || fail "the profile to export has not five accounts: $before"
in_profile csv-again import "$home/files/browser-note-out.csv" >/dev/null || fail "the exported CSV did not import"
[ "$(accounts csv-again)" = "$before" ] || fail "the CSV round trip changed the accounts: $(accounts csv-again)"
[ "$(stat -c %a "$home/files/browser-note-out.csv")" = 600 ] || fail "the CSV export is not owner-only"
in_profile browser-note export "$home/files/all.json" >/dev/null
in_profile json-again import "$home/files/all.json" >/dev/null || fail "the exchange file did not import"
[ "$(accounts json-again)" = "$before" ] || fail "the exchange round trip changed the accounts: $(accounts json-again)"
[ -z "$(ls -A "$home/tmp")" ] || fail "the exports put files in the temporary folder"
echo "csv road: ok"
