#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers on, and runs every test. Then builds the
# internal variant of the authentication agent alone (its internal-only code, such as the
# software test authenticator, is compiled out of the main build) and runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset ci >/dev/null
cmake --build --preset ci
jobs=$(nproc)
ctest --preset ci -j "$jobs"

internal=build/ci-internal
cmake --preset ci -B "$internal" -DLUMORA_INTERNAL_BUILD=ON >/dev/null
cmake --build "$internal" --target KeyminderAgentTests PinhallowAgentTests WebAuthnPanelTests
# Only the agent's directory (the agent and its listener and panel libraries): the other areas'
# test programs are not built in this tree.
ctest --test-dir "$internal/Keyminder" --output-on-failure --no-tests=error --timeout 600 -j "$jobs"
