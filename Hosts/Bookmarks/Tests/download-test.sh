#!/bin/sh
# A profile syncs bookmarks to a nimbrad on loopback; `download` copies the bookmarks service
# into a SQLite dump, which is read back: one row per record with its fields decoded, people's
# values hashed, the file private to its owner. A second download takes only what changed
# since the first; single records are fetched by identifier.
variant=$4
. "$(dirname "$0")/profiles.sh"
storage="sqlite:$work/records.db"
homes=$work
start_server "$storage" "$work"
join_server p "$storage"

profile p add-folder "" Work
profile p add-bookmark Work Wiki https://wiki.example/
profile p add-bookmark Work News https://news.example/
profile p sync

# Usage errors: no output file, both a container and a service.
status=0; profile p download --service bookmarks >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "download without --output exited $status"; exit 1; }
status=0; profile p download --output "$work/x.db" --service bookmarks --container cloudBookmarks >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "download with two sources exited $status"; exit 1; }
status=0; profile p download --output "$work/x.db" --service nosuch > "$work/unknown.out" 2>&1 || status=$?
[ "$status" = 1 ] && grep -q "^Unknown service: nosuch$" "$work/unknown.out" || { cat "$work/unknown.out"; exit 1; }

umask 022
profile p download --output "$work/dump.db" --service BOOKMARKS > "$work/first.out"
cat "$work/first.out"
grep -q '^Fetching service "bookmarks" from container "bookmarks"\.\.\.$' "$work/first.out"
grep -q '^Fetching zone "Bookmarks" from bookmarks private database\.\.\.$' "$work/first.out"
grep -q '^Zone Bookmarks:__defaultOwner__  [1-9][0-9]* modified, 0 deleted$' "$work/first.out"
# A profile that has not registered its device has no metadata zone yet: no failure.
if grep -q 'metadata_zone\|Error\|Some zones failed' "$work/first.out"; then echo "a healthy account reported a failure"; exit 1; fi

python3 - "$work/dump.db" <<'PY'
import os, re, sqlite3, stat, sys
path = sys.argv[1]
mode = stat.S_IMODE(os.stat(path).st_mode)
assert mode == 0o600, oct(mode)
db = sqlite3.connect(path)
tables = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
assert {"records", "deleted_records", "server_change_tokens", "fetched_zones", "participants"} <= tables, tables
rows = db.execute("SELECT record_type, record_id, Title, URL, Position, ParentFolder FROM records").fetchall()
leaves = [r for r in rows if r[0] == "BookmarkLeaf"]
assert len(leaves) == 2, rows
for kind, record_id, title, url, position, parent in leaves:
    # Titles and URLs are people's data: keyed hashes, never the text.
    assert re.fullmatch(r"[0-9a-f]{64}", title or ""), title
    assert re.fullmatch(r"[0-9a-f]{64}", url or ""), url
    # Positions are not redacted; they are decoded to text.
    assert position.startswith("<position "), position
    assert re.fullmatch(r".+:\(Bookmarks:.+\)", record_id), record_id
    assert parent and ":(" in parent, parent
assert leaves[0][2] != leaves[1][2], "two titles hashed alike"
assert any(r[0] == "BookmarkList" for r in rows), rows
dump = open(path, "rb").read()
for secret in (b"Wiki", b"wiki.example", b"news.example"):
    assert secret not in dump, secret
for (key,) in db.execute("SELECT Key FROM records WHERE record_type = 'EncryptionInfo'"):
    # A zone's key is a secret: its length, never its bytes.
    assert isinstance(key, int), key
for (modifier,) in db.execute("SELECT last_modifier_user_record_id FROM records"):
    # The account that last wrote a record: its user record identifier's text form.
    assert modifier is None or re.fullmatch(r"[^:]+:\(_defaultZone:__defaultOwner__\)", modifier), modifier
tokens = db.execute("SELECT type, container, origin FROM server_change_tokens").fetchall()
assert any(t == (1, "bookmarks", "private/Bookmarks:__defaultOwner__") for t in tokens), tokens
print("dump read back")
PY

# Nothing changed: the second download asks from the stored tokens and copies nothing.
profile p download --output "$work/dump.db" --service bookmarks > "$work/second.out"
grep -q '^Zone Bookmarks:__defaultOwner__  0 modified, 0 deleted$' "$work/second.out" || { cat "$work/second.out"; exit 1; }
# ... and each download appends the token it ended with, the same one again here.
python3 -c "import sqlite3,sys; rows = sqlite3.connect(sys.argv[1]).execute('SELECT token FROM server_change_tokens WHERE origin = ? ORDER BY rowid', ('private/Bookmarks:__defaultOwner__',)).fetchall(); assert len(rows) == 2 and rows[0] == rows[1], rows" "$work/dump.db"

# A bookmark deleted on the profile is kept as a record marked deleted: the next download
# copies only that record, with its deletion and the deletion's generation in one column.
profile p delete News
profile p sync
profile p download --output "$work/dump.db" --service bookmarks > "$work/third.out"
grep -q '^Zone Bookmarks:__defaultOwner__  1 modified, 0 deleted$' "$work/third.out" || { cat "$work/third.out"; exit 1; }
python3 - "$work/dump.db" <<'PY'
import re, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute("SELECT Deleted, Deleted_generation FROM records WHERE record_type = 'BookmarkLeaf' AND Deleted = 1").fetchall()
assert len(rows) == 1, rows
assert re.fullmatch(r"\d+ \S+", rows[0][1]), rows
assert "Deleted_deviceIdentifier" not in [r[1] for r in db.execute("PRAGMA table_info(records)")]
assert db.execute("SELECT count(*) FROM records WHERE record_type = 'BookmarkLeaf'").fetchone()[0] == 2
PY

# One record by its identifier, and one that is nowhere.
wanted=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute(\"SELECT record_id FROM records WHERE record_type = 'BookmarkList' LIMIT 1\").fetchone()[0])" "$work/dump.db")
profile p download --output "$work/one.db" --service bookmarks --record "$wanted" --record no-such-record > "$work/records.out"
cat "$work/records.out"
grep -q '^Fetching 2 record(s) for service "bookmarks" from container "bookmarks"\.\.\.$' "$work/records.out"
grep -q '^No record found for identifier: no-such-record$' "$work/records.out"
if grep -q "No record found for identifier: $wanted" "$work/records.out"; then echo "the named record was not found"; exit 1; fi
count=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT count(*) FROM records').fetchone()[0])" "$work/one.db")
[ "$count" = 1 ] || { echo "one.db holds $count records"; exit 1; }

# Unredacted dumps exist in internal builds only.
status=0; profile p download --output "$work/plain.db" --service bookmarks --unredacted > "$work/plain.out" 2>&1 || status=$?
if [ "$variant" = internal ]; then
    [ "$status" = 0 ] || { cat "$work/plain.out"; exit 1; }
    python3 -c "import sqlite3,sys; assert 'Wiki' in [r[0] for r in sqlite3.connect(sys.argv[1]).execute('SELECT Title FROM records')]" "$work/plain.db"
else
    [ "$status" = 1 ] && grep -q "internal builds only" "$work/plain.out" || { cat "$work/plain.out"; exit 1; }
    [ ! -e "$work/plain.db" ] || { echo "a refused unredacted download wrote a file"; exit 1; }
fi
echo "download checked"
