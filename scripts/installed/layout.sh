#!/bin/sh
# What an installation holds: its programs, libraries, registry entries, units, desktop entries,
# manifests and manual pages, and nothing only the tests use. The registry entries, units and
# desktop entries name what was installed, no installed text names the checkout, and no
# library is looked for in the checkout or left unfound. Each library, and each program that is
# set-group-ID when installed by root (those with an entitlement manifest, and the services that
# declare their program to their clients: Listkeeper, Brokerwell, Siftwell), looks in the
# prefix's lib by its absolute path after $ORIGIN/../lib: the loader ignores $ORIGIN for a
# set-group-ID program and for every library it loads. Other programs look in $ORIGIN/../lib.
#
# Usage: layout.sh PREFIX SOURCE_DIR
set -eu
prefix=$(cd "$1" && pwd -P)
source=$(cd "$2" && pwd -P)
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- The layout ----------------------------------------------------------------------------
for f in bin/lumora-passwords libexec/lumora/lumora-passwords-groups bin/lumora-privacy-lists bin/Listkeeper lib/libOutsideIPC.so lib/libOutsideNet.so lib/LumoraWebProcessPlugIn.so \
         share/lumora/services/com.zantic.Listkeeper.json \
         lib/systemd/user/com.zantic.Listkeeper.socket lib/systemd/user/com.zantic.Listkeeper.service \
         share/applications/lumora-password-manager.desktop share/applications/lumora-browser.desktop \
         share/lumora/applications/com.zantic.Tallykeep.json share/lumora/applications/com.zantic.Lumora.json \
         share/lumora/Lockwell/Resources share/lumora/Keystile/Resources share/lumora/Plinthor/Resources \
         share/lumora/Panemoor/Resources/AutoFillScripts; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for page in "$source"/docs/man/*.[1-9].md; do
  name=$(basename "$page" .md)
  [ -s "$prefix/share/man/man${name##*.}/$name" ] || fail "the manual page $name is not installed"
done
# What only the tests use stays out.
for f in "$prefix"/bin/*; do
  case "$(basename "$f")" in *Tests|*Tests.*|*-test|IPCTest*|*TestApp*|*TestSheet*) fail "the test program $f is installed" ;; esac
done
[ ! -e "$prefix/share/lumora/OutsideBaseTestBundle" ] || fail "a test bundle is installed"
[ -z "$(ls "$prefix"/share/lumora/services | grep '\.test\.' || true)" ] || fail "a test service is registered"

# Each registry entry, service unit and desktop entry names an installed program.
installed_program() {  # PATH WHAT
  case "$1" in "$prefix"/bin/*) ;; *) fail "$2 names $1, not a program under the prefix" ;; esac
  [ -x "$1" ] || fail "$2 names $1, which is not installed"
}
for entry in "$prefix"/share/lumora/services/*.json; do
  program=$(sed -n 's/.*"program": *"\([^"]*\)".*/\1/p' "$entry")
  case "$program" in /*) ;; *) program=$(cd "$(dirname "$entry")" && cd "$(dirname "$program")" && pwd -P)/$(basename "$program") ;; esac
  installed_program "$program" "$entry"
done
for record in "$prefix"/share/lumora/applications/*.json; do
  installed_program "$(sed -n 's/.*"executable": *"\([^"]*\)".*/\1/p' "$record")" "$record"
done
for unit in "$prefix"/lib/systemd/user/*.service; do
  installed_program "$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")" "$unit"
  [ -e "${unit%.service}.socket" ] || fail "$unit has no socket unit"
done
for entry in "$prefix"/share/applications/*.desktop; do
  installed_program "$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")" "$entry"
done
for manifest in "$prefix"/bin/*.entitlements.json; do
  [ -x "${manifest%.entitlements.json}" ] || fail "$manifest belongs to no installed program"
done
# No text the installation reads names the checkout.
if grep -rlF -e "$source" "$prefix/share" "$prefix/lib/systemd" "$prefix"/bin/*.json; then
  fail "installed files name the checkout"
fi

# --- Libraries: none from the build tree ---------------------------------------------------
for f in "$prefix"/bin/* "$prefix"/lib/*.so; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  paths=$(readelf -d "$f" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  case "$f" in
    *.so) wanted="\$ORIGIN/../lib:$prefix/lib" ;;
    */Listkeeper|*/Brokerwell|*/Siftwell) wanted="\$ORIGIN/../lib:$prefix/lib" ;;  # services that declare their program
    *) if [ -e "$f.entitlements.json" ]; then wanted="\$ORIGIN/../lib:$prefix/lib"; else wanted='$ORIGIN/../lib'; fi ;;
  esac
  # A program that needs none of the prefix's libraries may search nowhere.
  [ "$paths" = "$wanted" ] || { [ -z "$paths" ] && [ "$wanted" = '$ORIGIN/../lib' ]; } \
    || fail "$f searches '$paths' for libraries, not '$wanted'"
  needed=$(env -i PATH=/usr/bin:/bin ldd "$f" 2>&1) || fail "ldd $f: $needed"
  echo "$needed" | grep -q 'not found' && fail "$f needs what is not found: $(echo "$needed" | grep 'not found')"
  echo "$needed" | grep -qF "$source" && fail "$f loads from the checkout: $(echo "$needed" | grep -F "$source")"
done

echo ok
