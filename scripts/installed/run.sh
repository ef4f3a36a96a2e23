#!/bin/sh
# The installed product, from its prefix only: checks what the installation holds, that its
# set-group-ID programs start, and then takes each road a person takes (road-*.sh beside this
# script), each in a folder of its own, one after another. Fails when any check or road fails;
# it never skips one.
#
# The prefix is $LUMORA_INSTALLED_PREFIX when set (scripts/test.sh, run as root, installs
# there with the identity group, so the set-group-ID bits are real); otherwise this build is
# installed into a temporary prefix here (a developer's run: no set-group-ID bits).
# The programs run with an environment that names none of the checkout and a working directory
# outside it; no RUNPATH or needed library may point into the checkout.
#
# Usage: run.sh CMAKE BUILD_DIR SOURCE_DIR RESOURCES_LIST [ROAD...]
#   RESOURCES_LIST: the resource folders the installation ships, one a line, relative to the
#   prefix (written by the build). ROAD: road names (road-NAME.sh) to take instead of all.
#
# A road is `sh road-NAME.sh PREFIX WORK`, run as the user running this, with WORK an empty
# folder of its own outside the checkout (removed afterwards). It sources common.sh, exits
# non-zero with a line "FAIL: ..." on the standard error when it fails, and ends what it starts.
set -eu
here=$(cd "$(dirname "$0")" && pwd -P)
cmake="$1"
build=$(cd "$2" && pwd -P)
source=$(cd "$3" && pwd -P)
resources="$4"
shift 4
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d /tmp/lumora-installed.XXXXXX)
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
case "$work/" in "$source"/*|"$build"/*) fail "the temporary folder $work lies in the checkout" ;; esac

if [ -n "${LUMORA_INSTALLED_PREFIX:-}" ]; then
  prefix=$(cd "$LUMORA_INSTALLED_PREFIX" && pwd -P)
  echo "the installation in $prefix"
else
  prefix="$work/prefix"
  start=$(date +%s)
  "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
  echo "installed into $prefix in $(( $(date +%s) - start )) s"
fi
case "$prefix/" in "$source"/*|"$build"/*) fail "the prefix $prefix lies in the checkout" ;; esac

failed=
cases=
step() {  # NAME COMMAND...: one check or road; its output is shown when it fails
  name=$1
  shift
  mkdir "$work/$name"
  start=$(date +%s)
  # A deadline on each, well inside the test's own.
  status=0
  timeout -k 5 240 "$@" >"$work/$name.log" 2>&1 || status=$?
  took=$(( $(date +%s) - start ))
  if [ "$status" -eq 0 ]; then
    echo "ok   $name ($took s)"
    cases="$cases<testcase classname=\"Installed\" name=\"$name\" time=\"$took\"/>"
  elif [ "$status" -eq 77 ]; then
    # Not taken where this run cannot (the road says why on its last line): counted as a
    # skip, which fails a CI run.
    why=$(tail -n 1 "$work/$name.log" | sed 's/[&<>"]/ /g')
    echo "SKIP $name: $why"
    cases="$cases<testcase classname=\"Installed\" name=\"$name\" result=\"skipped\"><skipped message=\"$why\"/></testcase>"
  else
    echo "FAIL $name ($took s):"
    sed 's/^/    /' "$work/$name.log" | tail -n 60
    failed="$failed $name"
    cases="$cases<testcase classname=\"Installed\" name=\"$name\" time=\"$took\"><failure message=\"failed\"/></testcase>"
  fi
}
# The run's report beside the test programs' (in the folder LUMORA_TEST_REPORTS names, in
# GoogleTest's form), so that the skips are counted with theirs.
report() {
  case "${LUMORA_TEST_REPORTS:-}" in
    /*) echo "<testsuites><testsuite name=\"Installed\">$cases</testsuite></testsuites>" >"$LUMORA_TEST_REPORTS/InstalledRoads-$$.xml" ;;
  esac
}
step layout sh "$here/layout.sh" "$prefix" "$source"
step resources sh "$here/resources.sh" "$prefix" "$resources" "$build"
step starts sh "$here/starts.sh" "$prefix" "$work/starts"
if [ $# -eq 0 ]; then
  set -- $(cd "$here" && ls road-*.sh | sed 's/^road-\(.*\)\.sh$/\1/')
fi
for road in "$@"; do
  [ -f "$here/road-$road.sh" ] || fail "no road $road"
  step "$road" sh "$here/road-$road.sh" "$prefix" "$work/$road"
done
report
[ -z "$failed" ] || fail "failed:$failed"
echo ok
