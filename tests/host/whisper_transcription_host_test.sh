#!/usr/bin/env bash
# Local transcription through kavri-host with the whisper-cli built at set-up
# and a tiny model the test writes (it hears " Hello world" from 0 to 1 s in
# any audio): the model listed as installed, the words spread over the
# segment, a junk model refused by whisper-cli, and nothing left in the
# temporary folder.
set -euo pipefail
source "$(dirname "$0")/work_folder.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
[[ -x $root/binaries/whisper-cli ]] || fail "binaries/whisper-cli is missing: run scripts/build_whisper_cli.sh"

export XDG_DATA_HOME=$work/data
models=$XDG_DATA_HOME/dud.azadevidirozid.azu/models
mkdir -p "$models"
/usr/bin/python3 "$root/tests/fixtures/make_whisper_model.py" "$models/ggml-tiny.bin"
head -c 300000 /dev/urandom >"$models/ggml-base.bin"
ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10:d=3 -f lavfi -i "sine=frequency=440:sample_rate=44100:d=3" \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$work/clip.mp4"

host_start
out=$(host_call 1 '{"id":1,"cmd":"get_installed_models","args":{}}')
[[ $out == '{"id":1,"ok":true,"value":[{"name":"tiny","display_name":"Tiny (~75 MB)","size_mb":75,"is_installed":true,'* ]] \
  || fail "listing: $out"

call() { # id model language translate
  host_call "$1" "$(printf '{"id":%s,"cmd":"transcribe_whisper","args":{"videoPath":"%s","model":"%s","language":"%s","translate":%s}}' \
    "$1" "$work/clip.mp4" "$2" "$3" "$4")"
}
out=$(call 2 tiny auto false)
[ "$out" = '{"id":2,"ok":true,"value":[{"text":"Hello","start":0.0,"end":0.5,"confidence":0.9},{"text":"world","start":0.5,"end":1.0,"confidence":0.9}]}' ] \
  || fail "tiny model: $out"
out=$(call 3 tiny de true)
[[ $out == '{"id":3,"ok":true,"value":[{"text":"Hello"'* ]] || fail "German, translated: $out"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"

out=$(call 4 base auto false)
[[ $out == '{"id":4,"ok":false,"error":"Whisper failed: '* ]] || fail "junk model: $out"
out=$(call 5 small auto false)
[ "$out" = '{"id":5,"ok":false,"error":"Model small not found. Please download it first."}' ] || fail "missing model: $out"
out=$(call 6 ../tiny auto false)
[ "$out" = '{"id":6,"ok":false,"error":"Invalid model name: ../tiny"}' ] || fail "model name: $out"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder after failures: $(ls -A "$TMPDIR")"
host_stop

echo "local transcription through the host: ok"
