#!/usr/bin/env python3
"""Online transcription of a long video through kavri-host, against a fake
Groq service that answers at once (tests/fakes/fake-service.mjs), so what is
measured is this program's own work: extracting the audio, cutting it into
chunks, sending them.

Prints, for an audio track of MINUTES (default 120) of pink noise (AAC in
an .m4a, as a video's sound track; noise is the worst case for FLAC size):
  - transcribe_groq end to end, the host's peak memory (VmHWM) and the peak
    size of its temporary folder;
  - the extraction alone (the same ffmpeg command the backend runs);
  - cutting every chunk of the extracted audio, with the seek before the
    input (as the backend does) and after it, for the whole track and for
    its first half and quarter: before-the-input grows with the length,
    after-the-input with its square.

usage: bench/transcribe_groq_bench.py [build/bin/kavri-host] (MINUTES=120)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HOST = sys.argv[1] if len(sys.argv) > 1 else "build/bin/kavri-host"
MINUTES = float(os.environ.get("MINUTES", "120"))
FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fakes", "fake-service.mjs")


def run(args):
    subprocess.run(args, check=True)


def timed(args):
    start = time.perf_counter()
    run(args)
    return time.perf_counter() - start


def chunk_plan(duration):
    plan, start = [], 0.0
    while start < duration:
        plan.append((start, min(300.0, duration - start)))
        start += 290.0
        if duration - start < 10:
            break
    return plan


def cut_all(audio, duration, seek_first, scratch):
    total = 0.0
    for start, length in chunk_plan(duration):
        out = os.path.join(scratch, "chunk.flac")
        seek = ["-ss", f"{start:g}"]
        args = ["ffmpeg", "-v", "error", *(seek if seek_first else []), "-i", audio, *([] if seek_first else seek),
                "-t", f"{length:g}", "-c:a", "flac", "-y", out]
        total += timed(args)
    return total


def folder_size(path):
    size = 0
    for root, _, files in os.walk(path):
        for name in files:
            try:
                size += os.lstat(os.path.join(root, name)).st_size
            except FileNotFoundError:
                pass
    return size


def main():
    work = tempfile.mkdtemp(prefix="kavri-transcribe-bench-")
    try:
        seconds = MINUTES * 60
        source = os.path.join(work, "track.m4a")
        print(f"making {MINUTES:g} min of pink noise as AAC...", flush=True)
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             f"anoisesrc=color=pink:sample_rate=44100:amplitude=0.3:d={seconds:g}", "-c:a", "aac", "-b:a", "96k",
             source])

        script = os.path.join(work, "groq.json")
        with open(script, "w") as f:
            json.dump({"routes": [{"method": "POST", "path": "/openai/v1/audio/transcriptions",
                                   "responses": [{"json": {"words": []}}]}]}, f)
        fake = subprocess.Popen(["node", FAKE, script, os.path.join(work, "records")], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
        port = json.loads(fake.stdout.readline())["port"]

        tmp = os.path.join(work, "tmp")
        os.mkdir(tmp)
        env = dict(os.environ, TMPDIR=tmp, KAVRI_GROQ_BASE_URL=f"http://127.0.0.1:{port}")
        host = subprocess.Popen([HOST], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        peak_disk = [0]
        done = threading.Event()

        def watch_disk():
            while not done.is_set():
                peak_disk[0] = max(peak_disk[0], folder_size(tmp))
                time.sleep(0.1)

        watcher = threading.Thread(target=watch_disk)
        watcher.start()
        request = {"id": 1, "cmd": "transcribe_groq",
                   "args": {"videoPath": source, "apiKey": "k", "language": "auto", "model": "whisper-large-v3"}}
        start = time.perf_counter()
        host.stdin.write((json.dumps(request) + "\n").encode())
        host.stdin.flush()
        reply = json.loads(host.stdout.readline())
        total = time.perf_counter() - start
        done.set()
        watcher.join()
        with open(f"/proc/{host.pid}/status") as f:
            peak_memory = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
        host.stdin.close()
        host.wait()
        fake.stdin.close()
        fake.wait()
        if not reply.get("ok"):
            sys.exit(f"transcribe_groq failed: {reply}")
        with open(os.path.join(work, "records", "requests.jsonl")) as f:
            requests = sum(1 for _ in f)

        print(f"machine: {os.cpu_count()} cores")
        print(f"transcribe_groq, {MINUTES:g} min: {total:.1f} s, {requests} requests, "
              f"host peak memory {peak_memory / 1024:.0f} MiB, peak temporary disk {peak_disk[0] / 2**20:.0f} MiB")

        audio = os.path.join(work, "audio.flac")
        extraction = timed(["ffmpeg", "-v", "error", "-i", source, "-vn", "-ar", "16000", "-ac", "1", "-map", "0:a:0",
                            "-c:a", "flac", "-y", audio])
        print(f"extraction alone: {extraction:.1f} s ({os.path.getsize(audio) / 2**20:.0f} MiB of FLAC)")
        print("cutting every chunk (seek before the input | after it):")
        for share in (0.25, 0.5, 1.0):
            part = seconds * share
            trimmed = os.path.join(work, "part.flac")
            run(["ffmpeg", "-v", "error", "-i", audio, "-t", f"{part:g}", "-c:a", "copy", "-y", trimmed])
            before = cut_all(trimmed, part, True, work)
            after = cut_all(trimmed, part, False, work)
            print(f"  {part / 60:5.0f} min, {len(chunk_plan(part)):3d} chunks: {before:6.1f} s | {after:6.1f} s")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
