#!/usr/bin/env bash
# Frame folders, frame batches and encoder detection through kavri-host, as the
# page drives them; detection also against a stand-in ffmpeg shipped beside a
# copy of the host.
set -euo pipefail
source "$(dirname "$0")/work_folder.sh"

# This machine's ffmpeg has no hardware encoder to run.
out=$(printf '%s\n' '{"id":1,"cmd":"detect_gpu","args":{}}' | "$host")
[ "$out" = '{"id":1,"ok":true,"value":{"available":false,"encoder":"libx264","name":"CPU"}}' ] || fail "detect_gpu: $out"

# A program found in binaries/ beside the executable is the ffmpeg it probes:
# this one can encode with Intel's encoder only, and logs every run.
mkdir -p "$work/app/binaries"
cp "$host" "$work/app/kavri-host"
cat >"$work/app/binaries/ffmpeg" <<SCRIPT
#!/bin/sh
echo "\$*" >>"$work/probes.log"
[ "\$6" = h264_qsv ]
SCRIPT
chmod +x "$work/app/binaries/ffmpeg"
out=$(printf '%s\n' '{"id":2,"cmd":"detect_gpu","args":{}}' | "$work/app/kavri-host")
[ "$out" = '{"id":2,"ok":true,"value":{"available":true,"encoder":"h264_qsv","name":"Intel QuickSync"}}' ] \
  || fail "detect_gpu with Intel only: $out"
expected_probes='-f lavfi -i nullsrc=s=256x256:d=1 -c:v h264_nvenc -f null -
-f lavfi -i nullsrc=s=256x256:d=1 -c:v h264_qsv -f null -'
[ "$(cat "$work/probes.log")" = "$expected_probes" ] || fail "probes: $(cat "$work/probes.log")"

# A frame folder, a batch of two real PNGs, then its removal, all in one host.
host_start
out=$(host_call 3 '{"id":3,"cmd":"get_export_temp_dir","args":{}}')
folder=$(sed -n 's/^{"id":3,"ok":true,"value":"\(.*\)"}$/\1/p' <<<"$out")
[[ $folder =~ ^$TMPDIR/kavri_pixi_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] \
  || fail "get_export_temp_dir: $out"
[ -d "$folder" ] && [ -z "$(ls -A "$folder")" ] || fail "the folder is not there and empty"
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 "$work/a.png"
ffmpeg -v error -f lavfi -i "color=c=black@0.0:size=1920x1080,format=rgba" -frames:v 1 "$work/b.png"
printf '{"id":4,"cmd":"write_frame_batch_b64","args":{"frames":[{"path":"%s","data_b64":"%s"},{"path":"%s","data_b64":"%s"}]}}\n' \
  "$folder/000000.png" "$(base64 -w0 "$work/a.png")" "$folder/000001.png" "$(base64 -w0 "$work/b.png")" >"$work/batch.jsonl"
out=$(host_call 4 "$(cat "$work/batch.jsonl")")
[ "$out" = '{"id":4,"ok":true,"value":null}' ] || fail "write_frame_batch_b64: $out"
cmp "$work/a.png" "$folder/000000.png" && cmp "$work/b.png" "$folder/000001.png" || fail "frames differ"

# Outside a frame folder nothing is written, and cleanup leaves it alone.
out=$(host_call 5 "$(printf '{"id":5,"cmd":"write_frame_batch_b64","args":{"frames":[{"path":"%s","data_b64":"QQ=="}]}}' "$TMPDIR/000000.png")")
[ "$out" = "{\"id\":5,\"ok\":false,\"error\":\"Write error for $TMPDIR/000000.png: Refused: not a numbered .png frame inside a frame folder\"}" ] \
  || fail "refused path: $out"
[ ! -e "$TMPDIR/000000.png" ] || fail "a frame was written outside a frame folder"
out=$(host_call 6 "$(printf '{"id":6,"cmd":"cleanup_temp_dir","args":{"tempDir":"%s"}}' "$TMPDIR")")
[ "$out" = '{"id":6,"ok":true,"value":null}' ] && [ -d "$folder" ] || fail "cleanup of the temporary folder: $out"

out=$(host_call 7 "$(printf '{"id":7,"cmd":"cleanup_temp_dir","args":{"tempDir":"%s"}}' "$folder")")
[ "$out" = '{"id":7,"ok":true,"value":null}' ] && [ ! -e "$folder" ] || fail "cleanup of the frame folder: $out"

# The end of the host's input is its end: a frame folder it made and nobody removed goes with it.
out=$(host_call 8 '{"id":8,"cmd":"get_export_temp_dir","args":{}}')
folder=$(sed -n 's/^{"id":8,"ok":true,"value":"\(.*\)"}$/\1/p' <<<"$out")
[ -d "$folder" ] || fail "get_export_temp_dir: $out"
host_stop
[ ! -e "$folder" ] || fail "a frame folder outlived the host"

echo "frame export through the host: ok"
