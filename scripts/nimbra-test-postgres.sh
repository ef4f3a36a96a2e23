#!/bin/sh
# Starts or stops the throwaway PostgreSQL cluster that the record server's tests share within
# one test run: `nimbra-test-postgres.sh start|stop <directory>`. The cluster listens only on
# a Unix socket in <directory>; as root it runs as the unprivileged user nobody. When
# PostgreSQL cannot start here, `start` leaves no cluster and the tests that need one skip.
set -u
action=$1
dir=$2
bin=/usr/lib/postgresql/15/bin
as_user() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}
case "$action" in
  start)
    rm -rf "$dir"
    [ -x "$bin/initdb" ] || { echo "PostgreSQL 15 is not installed; its tests will skip"; exit 0; }
    mkdir -p "$dir" || exit 0
    if [ "$(id -u)" = 0 ]; then chown nobody "$dir" || exit 0; fi
    as_user "$bin/initdb" -D "$dir/data" -A trust -U nimbra -E UTF8 --no-sync >/dev/null 2>&1 || { echo "initdb failed; PostgreSQL tests will skip"; exit 0; }
    as_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w \
      -o "-k $dir -c listen_addresses= -c fsync=off -c max_connections=300" start >/dev/null 2>&1 \
      || { echo "pg_ctl start failed; PostgreSQL tests will skip"; exit 0; }
    touch "$dir/ready"
    ;;
  stop)
    if [ -f "$dir/ready" ]; then as_user "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1; fi
    rm -rf "$dir"
    ;;
esac
exit 0
