#!/usr/bin/env python3
"""Checks the caption fonts folder that scripts/collect_fonts.py assembles.

Usage: check_caption_fonts.py FONTS_DIR

1. Every family that the caption presets name is in the folder, read the way
   the application reads it (name ID 16, else ID 1; platform 0 or 3), in
   exactly one file, and no family has two files (the application would pick
   one of them by directory order).
2. Each file maps Latin and Latin Extended letters; NotoSans also Devanagari,
   for the Hindi preset.
3. fontconfig resolves Arial, the default style's font, to Liberation Sans.
4. ffmpeg's `ass` filter with fontsdir= the folder draws every family from
   the folder, in regular and in bold (the ASS styles set Bold), without a
   glyph fallback, and draws Arial in Liberation Sans.
"""

from __future__ import annotations

import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from fontTools.ttLib import TTFont

# The families of the caption presets. Not here: "Jameel Noori Nastaleeq"
# (no freely licensed font of that name exists) and the default style's
# "Arial" (not free; checked through fontconfig below).
PRESET_FAMILIES = ["Bangers", "BebasNeue", "Poppins", "Montserrat", "Inter", "Oswald",
                   "Raleway", "OpenSans", "NotoSans", "Roboto"]
ARIAL_STAND_IN = "Liberation Sans"

LATIN = "AZaz09ÀÉÖÜßàéöüçñ"
LATIN_EXT = "ĄąĆćĘęŁłŃńŚśŹźŻżĞğİıŞşŐőČčŠšŽž"
DEVANAGARI = "नमस्ते दुनिया"
SAMPLE = {"NotoSans": "Hello नमस्ते"}

failures: list[str] = []


def check(ok: bool, message: str) -> None:
    print(("ok    " if ok else "FAIL  ") + message)
    if not ok:
        failures.append(message)


def family_of(path: Path) -> str:
    """Name ID 16, else ID 1: the first record of platform 0, or of platform 3
    with encoding 0 or 1, whose UTF-16BE text decodes; else the file's stem."""
    try:
        records = TTFont(path, lazy=True)["name"].names
    except Exception:
        return path.stem
    for name_id in (16, 1):
        for record in records:
            if record.nameID != name_id:
                continue
            if record.platformID == 0 or (record.platformID == 3 and record.platEncID in (0, 1)):
                try:
                    return record.string.decode("utf-16-be")
                except UnicodeDecodeError:
                    continue
    return path.stem


def check_folder(fonts_dir: Path) -> dict[str, Path]:
    files = sorted(p for p in fonts_dir.iterdir()
                   if p.is_file() and p.suffix.lower() in (".ttf", ".otf"))
    by_family: dict[str, list[Path]] = {}
    for path in files:
        by_family.setdefault(family_of(path), []).append(path)
    for family in PRESET_FAMILIES + [ARIAL_STAND_IN]:
        found = by_family.get(family, [])
        check(len(found) == 1, f"family {family!r} in exactly one file: {[p.name for p in found]}")
    for family, paths in by_family.items():
        if family not in PRESET_FAMILIES + [ARIAL_STAND_IN]:
            check(len(paths) == 1, f"extra family {family!r} in one file: {[p.name for p in paths]}")
    return {family: paths[0] for family, paths in by_family.items()}


def check_coverage(files: dict[str, Path]) -> None:
    for family, path in sorted(files.items()):
        cmap = TTFont(path, lazy=True).getBestCmap()
        wanted = LATIN + LATIN_EXT + (DEVANAGARI if family == "NotoSans" else "")
        missing = "".join(ch for ch in wanted if not ch.isspace() and ord(ch) not in cmap)
        check(not missing, f"{path.name} maps the sample letters (missing: {missing!r})")


def check_fontconfig() -> None:
    if not shutil.which("fc-match"):
        check(False, "fc-match (fontconfig) is installed")
        return
    result = subprocess.run(["fc-match", "-f", "%{family[0]}", "Arial"],
                            capture_output=True, text=True, timeout=60)
    check(result.stdout.strip() == ARIAL_STAND_IN,
          f"fc-match Arial gives {ARIAL_STAND_IN!r} (got {result.stdout.strip()!r})")


ASS_HEADER = """[Script Info]
ScriptType: v4.00+
PlayResX: 1280
PlayResY: 720

[V4+ Styles]
Format: Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,OutlineColour,BackColour,Bold,Italic,Underline,StrikeOut,ScaleX,ScaleY,Spacing,Angle,BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,MarginV,Encoding
"""
STYLE = "Style: {name},{font},28,&H00FFFFFF,&H00FFFF00,&H00000000,&H80000000,{bold},0,0,0,100,100,0,0,1,2,0,7,10,10,10,1\n"
EVENT = "Dialogue: 0,0:00:00.00,0:00:01.00,{name},,0,0,{y},,{text}\n"
SELECT = re.compile(r"fontselect: \((.*), (\d+), (\d+)\) -> (.*), (\d+), (\S+)\s*$")


def check_ffmpeg(fonts_dir: Path, files: dict[str, Path]) -> None:
    if not shutil.which("ffmpeg"):
        check(False, "ffmpeg is installed")
        return
    requests = [(family, bold) for family in PRESET_FAMILIES for bold in (0, 1)]
    requests.append(("Arial", 0))
    styles, events = [], []
    for i, (family, bold) in enumerate(requests):
        name = f"S{i}"
        styles.append(STYLE.format(name=name, font=family, bold=-1 if bold else 0))
        text = SAMPLE.get(family, "Hello World") + f" {family}"
        events.append(EVENT.format(name=name, y=10 + 30 * (i % 22), text=text))
    document = ASS_HEADER + "".join(styles) + "\n[Events]\n" \
        "Format: Layer,Start,End,Style,Name,MarginL,MarginR,MarginV,Effect,Text\n" + "".join(events)

    with tempfile.TemporaryDirectory() as work:
        Path(work, "captions.ass").write_text(document, encoding="utf-8")
        fonts = str(fonts_dir).replace("\\", "/").replace(":", "\\:").replace("'", "\\'")
        result = subprocess.run(
            ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "info",
             "-f", "lavfi", "-i", "color=c=black:s=1280x720:d=1",
             "-vf", f"ass=captions.ass:fontsdir='{fonts}'", "-frames:v", "1", "-f", "null", "-"],
            cwd=work, capture_output=True, text=True, timeout=120)
    log = result.stderr
    check(result.returncode == 0, f"ffmpeg renders a frame (exit {result.returncode})")

    chosen: dict[tuple[str, int], tuple[str, str]] = {}
    for line in log.splitlines():
        match = SELECT.search(line)
        if match:
            family, weight, _, where, _, postscript = match.groups()
            chosen.setdefault((family, 700 if int(weight) >= 700 else 400), (where, postscript))
    folder_postscript = {family: TTFont(path, lazy=True)["name"].getDebugName(6)
                         for family, path in files.items()}

    for family, bold in requests:
        if family == "Arial":
            continue
        where, postscript = chosen.get((family, 700 if bold else 400), ("", ""))
        label = f"ffmpeg draws ({family}, {'bold' if bold else 'regular'})"
        in_folder = not where.startswith("/") or where.startswith(str(fonts_dir) + "/")
        if not bold:
            # Regular must come from the folder: an app machine has no other copy.
            check(in_folder and postscript == folder_postscript.get(family),
                  f"{label} from the fonts folder (got {where!r}, {postscript!r})")
        else:
            # Bold may be a system face of the same family, else the folder's face.
            ok = (in_folder and postscript == folder_postscript.get(family)) or \
                 (where.startswith("/") and family_of(Path(where)) == family)
            check(ok, f"{label} in its own family (got {where!r}, {postscript!r})")
    where, postscript = chosen.get(("Arial", 400), ("", ""))
    check(postscript.startswith("LiberationSans"),
          f"ffmpeg draws Arial in Liberation Sans (got {where!r}, {postscript!r})")
    fallbacks = [line for line in log.splitlines()
                 if "not found, selecting one more font" in line or "failed to find any fallback" in line]
    check(not fallbacks, f"ffmpeg needs no glyph fallback: {fallbacks}")


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    fonts_dir = Path(sys.argv[1]).resolve()
    if not fonts_dir.is_dir():
        print(f"FAIL  {fonts_dir} is not a folder (build the kavri_fonts target)")
        return 1
    files = check_folder(fonts_dir)
    check_coverage(files)
    check_fontconfig()
    check_ffmpeg(fonts_dir, files)
    print(f"caption fonts: {len(failures)} failed" if failures else "caption fonts: all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
