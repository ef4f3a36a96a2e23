#!/bin/sh
# Loads a page headless, checks its text and how AutoFill's page scripts read its form, then
# checks the history recorded the visit, that a served page's favicon and link metadata are printed,
# and that a page is translated.
set -u
browser="$1"
profile="$2"
rm -rf "$profile"
# Everything the browser writes stays under the test profile.
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/.local/share"
mkdir -p "$HOME"
# Base64, so that the password in the page is not in its address (which is printed).
page=$(printf '%s' '<title>Smoke page</title><p>Hello from the host</p><form><input name=login><input type=password name=pw value=hunter2></form>' | base64 -w0)
out=$("$browser" --profile "$profile" --headless --text --forms "data:text/html;base64,$page")
status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] || { echo "browser failed: $status"; exit 1; }
echo "$out" | grep -q "Hello from the host" || { echo "no page text: $out"; exit 1; }
echo "$out" | grep -q 'AutoFill: sign-in form 1, user name field "login", password field "pw" in data:' || { echo "no sign-in form: $out"; exit 1; }
case "$out" in *hunter2*) echo "a password value was printed"; exit 1 ;; esac
# The README's sign-in page: the newsletter form just below the sign-in form is no sign-in form,
# though the page's heading over both says "Sign in".
readme=$(printf '%s' '<html lang="en"><title>Example Shop</title><h1>Sign in</h1>
<form id=login><input name=email type=email placeholder=Email>
<input name=password type=password placeholder=Password><button>Sign in</button></form>
<form><input name=news type=email placeholder="Our newsletter"><button>Subscribe</button></form>' | base64 -w0)
out=$("$browser" --profile "$profile" --headless --forms "data:text/html;base64,$readme") || { echo "browser --forms failed: $out"; exit 1; }
echo "$out" | grep -q 'AutoFill: sign-in form 1, user name field "email", password field "password" in data:' || { echo "no sign-in form: $out"; exit 1; }
echo "$out" | grep -q 'AutoFill: standard form 2 in data:' || { echo "the newsletter is not a standard form: $out"; exit 1; }
history=$("$browser" --profile "$profile" --history) || exit 1
echo "$history" | grep -q "Smoke page" || { echo "no visit recorded: $history"; exit 1; }
# A page served on 127.0.0.1 with an icon and OpenGraph tags: its favicon and link metadata are
# fetched, stored in the profile and printed.
site="$profile/site"
mkdir -p "$site"
printf '%s' '<html><head><title>Site page</title><link rel="icon" href="/mark.png" sizes="32x32"><meta property="og:title" content="A shared story"><meta property="og:description" content="What it is about."><meta property="og:image" content="/lead.png"></head><body>Story</body></html>' > "$site/index.html"
printf '%s' 'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAKklEQVR4nGPgqjhBU8QwasGoBaMWjFowasGoBaMWjFowasGoBaMWDBULAGjvKEwdv6oKAAAAAElFTkSuQmCC' | base64 -d > "$site/mark.png"
cp "$site/mark.png" "$site/lead.png"
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$site" "$profile/port"
base="$served"
info=$("$browser" --profile "$profile" --headless --site-info "$base/")
status=$?
[ "$status" -eq 0 ] || { echo "browser --site-info failed: $status: $info"; exit 1; }
echo "$info" | grep -q "^Favicon: $base/mark.png 32x32 pixels, stored in $profile/Favicons.db\$" || { echo "no favicon line: $info"; exit 1; }
echo "$info" | grep -q "^Link: title \"A shared story\", summary \"What it is about.\", image $base/lead.png\$" || { echo "no link line: $info"; exit 1; }
[ -f "$profile/Favicons.db" ] && [ -f "$profile/LinkMetadata/LPLinkMetadata.db" ] || { echo "nothing stored in the profile"; exit 1; }
# An English page translated to Spanish before its text is printed, for a person whose LANG
# names a locale this machine may not have built; a pair the translator lacks fails with its
# error.
english=$(printf '%s' '<html lang="en"><body><h1>The red house</h1><p>The cat is on the table.</p></body></html>' | base64 -w0)
out=$(LANG=es_ES.UTF-8 LANGUAGE=es:en "$browser" --profile "$profile" --headless --translate es --text "data:text/html;base64,$english") || { echo "translation failed: $out"; exit 1; }
echo "$out" | grep -q "casa" || { echo "no Spanish text: $out"; exit 1; }
# A long page: the text is printed once every paragraph is translated, those far below the
# window's first view too.
long=$(python3 -c 'print("<html lang=\"en\"><body>" + "".join("<p style=\"margin-bottom:200px\">The cat is on the table number %d.</p>" % i for i in range(40)) + "</body></html>")' | base64 -w0)
out=$(LANG=es_ES.UTF-8 LANGUAGE=es:en "$browser" --profile "$profile" --headless --translate es --text "data:text/html;base64,$long") || { echo "translation failed: $out"; exit 1; }
[ "$(echo "$out" | grep -c mesa)" -eq 40 ] || { echo "not every paragraph is translated: $out"; exit 1; }
case "$out" in *"The cat"*) echo "English text printed after the translation: $out"; exit 1 ;; esac
err=$(LANG=C.UTF-8 LANGUAGE=es:en "$browser" --profile "$profile" --headless --translate xx --text "data:text/html;base64,$english" 2>&1) && { echo "a missing pair succeeded"; exit 1; }
echo "$err" | grep -q "unavailable" || { echo "no unavailable error: $err"; exit 1; }
# A picture of the page is saved where asked; a folder that is not there is an error, not a
# success that wrote nothing.
"$browser" --profile "$profile" --headless --screenshot "$profile/shot.png" "data:text/html;base64,$page" >/dev/null || { echo "screenshot failed"; exit 1; }
[ "$(head -c 4 "$profile/shot.png" | od -An -c | tr -d ' ')" = "211PNG" ] || { echo "no PNG written"; exit 1; }
err=$("$browser" --profile "$profile" --headless --screenshot "$profile/missing/shot.png" "data:text/html;base64,$page" 2>&1 >/dev/null) && { echo "a screenshot into a missing folder succeeded"; exit 1; }
echo "$err" | grep -q "could not be saved to $profile/missing/shot.png" || { echo "no save error: $err"; exit 1; }
# The enabled extensions exported to a bare file name land in the folder the browser started in.
(cd "$profile" && "$browser" --profile "$profile" --headless --export-extensions ext.json "data:text/html;base64,$page" >/dev/null 2>&1) || { echo "export to a bare file name failed"; exit 1; }
grep -q '"dataType": "extensions"' "$profile/ext.json" || { echo "no export written"; exit 1; }
rm -rf "$profile"
# Everything the browser writes stays under the test profile.
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/.local/share"
mkdir -p "$HOME"
