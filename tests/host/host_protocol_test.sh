#!/usr/bin/env bash
# Drives kavri-host as a page would and checks what it settles.
set -euo pipefail
host=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

# The two-line check: one known command, one unknown; both settle.
out=$(printf '%s\n' '{"id":1,"cmd":"detect_gpu","args":{}}' '{"id":2,"cmd":"nope","args":{}}' | "$host")
[ "$(printf '%s\n' "$out" | wc -l)" -eq 2 ] || fail "expected two lines, got: $out"
grep -qxF '{"id":2,"ok":false,"error":"Command nope not found"}' <<<"$out" || fail "unknown command: $out"
grep -qE '^\{"id":1,"ok":(true,"value":|false,"error":)' <<<"$out" || fail "detect_gpu did not settle: $out"

# Argument faults settle with the reader's message; no command body runs.
out=$(printf '%s\n' '{"id":"a","cmd":"get_video_info","args":{"path":7}}' | "$host")
[ "$out" = '{"id":"a","ok":false,"error":"invalid args `path` for command `get_video_info`: invalid type: integer `7`, expected a string"}' ] \
  || fail "argument fault: $out"

# Malformed lines are answered, never fatal; blank lines are skipped; the host ends with 0.
out=$(printf '%s\n' 'not json' '' '{"id":3}' $'{"id":4,"cmd":"get_fonts","args":{"x":"\xff"}}' '{"id":5,"cmd":"get_fonts"}' | "$host")
[ "$(printf '%s\n' "$out" | grep -c '"ok":false,"error":"Malformed request')" -eq 3 ] || fail "malformed: $out"
grep -q '^{"id":5,' <<<"$out" || fail "a call without args must run: $out"

# JSON nested past any sane depth (an id 50,000 arrays deep) is refused with a line, not a crash.
deep=$(printf '{"id":%s1%s,"cmd":"get_fonts","args":{}}' "$(printf '[%.0s' $(seq 50000))" "$(printf ']%.0s' $(seq 50000))")
out=$(printf '%s\n' "$deep" '{"id":6,"cmd":"nope","args":{}}' | "$host")
[ "$out" = '{"id":null,"ok":false,"error":"Malformed request: JSON nested deeper than 64 levels"}
{"id":6,"ok":false,"error":"Command nope not found"}' ] || fail "deep nesting: ${out:0:300}"

# Many calls at once: every one settles exactly once.
out=$(for i in $(seq 1 200); do printf '{"id":%d,"cmd":"cleanup_temp_dir","args":{"tempDir":"/nonexistent/%d"}}\n' "$i" "$i"; done | "$host")
[ "$(printf '%s\n' "$out" | grep -o '^{"id":[0-9]*' | sort -u | wc -l)" -eq 200 ] || fail "concurrent calls did not all settle"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 200 ] || fail "a call settled twice"
# A real probe of a generated clip answers the whole record.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30000/1001 -t 1 -c:v libx264 -pix_fmt yuv420p "$work/clip one.mp4"
size=$(stat -c %s "$work/clip one.mp4")
mb=$(node -p "String($size / 1048576)")
out=$(printf '{"id":7,"cmd":"get_video_info","args":{"path":"%s"}}\n' "$work/clip one.mp4" | "$host")
expected="{\"id\":7,\"ok\":true,\"value\":{\"path\":\"$work/clip one.mp4\",\"filename\":\"clip one.mp4\",\"width\":320,\"height\":240,\"duration\":1.001,\"file_size_mb\":$mb,\"fps\":29.97002997002997,\"codec\":\"h264\"}}"
[ "$out" = "$expected" ] || fail "get_video_info: $out, expected $expected"

# A FIFO is refused at once, before ffprobe could wait on it forever.
mkfifo "$work/pipe.mp4"
out=$(printf '{"id":8,"cmd":"get_video_info","args":{"path":"%s"}}\n' "$work/pipe.mp4" | timeout 20 "$host")
[ "$out" = "{\"id\":8,\"ok\":false,\"error\":\"Refused: not a regular file: $work/pipe.mp4\"}" ] || fail "fifo: $out"

echo "host protocol: ok"
