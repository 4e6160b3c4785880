#!/usr/bin/env bash
# The captioned video through kavri-host, as the page drives it: a frame folder,
# frames written by batch, export_video_pixi with its progress events, then a
# refused call that must leave its folder alone.
set -euo pipefail
source "$(dirname "$0")/work_folder.sh"

ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=10:d=2 -f lavfi -i sine=d=2 \
  -c:v libx264 -pix_fmt yuv420p -c:a wmav2 -shortest "$work/clip.avi"
ffmpeg -v error -f lavfi -i "color=c=white:s=320x240,format=rgba,geq=r=255:g=255:b=255:a=255*between(X\,100\,159)" \
  -frames:v 1 "$work/frame.png"

host_start
out=$(host_call 1 '{"id":1,"cmd":"get_export_temp_dir","args":{}}')
folder=$(sed -n 's/^{"id":1,"ok":true,"value":"\(.*\)"}$/\1/p' <<<"$out")
[ -d "$folder" ] || fail "no frame folder"
data=$(base64 -w0 "$work/frame.png")
{
  printf '{"id":2,"cmd":"write_frame_batch_b64","args":{"frames":['
  for i in $(seq 0 19); do
    [ "$i" = 0 ] || printf ','
    printf '{"path":"%s/%06d.png","data_b64":"%s"}' "$folder" "$i" "$data"
  done
  printf ']}}'
} >"$work/batch.jsonl"
[ "$(host_call 2 "$(cat "$work/batch.jsonl")")" = '{"id":2,"ok":true,"value":null}' ] || fail "frames not written"

host_call 3 "$(printf '{"id":3,"cmd":"export_video_pixi","args":{"videoPath":"%s","outputPath":"%s","framesDir":"%s","fps":10}}' \
  "$work/clip.avi" "$work/clip_subtitled.mp4" "$folder")" >"$work/out.jsonl"
tail -n1 "$work/out.jsonl" | grep -qx "{\"id\":3,\"ok\":true,\"value\":\"$work/clip_subtitled.mp4\"}" \
  || fail "export: $(cat "$work/out.jsonl")"
tail -n2 "$work/out.jsonl" | head -n1 \
  | grep -qx '{"event":"export-progress","payload":{"percent":100.0,"current_time":2.0,"total_duration":2.0}}' \
  || fail "final event: $(cat "$work/out.jsonl")"
[ ! -e "$folder" ] || fail "the frame folder is still there"
streams=$(ffprobe -v error -count_frames -show_entries stream=codec_name,pix_fmt,nb_read_frames -of csv=p=0 "$work/clip_subtitled.mp4")
[[ $streams == $'h264,yuv420p,20\naac,'* ]] || fail "streams: $streams"

# The source as output, and a folder this program did not make: refused, nothing touched.
mkdir "$work/mine" && cp "$work/frame.png" "$work/mine/000000.png"
out=$(host_call 4 "$(printf '{"id":4,"cmd":"export_video_pixi","args":{"videoPath":"%s","outputPath":"%s","framesDir":"%s","fps":10}}' \
  "$work/clip.avi" "$work/clip_subtitled.mp4" "$work/mine")")
[ "$out" = "{\"id\":4,\"ok\":false,\"error\":\"Refused: not a frame folder of this program: $work/mine\"}" ] || fail "refusal: $out"
[ -f "$work/mine/000000.png" ] || fail "a folder that is not a frame folder was touched"
out=$(host_call 5 "$(printf '{"id":5,"cmd":"export_video_pixi","args":{"videoPath":"%s","outputPath":"%s","framesDir":"%s","fps":10}}' \
  "$work/clip.avi" "$work/clip.avi" "$work/mine")")
[ "$out" = '{"id":5,"ok":false,"error":"Refused: the output file is the source video"}' ] || fail "same file: $out"
host_stop

echo "frame overlay export through the host: ok"
