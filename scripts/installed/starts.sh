#!/bin/sh
# Each program the installation makes set-group-ID (those with an entitlement manifest, and the
# services that declare their program to their clients) starts
# from the prefix and ends well with --help: the loader finds its libraries though it ignores
# $ORIGIN for such a program. (A service that takes no arguments serves instead, and ends
# after a second with no caller.) With $LUMORA_INSTALLED_PREFIX set (installed by root), each must be
# set-group-ID in fact, to a group other than the user's, so that the loader's secure mode is
# what is tried.
#
# Usage: starts.sh PREFIX WORK
. "$(dirname "$0")/common.sh"
count=0
for program in $(ls "$prefix"/bin/*.entitlements.json | sed 's/\.entitlements\.json$//') \
               "$prefix/bin/Listkeeper" "$prefix/bin/Brokerwell" "$prefix/bin/Siftwell"; do
  [ -x "$program" ] || continue
  count=$((count + 1))
  name=$(basename "$program")
  if [ -n "${LUMORA_INSTALLED_PREFIX:-}" ]; then
    [ -g "$program" ] || fail "$name is not set-group-ID"
    ! id -G | tr ' ' '\n' | grep -qx "$(stat -c %g "$program")" \
      || fail "$name is set-group-ID to a group of this user's own"
  fi
  status=0
  run /usr/bin/env LUMORA_IPC_IDLE_EXIT_SECONDS=1 "$program" --help >"$work/$name.txt" 2>&1 || status=$?
  [ $status -eq 0 ] || fail "$name --help exits $status: $(head -c 600 "$work/$name.txt")"
done
[ $count -gt 0 ] || fail "no entitled program is installed"
echo ok
