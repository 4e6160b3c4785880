#!/usr/bin/env bash
# Online transcription through kavri-host, with real ffmpeg and a fake Groq
# service: the single road and its request parts, the chunked road of a long
# noise track (three overlapping chunks, words shifted and not repeated), the
# service's refusal, an answer that is not JSON, a video without sound; the
# temporary folder is empty after each.
set -euo pipefail
source "$(dirname "$0")/work_folder.sh"

ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10:d=3 -f lavfi -i "sine=frequency=440:sample_rate=44100:d=3" \
  -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac "$work/short.mp4"
ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10:d=1 -c:v libx264 -pix_fmt yuv420p "$work/silent.mp4"
# White noise hardly compresses: 800 s of it is more than 20 MiB of FLAC.
ffmpeg -v error -f lavfi -i "anoisesrc=d=800:sample_rate=16000:color=white" -ac 1 "$work/noise.wav"

words() { # word start end ...
  local out='' sep=''
  while (($#)); do out+="$sep{\"word\":\"$1\",\"start\":$2,\"end\":$3}"; sep=','; shift 3; done
  printf '{"json":{"text":"…","words":[%s]}}' "$out"
}
cat >"$work/groq.json" <<SCRIPT
{"routes":[{"method":"POST","path":"/openai/v1/audio/transcriptions","responses":[
  $(words ' hello ' 0.5 1 'world' 1 1.5),
  $(words 'hello' 0.5 1),
  $(words one 1 2 two 295 299.5),
  $(words dup 5 9.3 three 9.5 10 four 289 290.5),
  $(words four 0 0.5 five 1 2),
  {"status":401,"json":{"error":{"message":"Invalid API Key","type":"invalid_request_error"}}},
  {"text":"<html>busy</html>"}
]}]}
SCRIPT
fake_start "$work/groq.json"
export KAVRI_GROQ_BASE_URL=$fake_url
host_start

call() { # id video language
  host_call "$1" "$(printf '{"id":%s,"cmd":"transcribe_groq","args":{"videoPath":"%s","apiKey":"test-key","language":"%s","model":"whisper-large-v3-turbo"}}' "$1" "$2" "$3")"
}
empty_tmp() { [ -z "$(ls -A "$TMPDIR")" ] || fail "$1: left in the temporary folder: $(ls -A "$TMPDIR")"; }
record() { sed -n "${1}p" "$fake_records"; }
part_field() { # request part field
  node -e 'const r=JSON.parse(process.argv[1]); const p=r.parts[+process.argv[2]]; console.log(p===undefined?"<none>":p[process.argv[3]])' \
    "$(record "$1")" "$2" "$3"
}
audio_facts() { ffprobe -v error -show_entries stream=codec_name,channels,sample_rate:format=duration -of csv=p=0 "$1" | tr '\n' ' '; }

out=$(call 1 "$work/short.mp4" en)
[ "$out" = '{"id":1,"ok":true,"value":[{"text":"hello","start":0.5,"end":1.0,"confidence":0.95},{"text":"world","start":1.0,"end":1.5,"confidence":0.95}]}' ] \
  || fail "single road: $out"
empty_tmp "single road"
[ "$(node -e 'console.log(JSON.parse(process.argv[1]).headers.authorization)' "$(record 1)")" = "Bearer test-key" ] || fail "authorization"
[ "$(part_field 1 0 name) $(part_field 1 0 filename) $(part_field 1 0 contentType)" = "file audio.flac audio/flac" ] || fail "file part: $(record 1)"
[ "$(part_field 1 1 name)=$(part_field 1 1 text)" = "model=whisper-large-v3-turbo" ] || fail "model part"
[ "$(part_field 1 2 name)=$(part_field 1 2 text)" = "response_format=verbose_json" ] || fail "format part"
[ "$(part_field 1 3 name)=$(part_field 1 3 text)" = "timestamp_granularities[]=word" ] || fail "granularity part"
[ "$(part_field 1 4 name)=$(part_field 1 4 text)" = "language=en" ] || fail "language part"
[ "$(part_field 1 5 name)" = "<none>" ] || fail "a sixth part"
facts=$(audio_facts "$(part_field 1 0 file)")
[[ $facts == "flac,16000,1 3.0"* ]] || fail "the audio sent: $facts"

out=$(call 2 "$work/short.mp4" auto)
[[ $out == '{"id":2,"ok":true,'* ]] || fail "auto: $out"
[ "$(part_field 2 4 name)" = "<none>" ] || fail "auto sends a language part: $(record 2)"

out=$(call 3 "$work/noise.wav" auto)
[ "$out" = '{"id":3,"ok":true,"value":[{"text":"one","start":1.0,"end":2.0,"confidence":0.95},{"text":"two","start":295.0,"end":299.5,"confidence":0.95},{"text":"three","start":299.5,"end":300.0,"confidence":0.95},{"text":"four","start":579.0,"end":580.5,"confidence":0.95},{"text":"five","start":581.0,"end":582.0,"confidence":0.95}]}' ] \
  || fail "chunked road: $out"
empty_tmp "chunked road"
for n in 3 4 5; do
  d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$(part_field $n 0 file)")
  want=$([ $n = 5 ] && echo 220 || echo 300)
  node -e 'process.exit(Math.abs(+process.argv[1] - +process.argv[2]) < 0.5 ? 0 : 1)' "$d" "$want" || fail "chunk $n lasts $d s"
done

out=$(call 4 "$work/short.mp4" en)
[ "$out" = '{"id":4,"ok":false,"error":"Groq error: {\"error\":{\"message\":\"Invalid API Key\",\"type\":\"invalid_request_error\"}}"}' ] \
  || fail "401: $out"
empty_tmp "401"
out=$(call 5 "$work/short.mp4" en)
[ "$out" = '{"id":5,"ok":false,"error":"error decoding response body"}' ] || fail "not JSON: $out"
empty_tmp "not JSON"
out=$(call 6 "$work/silent.mp4" en)
[[ $out == '{"id":6,"ok":false,"error":"Audio extraction failed: '* ]] || fail "silent video: $out"
empty_tmp "silent video"
[ "$(wc -l <"$fake_records")" = 7 ] || fail "requests made: $(wc -l <"$fake_records")"
host_stop

echo "online transcription through the host: ok"
