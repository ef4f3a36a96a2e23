#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers on, and runs every test. Then switches the
# same tree to the internal variant (its internal-only code, such as the software test
# authenticator, is compiled out of the main build), which recompiles only the few sources that
# test the option, and runs the authentication agent's tests again. The tree is left
# configured for the main variant; its next build recompiles those sources back.
#
# The people who use the system are never root, so neither are its tests: run as root (as CI
# runs), the script builds as root and runs every test as the unprivileged user lumora-test,
# which it creates when missing and which it makes the owner of the build tree. A road that
# works only for root then fails here.
set -euo pipefail
cd "$(dirname "$0")/.."
# Undefined behaviour traps in this build: the address sanitizer then says where. The leak
# checker of clang 14's runtime misreads the dynamic thread-local blocks of libraries loaded
# at run time on this glibc and crashes at exit, so it does not track them.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_sigill=1:intercept_tls_get_addr=0"
scripts/setup.sh
# The system's interpreter, which every user can run (a user's own, under a home, may not be).
configure=(--preset ci -DPython3_EXECUTABLE=/usr/bin/python3)
cmake "${configure[@]}" -DLUMORA_INTERNAL_BUILD=OFF >/dev/null
cmake --build --preset ci
# Half again as many tests as cores: the process tests spend much of their time waiting on
# each other's sockets and files, and the cores would idle meanwhile. Six at least: on a small
# machine the password changes, which mostly wait for pages to settle, would otherwise fill
# every slot together (on two cores with four slots the cores idled 30-90% for a minute of
# them; six slots ran the whole suite 6% sooner, with the cores idle 1% of the run).
jobs=$(( $(nproc) + ($(nproc) + 1) / 2 ))
[ "$jobs" -ge 6 ] || jobs=6

# as_tester CMD...: runs CMD as the unprivileged test user when this script runs as root.
as_tester() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  tester=lumora-test
  if ! id -u "$tester" >/dev/null 2>&1; then
    useradd --system --create-home --home-dir /var/lib/$tester --shell /usr/sbin/nologin "$tester"
  fi
  tester_home=$(getent passwd "$tester" | cut -d: -f6)
  mkdir -p "$tester_home" && chown "$tester:" "$tester_home" && chmod 0700 "$tester_home"
  # Test scripts signal what they started by its process number, and a full run starts many
  # thousands of processes: in the kernel's small default range a number comes back to another
  # test's process within seconds, and a late signal then ends that one (a record server gone
  # in the middle of a sync test). The wide range keeps a number unused for the whole run.
  pid_max=$(cat /proc/sys/kernel/pid_max 2>/dev/null || echo 0)
  [ "$pid_max" -ge 4194304 ] || { echo 4194304 >/proc/sys/kernel/pid_max; } 2>/dev/null || true
  # The tester reaches the tree through every directory above it; a directory that lets only
  # its owner through is opened for the run and closed again at the end.
  opened=()
  dir=$(pwd -P)
  while [ "$dir" != / ]; do
    dir=$(dirname "$dir")
    if ! runuser -u "$tester" -- test -x "$dir"; then chmod o+x "$dir"; opened+=("$dir"); fi
  done
  runuser -u "$tester" -- test -r scripts/test.sh || { echo "The test user cannot read the tree"; exit 1; }
  # Tests write their logs and scratch files into the build tree, which is the invoking
  # user's again at the end.
  owner=$(stat -c %u:%g build/ci)
  identity_dir=
  installed_dir=
  login_dir=
  close_opened() {
    for d in "${opened[@]}"; do chmod o-x "$d"; done
    chown -R "$owner" build/ci
    [ -z "$identity_dir" ] || rm -rf "$identity_dir"
    [ -z "$installed_dir" ] || rm -rf "$installed_dir"
    if [ -n "$login_dir" ]; then usermod -p '!' "$tester"; rm -rf "$login_dir"; fi
  }
  trap close_opened EXIT
  chown -R "$tester:" build/ci
  # What only root can make: an installed entitled program, set-group-ID to an identity group
  # (a test peer with a manifest, in a directory of root's, this run's own).
  identity_group=lumora-test-identity
  getent group "$identity_group" >/dev/null || groupadd --system "$identity_group"
  identity_dir=$(mktemp -d /var/lib/lumora-test-identity.XXXXXX)
  chmod 0755 "$identity_dir"
  install -m 2755 -g "$identity_group" build/ci/bin/IPCTestPeer "$identity_dir/IPCTestPeer"
  echo '{"com.zantic.test.may-call": true}' >"$identity_dir/IPCTestPeer.entitlements.json"
  # The installed product, as a person installs it: by root, with the identity group, into a
  # fresh prefix of root's, so that its set-group-ID programs are so in fact. The test
  # Installed.Roads takes it from there as the test user.
  getent group lumora >/dev/null || groupadd --system lumora
  installed_dir=$(mktemp -d /var/lib/lumora-installed.XXXXXX)
  chmod 0755 "$installed_dir"
  cmake --install build/ci --prefix "$installed_dir/prefix" >"$installed_dir/install.log" \
    || { cat "$installed_dir/install.log"; exit 1; }
  # The password manager's lock screen checks the login password through PAM: for the run the
  # test user has a random one, in a file only that user reads; locked again at the end.
  login_dir=$(mktemp -d /var/lib/lumora-test-login.XXXXXX)
  chown "$tester:" "$login_dir" && chmod 0700 "$login_dir"
  login_password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
  echo "$tester:$login_password" | chpasswd
  (umask 077 && printf '%s\n' "$login_password" >"$login_dir/password") && chown "$tester:" "$login_dir/password"
  as_tester() {
    runuser -u "$tester" -- env -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME \
      -u XDG_STATE_HOME -u DBUS_SESSION_BUS_ADDRESS HOME="$tester_home" USER="$tester" LOGNAME="$tester" \
      LUMORA_TESTS_UNPRIVILEGED=1 LUMORA_TEST_IDENTITY_PROGRAM="$identity_dir/IPCTestPeer" \
      LUMORA_TEST_IDENTITY_GROUP="$identity_group" LUMORA_INSTALLED_PREFIX="$installed_dir/prefix" \
      LUMORA_ROAD_LOGIN_PASSWORD_FILE="$login_dir/password" "$@"
  }
fi
# A failing test's output scrolls far above the summary; its failures are repeated at the end so
# that the last lines of the run say what failed and where.
# Each test program also writes a report of its cases, which says what it skipped.
reports=$(pwd -P)/build/ci/test-reports
rm -rf "$reports" && mkdir -p "$reports"
[ "$(id -u)" -ne 0 ] || chown "$tester:" "$reports"
# A test that fails is run once more before the run fails; the failures of its first run stay in
# build/ci/Testing/Temporary/LastTest.log.
if ! as_tester env LUMORA_TEST_REPORTS="$reports" ctest --preset ci -j "$jobs" --repeat until-pass:2 | tee build/ci/ctest-output.txt; then
  echo "--- failures, from build/ci/Testing/Temporary/LastTest.log:"
  grep -E -A12 ': Failure$|^\[  FAILED  \] [^ ]+\.|ERROR: AddressSanitizer|^Test (Failed|Timeout)|Test Failed' \
    build/ci/Testing/Temporary/LastTest.log | cut -c1-300 | tail -n 150 || true
  # Last, each failed test with the first lines of its first failure (or its last lines), so
  # that the run's last screen says why each one failed.
  echo "--- in short:"
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3; kept = ""; n = 0; found = 0; delete tail_; t = 0 }
       !found && /: Failure$|ERROR: AddressSanitizer|runtime error:|^Test Timeout|Exception:/ { found = 1 }
       found && n < 8 { kept = kept "    " substr($0, 1, 200) "\n"; n++ }
       { tail_[t++ % 6] = substr($0, 1, 200) }
       /^Test Failed/ {
         if (!found) for (i = t - 6; i < t; i++) if (i >= 0) kept = kept "    " tail_[i % 6] "\n"
         printf "%s\n%s", name, kept
       }' build/ci/Testing/Temporary/LastTest.log | tail -n 80 || true
  exit 1
fi
# What only root can try: a peer started as another user is refused. Run as root, the script
# runs those cases as root once more (the test user skips them).
if [ "$(id -u)" -eq 0 ]; then
  built=$(pwd -P)/build/ci
  for program_and_cases in 'OutsideIPCTests ListenerTest.APeerOfAnotherUserIsRefusedBeforeTheDelegate' \
                           'ListkeeperServiceTests ListkeeperEndToEnd.RefusesAPeerOfAnotherUser'; do
    program=${program_and_cases%% *}
    (cd /tmp && LUMORA_BINARY_DIR="$built" LUMORA_TEST_REPORTS="$reports" "$built/bin/$program" \
      --gtest_brief=1 --gtest_filter="${program_and_cases#* }")
  done
fi
restore_main_variant() { cmake "${configure[@]}" -DLUMORA_INTERNAL_BUILD=OFF >/dev/null; }
if [ "$(id -u)" -eq 0 ]; then trap 'restore_main_variant; close_opened' EXIT; else trap restore_main_variant EXIT; fi
cmake "${configure[@]}" -DLUMORA_INTERNAL_BUILD=ON >/dev/null
cmake --build --preset ci --target KeyminderAgentTests PinhallowAgentTests WebAuthnPanelTests
[ "$(id -u)" -ne 0 ] || chown -R "$tester:" build/ci
# Only the agent's directory (the agent and its listener and panel libraries): the other test
# programs are not rebuilt for this variant.
as_tester env LUMORA_TEST_REPORTS="$reports" ctest --test-dir build/ci/Keyminder --output-on-failure --no-tests=error \
  --timeout 600 -j "$jobs"
# The automatic password change manager's internal-only switches and agent logs, the web
# browser passkey manager's test mode, and the generated extensions' mocked creation and refinement and the
# page text dumps of internal installs: their test programs, built for the main variant, run
# again over the base libraries of this one, which hold the switches.
as_tester env LUMORA_BINARY_DIR="$(pwd -P)/build/ci" LUMORA_TEST_REPORTS="$reports" build/ci/bin/LockwellTests --gtest_brief=1 \
  --gtest_filter='AutomaticPasswordChangeManagerTest.*:CodeAccessTest.*:OfferedChangesTest.*:CLITriggerTest.*:AgentLogsTest.*'
as_tester env LUMORA_BINARY_DIR="$(pwd -P)/build/ci" LUMORA_TEST_REPORTS="$reports" build/ci/bin/KeystileTests --gtest_brief=1 \
  --gtest_filter='WebBrowserPasskeys.*'
as_tester env LUMORA_BINARY_DIR="$(pwd -P)/build/ci" LUMORA_TEST_REPORTS="$reports" build/ci/bin/PanemoorTests --gtest_brief=1 \
  --gtest_filter='ControllerTest.CancellingTheMockedCreationEndsItsWaitAtOnceWithNothingStaged:ControllerTest.TheMockedRefinementWaitsItsTenSecondsEvenWhenCancelled:ElementTextState.*:CreationWindowTest.OnInternalBuildsAConcernOpensTheIssueLinkWithTheWorkspace'
# A test that skips for want of a tool never tried its road: in CI that fails the run. Both
# variants' reports count (a case of the internal variant skips in the main one).
strict=()
[ "${CI:-}" != true ] || strict=(--strict)
python3 scripts/skipped-tests.py --ctest-output build/ci/ctest-output.txt --reports "$reports" \
  --allowed scripts/allowed-skips.txt "${strict[@]}"
