#!/bin/sh
# Opens the password manager on fifty saved accounts in a real X server (Xvfb), each mode in a
# fresh home of its own, and has the screenshot program check and save one window:
#   accounts    (run first, once) saves the fifty accounts with lumora-passwords into the
#               home that the other modes copy their saved accounts from;
#   main        the main window on a 1280x800 screen: its lists reach the bottom, no icon place
#               is blank; an account clicked, its row is highlighted; OCR reads the sidebar's
#               tiles, account titles and user names, menus, the account's details with
#               its button for changing the password on the website;
#   onboarding  the first-run sheet on a 1280x720 screen: within it, OCR reads its texts;
#   locked      the main window locked after showing the accounts: OCR reads the lock screen's
#               texts and none of the accounts;
#   long        all three with every text of the app 40% longer (the pseudo-locale): nothing is
#               cut short without its full text as a tooltip, nothing leaves its window;
#   security    (accounts of its own) a weak, a reused and a breached password, the last in a
#               generated breached-password list chosen as the app's list: the security
#               recommendations on a 2560x1600 screen, where OCR reads each account with its
#               finding, and the user only beside untitled accounts that share their domain.
#   history     (accounts of its own) an automatic fix of a saved account stored as past: the
#               history of automatic fixes opened from the security list's toolbar, where OCR
#               reads its title, the account and its result;
#   fixResults  (accounts of its own) a finished automatic fix of two saved accounts, one fixed
#               and one whose saved password proved incorrect, not yet looked at: the automatic
#               fix sheet opened from the security list's card, where OCR reads both results;
#   deleted     (accounts of its own) two of three saved accounts deleted: the sidebar's Deleted
#               tile clicked, where OCR reads both deleted accounts and neither the kept one
#               nor a password;
#   quit        (accounts of its own) the window closed while a password change runs: the
#               question whether to quit, where OCR reads its title and buttons, and the window
#               stays when the person chooses not to quit.
# Exits 77 (skipped) only when Xvfb is not installed.
xvfb_run="$(cd "$(dirname "$0")/../../.." && pwd)/scripts/xvfb-run.sh"  # a private X server that any number of tests start at once
set -eu
mode="$1"
cli="$2"
app="$3"
home="$4"
accounts="$5"
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
command -v tesseract >/dev/null 2>&1 || { echo "FAIL: tesseract is not installed" >&2; exit 1; }
rm -rf "$home"
mkdir -p "$home"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$mode" = accounts ]; then
  echo 'Shot-Test-Password-1' | "$cli" add mail.example alice --title Mailbox >/dev/null
  echo 'Shot-Test-Password-2' | "$cli" add shop.example bob --title Grocer >/dev/null
  # Enough accounts to fill the list past the window's bottom.
  i=3
  while [ $i -le 50 ]; do
    echo "Shot-Test-Password-$i" | "$cli" add "site$i.example" "user$i" --title "Site$i" >/dev/null
    i=$((i + 1))
  done
  echo ok
  exit 0
fi
if [ "$mode" = security ]; then
  echo 'abc12' | "$cli" add weak.example wendy --title Weakling >/dev/null
  echo 'Reused-Long-Pass-77' | "$cli" add one.example rita --title Twinone >/dev/null
  echo 'Reused-Long-Pass-77' | "$cli" add two.example rita --title Twintwo >/dev/null
  echo 'Listed-Strong-Pass-41' | "$cli" add leak.example lena --title Leaky >/dev/null
  echo 'Unlisted-Strong-Pass-42' | "$cli" add safe.example sam --title Safely >/dev/null
  # Untitled rows name their user only where another account shares the domain.
  echo 'abc14' | "$cli" add pair.example robin >/dev/null
  echo 'abc15' | "$cli" add www.pair.example ruby >/dev/null
  echo 'abc16' | "$cli" add alone.example amelia >/dev/null
  # A generated list in the published form: upper-case SHA-1 and a count per line, sorted.
  { for p in Listed-Strong-Pass-41 filler-1 filler-2 filler-3 filler-4; do
      printf '%s:%d\n' "$(printf '%s' "$p" | sha1sum | cut -c1-40 | tr a-f A-F)" 7
    done; } | LC_ALL=C sort > "$home/breached.txt"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$xvfb_run" -s "-screen 0 2560x1600x24" "$app" --security "$home/breached.txt" "$home/security.png" \
    || fail "the app did not run or its window is wrong (above)"
  [ -s "$home/security.png" ] || fail "no screenshot"
  # Read as scattered text: the sidebar's tiles beside the rows would otherwise join a row's
  # words into their own lines.
  text=$(OMP_THREAD_LIMIT=1 tesseract "$home/security.png" - --psm 11 2>/dev/null) || fail "OCR failed"
  echo "$text" > "$home/security.txt"
  for expected in Weakling Twinone Twintwo Leaky Compromised Reused Weak robin ruby; do
    echo "$text" | grep -q -w -- "$expected" || fail "\"$expected\" is not in the window (OCR text in $home/security.txt, picture in $home/security.png)"
  done
  if echo "$text" | grep -q -w Safely; then fail "the account with an unlisted strong password is listed ($home/security.png)"; fi
  if echo "$text" | grep -q -w amelia; then fail "the only account of its domain is named with its user ($home/security.png)"; fi
  echo ok
  exit 0
fi
# Runs the screenshot program on the large screen with the arguments given after NAME, then
# reads its picture $home/NAME.png back and fails unless every word of $expected is in it.
shootAndRead() {
  name="$1"
  shift
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$xvfb_run" -s "-screen 0 2560x1600x24" "$app" "$@" "$home/$name.png" \
    || fail "the app did not run or its window is wrong (above)"
  [ -s "$home/$name.png" ] || fail "no screenshot"
  text=$(OMP_THREAD_LIMIT=1 tesseract "$home/$name.png" - --psm 11 2>/dev/null) || fail "OCR failed"
  echo "$text" > "$home/$name.txt"
  for word in $expected; do
    echo "$text" | grep -q -w -- "$word" || fail "\"$word\" is not in the window (OCR text in $home/$name.txt, picture in $home/$name.png)"
  done
}
# The full identifier of the saved account titled $1.
idOf() { "$cli" show "$("$cli" list --search "$1" | awk 'NR==1 {print $1}')" | awk '/^id:/ {print $2}'; }
if [ "$mode" = history ]; then
  echo 'abc12' | "$cli" add fixed.example fiona --title Fixable >/dev/null
  id=$(idOf Fixable)
  [ -n "$id" ] || fail "the saved account has no identifier"
  expected="History Fixable fixed Clear"
  shootAndRead history --history "$id"
  echo ok
  exit 0
fi
if [ "$mode" = deleted ]; then
  echo 'Deleted-Pass-81' | "$cli" add old-mail.example olive --title Oldmail >/dev/null
  echo 'Deleted-Pass-82' | "$cli" add old-shop.example oscar --title Oldshop >/dev/null
  echo 'Kept-Pass-83' | "$cli" add kept.example kim --title Keeper >/dev/null
  for title in Oldmail Oldshop; do
    "$cli" delete "$(idOf "$title")" >/dev/null || fail "could not delete $title"
  done
  expected="Deleted Oldmail Oldshop olive oscar permanently"
  shootAndRead deleted --recently-deleted Oldmail
  for absent in Keeper Deleted-Pass-81 Deleted-Pass-82; do
    if echo "$text" | grep -q -w -- "$absent"; then fail "\"$absent\" shows in the recently deleted list ($home/deleted.png)"; fi
  done
  echo ok
  exit 0
fi
if [ "$mode" = quit ]; then
  echo 'abc12' | "$cli" add fixed.example fiona --title Fixable >/dev/null
  expected="progress Quit"
  shootAndRead quit --quit-while-changing
  echo ok
  exit 0
fi
if [ "$mode" = fixResults ]; then
  echo 'abc12' | "$cli" add fixed.example fiona --title Fixable >/dev/null
  echo 'abc13' | "$cli" add wrong.example walt --title Wrongpass >/dev/null
  fixed=$(idOf Fixable)
  wrong=$(idOf Wrongpass)
  [ -n "$fixed" ] && [ -n "$wrong" ] || fail "the saved accounts have no identifiers"
  expected="Fixable Wrongpass fixed Incorrect"
  shootAndRead results --fix-results "$fixed" "$wrong"
  echo ok
  exit 0
fi
# The saved accounts (the password store and its key, with their modes) from the accounts run.
[ -d "$accounts/data" ] || fail "no saved accounts in $accounts: run the accounts mode first"
cp -a "$accounts/data" "$home/data"
[ ! -d "$accounts/config" ] || cp -a "$accounts/config" "$home/config"

# Runs the screenshot program: $1 the screen's size, $2 the program's option (or ""), $3 the
# picture. The window is drawn at twice the size (QT_SCALE_FACTOR), which OCR reads reliably.
shoot() {
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$xvfb_run" -s "-screen 0 $1x24" "$app" $2 "$3" \
    || fail "the app did not run or its window is wrong (above)"
  [ -s "$3" ] || fail "no screenshot"
}

# Reads a picture with OCR into $text; $1 the picture. The program saves each button beside
# it too (a prominent button's or selected tile's light title on its dark fill is read alone,
# as sparse text). One thread: the OCR engine is many times slower when its threads compete
# with a build.
read_shot() {
  text=$(OMP_THREAD_LIMIT=1 tesseract "$1" - 2>/dev/null) || fail "OCR failed"
  # Read again as sparse text: a row's title beside its site icon is read as a word of its own,
  # where the page's layout analysis can fold the icon into the word. A text must be in one of
  # the two readings to be there, and in neither to be gone.
  text="$text
$(OMP_THREAD_LIMIT=1 tesseract "$1" - --psm 11 2>/dev/null)" || fail "OCR failed"
  for button in "${1%.png}"-button-*.png; do
    [ -e "$button" ] || continue
    text="$text
$(OMP_THREAD_LIMIT=1 tesseract "$button" - --psm 11 2>/dev/null)" || fail "OCR failed"
  done
  echo "$text" > "${1%.png}.txt"
}

# $1 the picture, then the words that must be read in it.
expect_words() {
  shot="$1"
  shift
  for expected in "$@"; do
    echo "$text" | grep -q -w -- "$expected" || fail "\"$expected\" is not in the window (OCR text in ${shot%.png}.txt, picture in $shot)"
  done
}

case "$mode" in
main)
  shoot 2560x1600 "" "$home/window.png"
  read_shot "$home/window.png"
  # "File" and "Help" are titles of the menu bar built from the app's commands; "Issues" is the
  # account details' security section, which says what the password is worth (a password of the
  # person's own, neither weak, reused nor leaked: "No Issues Found").
  expect_words "$home/window.png" All Passkeys Codes Wi-Fi Security Deleted Mailbox Grocer alice bob File Help Website Issues
  ;;
onboarding)
  shoot 2560x1440 --onboarding "$home/onboarding.png"
  read_shot "$home/onboarding.png"
  expect_words "$home/onboarding.png" Tallykeep Encryption Syncing Continue
  ;;
locked)
  shoot 2560x1600 --locked "$home/locked.png"
  read_shot "$home/locked.png"
  expect_words "$home/locked.png" Tallykeep Locked Unlock
  for secret in Mailbox Grocer alice bob Site3; do
    if echo "$text" | grep -q -w "$secret"; then fail "\"$secret\" shows on the locked window ($home/locked.png)"; fi
  done
  ;;
long)
  # The pseudo-locale lengthens what the string tables answer; an empty bundle of the
  # library whose texts the lock screen borrows makes those go through a table too.
  mkdir -p "$home/resources/Marrowin"
  export LUMORA_PSEUDO_LOCALE=1 LUMORA_RESOURCES_DIR="$home/resources"
  # The first-run sheet first: it shows only until it has run once.
  shoot 2560x1440 --onboarding "$home/onboarding-long.png"
  shoot 2560x1600 "" "$home/window-long.png"
  shoot 2560x1600 --locked "$home/locked-long.png"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo ok
