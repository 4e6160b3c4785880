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

# A fake online service (tests/fakes/fake-service.mjs, whose head comment tells
# the script's format) for the rest of the script. `fake_start SCRIPT_JSON_FILE`
# starts it recording into $work/fake and sets fake_url (http://127.0.0.1:PORT)
# and fake_records ($work/fake/requests.jsonl). Its input is a FIFO whose
# writing end this shell holds, so it ends with the script even on a failure;
# `fake_stop` ends it sooner (before a second fake_start).
fake_service=$(cd "$(dirname "${BASH_SOURCE[0]}")/../fakes" && pwd)/fake-service.mjs
fake_start() {
  local line
  [[ -z ${fake_pid-} ]] || fail "fake_start: a fake service runs already"
  rm -rf "$work/fake" "$work/fake.in" "$work/fake.out"
  mkfifo "$work/fake.in" "$work/fake.out"
  node "$fake_service" "$1" "$work/fake" <"$work/fake.in" >"$work/fake.out" 2>"$work/fake.log" &
  fake_pid=$!
  # Opened in the order the fake opens them, as each open waits for the other end.
  exec {fake_in}>"$work/fake.in" {fake_out}<"$work/fake.out"
  if ! IFS= read -r -t 30 line <&"$fake_out" || [[ ! $line =~ ^\{\"port\":([0-9]+)\}$ ]]; then
    fail "the fake service did not start: $line $(cat "$work/fake.log")"
  fi
  exec {fake_out}<&-
  fake_url=http://127.0.0.1:${BASH_REMATCH[1]}
  fake_records=$work/fake/requests.jsonl
}
fake_stop() {
  local i
  [[ -n ${fake_pid-} ]] || return 0
  exec {fake_in}>&-
  for ((i = 0; i < 50; i++)); do
    kill -0 "$fake_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$fake_pid" 2>/dev/null || true
  wait "$fake_pid" || true
  unset fake_pid
}
