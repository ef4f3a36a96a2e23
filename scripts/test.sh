#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers on, and runs every test. Then switches the
# same tree to the internal variant (its internal-only code, such as the software test
# authenticator, is compiled out of the main build), which recompiles only the few sources that
# test the option, and runs the authentication agent's tests again. The tree is left
# configured for the main variant; its next build recompiles those sources back.
set -euo pipefail
cd "$(dirname "$0")/.."
# Undefined behaviour traps in this build: the address sanitizer then says where. The leak
# checker of clang 14's runtime misreads the dynamic thread-local blocks of libraries loaded
# at run time on this glibc and crashes at exit, so it does not track them.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_sigill=1:intercept_tls_get_addr=0"
scripts/setup.sh
cmake --preset ci -DLUMORA_INTERNAL_BUILD=OFF >/dev/null
cmake --build --preset ci
jobs=$(nproc)
# A failing test's output scrolls far above the summary; its failures are repeated at the end so
# that the last lines of the run say what failed and where.
if ! ctest --preset ci -j "$jobs"; then
  echo "--- failures, from build/ci/Testing/Temporary/LastTest.log:"
  grep -E -A12 ': Failure$|^\[  FAILED  \] [^ ]+\.|ERROR: AddressSanitizer|^Test (Failed|Timeout)|Test Failed' \
    build/ci/Testing/Temporary/LastTest.log | cut -c1-300 | tail -n 150 || true
  exit 1
fi

trap 'cmake --preset ci -DLUMORA_INTERNAL_BUILD=OFF >/dev/null' EXIT
cmake --preset ci -DLUMORA_INTERNAL_BUILD=ON >/dev/null
cmake --build --preset ci --target KeyminderAgentTests PinhallowAgentTests WebAuthnPanelTests
# Only the agent's directory (the agent and its listener and panel libraries): the other test
# programs are not rebuilt for this variant.
ctest --test-dir build/ci/Keyminder --output-on-failure --no-tests=error --timeout 600 -j "$jobs"
