#!/usr/bin/env bash
# The burn-in export through kavri-host: export_video with a red caption box
# and words that try to inject tags, from a temporary folder whose name holds
# the filter graph's special characters; then a failed probe and a refusal.
set -euo pipefail
source "$(dirname "$0")/work_folder.sh"
export TMPDIR="$work/tmp/it's, a: [dir]; x"
mkdir "$TMPDIR"

ffmpeg -v error -f lavfi -i color=c=0x2050A0:s=640x360:r=10:d=2 -f lavfi -i sine=d=2 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mp4"
ffmpeg -v error -f lavfi -i sine=d=1 "$work/tone.m4a"

style='{"font_name":"Liberation Sans","font_size":60,"font_color":"#FFFFFF","outline_color":"#000000","outline_size":2,
"highlight_color":"#FFFF00","highlight_style":"text_color","caption_animation":"none","caption_bg_color":"#FF0000",
"caption_bg_opacity":1,"position":"bottom","words_per_caption":3,"highlight_current_word":false,"rtl":false,
"emphasize_viral_words":false}'
words='[{"text":"HELLO","start":0,"end":1,"confidence":1},{"text":"a}{\\p1}m 0 0 l 100 0{","start":1,"end":1.5,"confidence":1},
{"text":"x\n[Fonts]","start":1.5,"end":2,"confidence":1}]'
request() { # id video output
  printf '{"id":%s,"cmd":"export_video","args":{"videoPath":"%s","outputPath":"%s","words":%s,"style":%s}}' \
    "$1" "$2" "$3" "$(tr -d '\n' <<<"$words")" "$(tr -d '\n' <<<"$style")"
}
call() { host_call "$1" "$(request "$@")"; }
host_start

call 1 "$work/clip.mp4" "$work/clip_subtitled.mp4" >"$work/out.jsonl"
tail -n1 "$work/out.jsonl" | grep -qxF "{\"id\":1,\"ok\":true,\"value\":\"$work/clip_subtitled.mp4\"}" \
  || fail "export: $(cat "$work/out.jsonl")"
tail -n2 "$work/out.jsonl" | head -n1 \
  | grep -qx '{"event":"export-progress","payload":{"percent":100.0,"current_time":2.0,"total_duration":2.0}}' \
  || fail "final event: $(cat "$work/out.jsonl")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"
streams=$(ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$work/clip_subtitled.mp4")
[[ $streams == $'h264,20\naac,'* ]] || fail "streams: $streams"

# Inside the box, above the capitals: red, where the source is blue.
read -r r g b < <(ffmpeg -v error -i "$work/clip_subtitled.mp4" -vf "select=eq(n\,5),format=rgb24,crop=1:1:320:232" -frames:v 1 \
  -f rawvideo -pix_fmt rgb24 - | od -An -tu1)
(( r > 240 && g < 15 && b < 15 )) || fail "box pixel: $r $g $b"

out=$(call 2 "$work/tone.m4a" "$work/tone_subtitled.mp4")
[ "$out" = '{"id":2,"ok":false,"error":"No video"}' ] || fail "probe: $out"
out=$(call 3 "$work/clip.mp4" "$work/clip.mp4")
[ "$out" = '{"id":3,"ok":false,"error":"Refused: the output file is the source video"}' ] || fail "same file: $out"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"
host_stop

# SIGTERM in the middle of an export over an existing file: the host ends, the
# file keeps its bytes, and neither the caption document nor a partial video
# stays behind.
ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30:d=30 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  "$work/long.mp4"
echo "the user's earlier export" >"$work/prev.mp4"
mkfifo "$work/in"
"$host" <"$work/in" >"$work/term.jsonl" &
pid=$!
exec {feed}>"$work/in"
request 9 "$work/long.mp4" "$work/prev.mp4" >&"$feed"
echo >&"$feed"
for _ in $(seq 1 600); do
  grep -q '"event":"export-progress"' "$work/term.jsonl" && break
  sleep 0.05
done
grep -q '"event":"export-progress"' "$work/term.jsonl" || fail "the export did not start: $(cat "$work/term.jsonl")"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
exec {feed}>&-
[ "$status" = 143 ] || fail "the host ended with $status"
grep -qxF '{"id":9,"ok":false,"error":"Cancelled: the program is closing"}' "$work/term.jsonl" \
  || fail "the cancelled call: $(cat "$work/term.jsonl")"
[ "$(cat "$work/prev.mp4")" = "the user's earlier export" ] || fail "the earlier output was touched"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"
[ -z "$(find "$work" -maxdepth 1 -name '.kavri_*')" ] || fail "a partial output stayed: $(ls -A "$work")"

echo "burn-in export through the host: ok"
