# Sourced by the kavri-host test scripts: the host under test, a failure
# helper, and a private work folder (removed on exit) that is also TMPDIR, so
# frame folders the host makes stay inside it.
host=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
export TMPDIR=$work/tmp
