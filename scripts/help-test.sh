#!/bin/sh
# A program's --help: its usage on standard output, exit status 0, and nothing else done
# (a service must not start serving; the deadline is the test's).
#
# Usage: help-test.sh PROGRAM NAME
set -eu
out=$("$1" --help </dev/null) || { echo "FAIL: $2 --help exited with status $?" >&2; exit 1; }
case "$out" in
  "usage: $2"*) ;;
  *) echo "FAIL: $2 --help printed '$out'" >&2; exit 1 ;;
esac
