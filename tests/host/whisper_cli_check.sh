#!/usr/bin/env bash
# whisper-cli as local transcription runs it: the built binary, a tiny model
# that tests/fixtures/make_whisper_model.py writes, and a 3 s FLAC track. The
# tiny model decodes any audio to one segment " Hello world" from 0 to 1 s
# in each 30 s window, so the JSON is checked word by word; a model that is
# not one must fail, and audio it cannot read must leave no JSON behind.
# Usage: whisper_cli_check.sh [WHISPER_CLI] (default: binaries/whisper-cli)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${1:-$root/binaries/whisper-cli}
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x $cli ]] || fail "$cli is missing: run scripts/build_whisper_cli.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Speech when espeak-ng is there, a tone otherwise: the tiny model hears neither.
if command -v espeak-ng >/dev/null 2>&1; then
  espeak-ng -w "$work/voice.wav" "Captions on a short clip."
  ffmpeg -v error -i "$work/voice.wav" -af apad -t 3 -ar 16000 -ac 1 "$work/clip.flac"
else
  ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=16000:d=3" -ac 1 "$work/clip.flac"
fi
python3 "$root/tests/fixtures/make_whisper_model.py" "$work/tiny.bin"

# transcribe NAME AUDIO MODEL [OPTION...]: runs the argument list the backend
# uses; the status is in $status, the output prefix is $work/NAME.
transcribe() {
  local name=$1 audio=$2 model=$3
  shift 3
  status=0
  timeout 60 "$cli" -m "$model" -f "$audio" -oj -ojf -of "$work/$name" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || status=$?
  ((status != 124)) || fail "$name: whisper-cli ran for more than 60 s"
}

# expect_json NAME LANGUAGE TRANSLATE: the JSON parses and holds the model's
# one segment, 0 to 1 s, with its two words in it.
expect_json() {
  ((status == 0)) || fail "$1: whisper-cli exited with $status: $(tail -n 5 "$work/$1.err")"
  [[ -f $work/$1.json ]] || fail "$1: no $1.json written"
  # shellcheck disable=SC2016 # JavaScript, not shell, in the quotes
  node -e '
    const [file, language, translate] = process.argv.slice(1);
    const json = JSON.parse(require("fs").readFileSync(file, "utf8"));
    const fail = (what) => { console.error(`${file}: ${what}: ${JSON.stringify(json.transcription)}`); process.exit(1); };
    if (json.result.language !== language) fail(`language ${json.result.language}, not ${language}`);
    if (json.params.translate !== (translate === "true")) fail(`translate ${json.params.translate}`);
    const segments = json.transcription;
    if (segments.length !== 1 || segments[0].text !== " Hello world") fail("not the one segment");
    if (segments[0].offsets.from !== 0 || segments[0].offsets.to !== 1000) fail("segment times");
    // Word times follow the sound within the segment: in order, inside it.
    const words = segments[0].tokens.filter((t) => t.id < 50257);
    if (words.map((t) => t.text).join("|") !== " Hello| world") fail("words");
    const times = [0, ...words.flatMap((t) => [t.offsets.from, t.offsets.to]), 1000];
    if (times.some((t, i) => i > 0 && t < times[i - 1])) fail("word times");
  ' "$work/$1.json" "$2" "$3" || fail "$1: unexpected JSON"
}

start=$(date +%s%N)
transcribe plain "$work/clip.flac" "$work/tiny.bin"
expect_json plain en false
elapsed_ms=$((($(date +%s%N) - start) / 1000000))

transcribe german "$work/clip.flac" "$work/tiny.bin" -l de
expect_json german de false
transcribe translated "$work/clip.flac" "$work/tiny.bin" -l fr -tr
expect_json translated fr true
transcribe detected "$work/clip.flac" "$work/tiny.bin" -l auto
expect_json detected en false

# Random bytes, and a real model cut short, are refused before any audio is read.
head -c 1048576 /dev/urandom >"$work/junk.bin"
transcribe junk "$work/clip.flac" "$work/junk.bin"
((status != 0)) || fail "junk model: whisper-cli exited with 0"
[[ ! -e $work/junk.json ]] || fail "junk model: a JSON file was written"
head -c 1000000 "$work/tiny.bin" >"$work/cut.bin"
transcribe cut "$work/clip.flac" "$work/cut.bin"
((status != 0)) || fail "truncated model: whisper-cli exited with 0"

# whisper-cli exits with 0 on audio it cannot decode, and writes nothing:
# the caller has to look for the JSON file, not only at the status.
printf 'not audio\n' >"$work/text.flac"
transcribe undecodable "$work/text.flac" "$work/tiny.bin"
[[ ! -e $work/undecodable.json ]] || fail "undecodable audio: a JSON file was written"

echo "whisper-cli check: ok (a 3 s FLAC with the tiny model in ${elapsed_ms} ms)"
