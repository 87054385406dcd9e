#!/usr/bin/env bash
# Starts a throwaway PostgreSQL server for the tally benchmarks with the
# server's safe durability settings (fsync and synchronous_commit on, the
# defaults), on 127.0.0.1 and a free port, and prints its URL. Stop it with
#   durable_pg.sh stop DIR
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_pg=()
if [[ $(id -u) -eq 0 ]]; then as_pg=(runuser -u postgres --); fi

if [[ ${1:-} == stop ]]; then
  "${as_pg[@]}" "$bin/pg_ctl" -D "$2/data" -m fast stop >/dev/null
  rm -rf "$2"
  exit 0
fi

dir=$(mktemp -d /tmp/quorvel-bench-pg.XXXXXX)
chmod 755 "$dir"
[[ ${#as_pg[@]} -gt 0 ]] && chown postgres "$dir"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
echo "$password" > "$dir/pw"
[[ ${#as_pg[@]} -gt 0 ]] && chown postgres "$dir/pw"
"${as_pg[@]}" "$bin/initdb" -D "$dir/data" -U quorvel --pwfile="$dir/pw" -A scram-sha-256 >/dev/null
"${as_pg[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w \
  -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c max_connections=200" \
  start >/dev/null
PGPASSWORD=$password "$bin/psql" -q -h 127.0.0.1 -p "$port" -U quorvel -d postgres \
  -c "CREATE DATABASE quorvel"
echo "dir=$dir"
echo "url=postgresql://quorvel:$password@127.0.0.1:$port/quorvel"
