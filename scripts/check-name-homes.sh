#!/usr/bin/env bash
# Fails when a type named by the system's own description (a prefixed name such as
# KRTSavedAccountStore or XJCredentialIdentity) is defined in more than one header: every such
# name has one home. A type nested in one (`struct KRTOwner::Part {`) is the owner's part, not
# a second home of the owner.
set -euo pipefail
cd "$(dirname "$0")/.."
defs=$(git ls-files '*.h' 2>/dev/null || find . -path ./build -prune -o -name '*.h' -print)
dupes=$(grep -HoE '^(class|struct|enum class|enum) +_?(KRT|VX|HZ|XJ|UQ|JWX)[A-Za-z0-9_]+ *(final)? *(:[^:;][^;]*)?\{' $defs \
  | sed -E 's/^([^:]+):(class|struct|enum class|enum) +([A-Za-z0-9_]+).*/\3 \1/' \
  | sort -u | awk '{count[$1]++; files[$1]=files[$1] " " $2} END {for (n in count) if (count[n] > 1) print n ":" files[n]}')
if [ -n "$dupes" ]; then
  echo "Defined in more than one place:"
  echo "$dupes"
  exit 1
fi
echo "Every named type has one home."
