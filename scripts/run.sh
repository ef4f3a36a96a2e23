#!/usr/bin/env bash
# Builds (development preset) and runs a host program on local files; no server is needed.
# Usage: scripts/run.sh                        opens the password manager (lumora-password-manager)
#        scripts/run.sh ARGS...                runs lumora-passwords with ARGS
#        scripts/run.sh --program NAME ARGS... runs another host program (see README)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  program=lumora-password-manager
else
  program=lumora-passwords
fi
if [ "${1:-}" = "--program" ]; then
  program=$2
  shift 2
fi
scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target "$program" >/dev/null
exec "build/dev/bin/$program" "$@"
