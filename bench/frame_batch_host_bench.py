#!/usr/bin/env python3
"""Frame batches through kavri-host, as the page sends them during an export:
batches of 50 base64 PNGs of a 1080p caption frame (about 50 KB, made by
ffmpeg), one batch at a time, each written to new frame files.

Prints the median time of a batch and its throughput in MB/s of PNG bytes,
against two baselines measured in the same run:
  - plain writes: the same 50 files written by this script with open/write/close;
  - transport: the same JSON line sent to a command that ignores the frames
    (cleanup_temp_dir of a name that is no frame folder, the frames riding
    along as a key it does not read): what the line itself costs through the
    host, before any decoding or file work.

usage: bench/frame_batch_host_bench.py [build/bin/kavri-host] (ROUNDS=40)
"""
import base64
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FRAMES = 50
ROUNDS = int(os.environ.get("ROUNDS", "40"))
HOST = sys.argv[1] if len(sys.argv) > 1 else "build/bin/kavri-host"


def caption_frame(path):
    font = subprocess.run(["fc-match", "-f", "%{file}", "Inter"], capture_output=True, text=True).stdout
    style = "fontsize=120:borderw=10:bordercolor=black:shadowx=6:shadowy=6:shadowcolor=black@0.5:x=(w-tw)/2"
    lines = [f"drawtext=fontfile={font}:text='THIS IS HOW WE':fontcolor=white:{style}:y=h*0.72",
             f"drawtext=fontfile={font}:text='MAKE IT WORK':fontcolor=yellow:{style}:y=h*0.84"]
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black@0.0:size=1920x1080,format=rgba",
                    "-vf", ",".join(lines), "-frames:v", "1", path], check=True)
    with open(path, "rb") as f:
        return f.read()


class Host:
    def __init__(self, env):
        self.process = subprocess.Popen([HOST], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.next_id = 0

    def call(self, cmd, args):
        """Sends one call and waits for its reply; answers (reply, seconds)."""
        self.next_id += 1
        line = json.dumps({"id": self.next_id, "cmd": cmd, "args": args}, separators=(",", ":")).encode() + b"\n"
        start = time.perf_counter()
        self.process.stdin.write(line)
        self.process.stdin.flush()
        reply = self.process.stdout.readline()
        elapsed = time.perf_counter() - start
        return json.loads(reply), elapsed

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def main():
    work = tempfile.mkdtemp(prefix="kavri-bench-")
    try:
        png = caption_frame(os.path.join(work, "frame.png"))
        text = base64.b64encode(png).decode()
        env = dict(os.environ, TMPDIR=work)
        host = Host(env)
        folder, _ = host.call("get_export_temp_dir", {})
        folder = folder["value"]

        batch_times, plain_times, transport_times = [], [], []
        plain_dir = os.path.join(work, "plain")
        os.mkdir(plain_dir)
        for r in range(ROUNDS):
            frames = [{"path": f"{folder}/{r * FRAMES + i:06d}.png", "data_b64": text} for i in range(FRAMES)]
            reply, seconds = host.call("write_frame_batch_b64", {"frames": frames})
            if not reply.get("ok"):
                raise SystemExit(f"batch failed: {reply}")
            batch_times.append(seconds)

            start = time.perf_counter()
            for i in range(FRAMES):
                with open(f"{plain_dir}/{r * FRAMES + i:06d}.png", "wb") as f:
                    f.write(png)
            plain_times.append(time.perf_counter() - start)

            _, seconds = host.call("cleanup_temp_dir", {"tempDir": "", "frames": frames})
            transport_times.append(seconds)
        host.close()

        for i in range(FRAMES):  # spot check: what arrived is the frame
            with open(f"{folder}/{i:06d}.png", "rb") as f:
                assert f.read() == png

        batch_mb = len(png) * FRAMES / 1e6
        batch, plain, transport = (statistics.median(t) for t in (batch_times, plain_times, transport_times))
        print(f"cores: {os.cpu_count()}")
        print(f"frame: {len(png)} bytes PNG, {len(text)} bytes base64; {FRAMES} frames a batch, {ROUNDS} batches")
        print(f"write_frame_batch_b64 through kavri-host: {batch * 1e3:.2f} ms a batch, {batch_mb / batch:.0f} MB/s")
        print(f"baseline, plain writes of the same files: {plain * 1e3:.2f} ms, {batch_mb / plain:.0f} MB/s")
        print(f"baseline, the same JSON line through the host, frames unread: {transport * 1e3:.2f} ms")
        print(f"the command's own share (batch minus transport): {(batch - transport) * 1e3:.2f} ms, "
              f"{batch_mb / max(batch - transport, 1e-9):.0f} MB/s")
        print(f"ratio to plain writes: {batch / plain:.2f}; to transport alone: {batch / transport:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
