#!/usr/bin/env bash
# Builds (development preset) and runs the host program on local files.
# Usage: scripts/run.sh [arguments for the host program]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target lumora-domains >/dev/null
exec build/dev/bin/lumora-domains "$@"
