# Sourced by the demo, the end-to-end test and the benchmark.
# start_dev_service DIR [dev_service.py options...] starts the development service in the
# background, waits until it listens, and sets service_pid, base (its address) and code (its
# one-time code). Its ready file and log go into a new folder under DIR, made for this start, so
# no file already in DIR is touched. Returns 1 with the log on standard error when it does not
# start.
start_dev_service() {
  local dir
  dir=$(mktemp -d "$1/service.XXXXXX") || return 1
  shift
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/dev_service.py" --ready-file "$dir/ready" "$@" \
    >"$dir/service.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$dir/ready" ] && break; sleep 0.1; done
  if [ ! -s "$dir/ready" ]; then
    echo "the development service did not start: $(cat "$dir/service.log")" >&2
    return 1
  fi
  base=$(sed -n 1p "$dir/ready")
  code=$(sed -n 2p "$dir/ready")
}
