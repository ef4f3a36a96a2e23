#!/bin/sh
# Installs a build into a temporary prefix and runs it from there with the build tree out of
# reach: the command-line password store adds and lists an account in a temporary home, and
# the privacy list client puts a list, reads it back through the list service it starts on
# demand and cleans a link by it. Nothing is copied and the build's folders stay where they
# are (other tests use them meanwhile): instead no RUNPATH or needed library may point into the
# checkout, the programs run with an environment that names none of it and a working directory
# outside it, and the running service must have been started from the prefix and map no file
# of the checkout. The installed registry entries, units, desktop entries and manifests must
# name what was installed.
#
# Usage: install-test.sh CMAKE BUILD_DIR SOURCE_DIR
set -eu
cmake="$1"
build=$(cd "$2" && pwd -P)
source=$(cd "$3" && pwd -P)
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d /tmp/lumora-install-test.XXXXXX)
work=$(cd "$work" && pwd -P)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    # Gone before its files are removed (a second at most; it exits on the signal).
    i=0
    while [ -d "/proc/$service_pid" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
case "$work/" in "$source"/*|"$build"/*) fail "the temporary folder $work lies in the checkout" ;; esac

prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# --- The layout ----------------------------------------------------------------------------
for f in bin/lumora-passwords bin/lumora-privacy-lists bin/Listkeeper lib/libOutsideIPC.so lib/libOutsideNet.so \
         share/lumora/services/com.zantic.Listkeeper.json \
         lib/systemd/user/com.zantic.Listkeeper.socket lib/systemd/user/com.zantic.Listkeeper.service \
         share/applications/lumora-password-manager.desktop share/applications/lumora-browser.desktop \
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

# The services that harden themselves declare their program to their clients, which counts
# only from a program set-group-ID to the identity group: the install makes them so, or says
# why it could not.
for program in Listkeeper Brokerwell Siftwell; do
  [ -g "$prefix/bin/$program" ] || grep -q "^-- $program: not set-group-ID" "$work/install.log" \
    || fail "bin/$program is not set-group-ID to the identity group, and the install did not say why"
done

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
  case "$paths" in ''|'$ORIGIN/../lib') ;; *) fail "$f searches $paths for libraries" ;; esac
  needed=$(env -i PATH=/usr/bin:/bin ldd "$f" 2>&1) || fail "ldd $f: $needed"
  echo "$needed" | grep -q 'not found' && fail "$f needs what is not found: $(echo "$needed" | grep 'not found')"
  echo "$needed" | grep -qF "$source" && fail "$f loads from the checkout: $(echo "$needed" | grep -F "$source")"
done

# --- Running from the prefix ---------------------------------------------------------------
home="$work/home"
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
# The sanitizers' options of a sanitized build pass through; nothing else of the caller's.
sanitizer_options=
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  eval "value=\${$v:-}"
  [ -z "$value" ] || sanitizer_options="$sanitizer_options $v=$value"
done
run() {
  # shellcheck disable=SC2086 # each option is one word
  (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/run" \
     XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
     LUMORA_IPC_IDLE_EXIT_SECONDS=30 $sanitizer_options "$@")
}

echo 'Install-Test-Password-1' | run "$prefix/bin/lumora-passwords" add example.com alice --title Mail >/dev/null \
  || fail "lumora-passwords add"
run "$prefix/bin/lumora-passwords" list | grep -q 'Mail .*alice' || fail "lumora-passwords list lacks the account"
[ -n "$(ls "$home"/data/lumora/vaultring/vaultring.db* 2>/dev/null)" ] || fail "the store is not in the temporary home"

printf 'utm_source\nfbclid\n' >"$work/rules.txt"
run "$prefix/bin/lumora-privacy-lists" put QUERY_PARAM "$work/rules.txt" >/dev/null || fail "lumora-privacy-lists put"
run "$prefix/bin/lumora-privacy-lists" get QUERY_PARAM >"$work/get.txt" || fail "lumora-privacy-lists get: $(cat "$work/get.txt")"
grep -q '^  utm_source$' "$work/get.txt" || fail "the service did not hand over the list: $(cat "$work/get.txt")"
cleaned=$(run "$prefix/bin/lumora-privacy-lists" clean-url 'https://www.example.com/news?utm_source=mail&id=7' 2>/dev/null)
[ "$cleaned" = 'https://www.example.com/news?id=7' ] || fail "clean-url gave '$cleaned'"

# The list service that answered is the installed one, and loaded nothing of the checkout.
# The service is not dumpable, so a user who is not root sees its command line only (its
# program and maps are root's to read); what it loads was checked above with ldd.
for p in /proc/[0-9]*; do
  [ "$(tr '\0' '\n' < "$p/cmdline" 2>/dev/null | head -n 1)" = "$prefix/bin/Listkeeper" ] && service_pid=${p#/proc/}
done
[ -n "$service_pid" ] || fail "no list service from the prefix is running"
if [ -r "/proc/$service_pid/maps" ] && [ -s "/proc/$service_pid/maps" ]; then
  grep -qF "$prefix/lib/libOutsideIPC.so" "/proc/$service_pid/maps" || fail "the service did not load the installed libraries"
  if grep -F "$source" "/proc/$service_pid/maps"; then fail "the service mapped files of the checkout"; fi
fi
echo ok
