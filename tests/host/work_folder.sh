# Sourced by the kavri-host test scripts: the host under test, a failure
# helper, and a private work folder (removed on exit) that is also TMPDIR, so
# frame folders the host makes stay inside it.
host=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
export TMPDIR=$work/tmp

# One host for a whole road, as the page has one backend: the host cancels
# running exports at the end of its input, and removes the frame folders it
# made. `host_start` starts it; `host_call ID LINE` sends one request line and
# prints every line the host writes up to the answer to ID; `host_stop` ends
# its input and waits for it. (Bash closes the coprocess's descriptors in the
# parts of a pipeline: call host_call alone, or in $(...).)
host_start() {
  coproc HOST { exec "$host"; }
}
host_call() {
  local id=$1 line
  printf '%s\n' "$2" >&"${HOST[1]}"
  while IFS= read -r line <&"${HOST[0]}"; do
    printf '%s\n' "$line"
    [[ $line == "{\"id\":$id,"* ]] && return 0
  done
  echo "the host ended before answering call $id" >&2
  return 1
}
host_stop() {
  local pid=$HOST_PID
  exec {HOST[1]}>&-
  wait "$pid"
}
