#!/usr/bin/env python3
"""Assembles the caption fonts folder (build/bin/fonts).

Every family that the page's caption presets and default style name is put
into OUTPUT_DIR as one regular-weight .ttf/.otf file whose family name (name
ID 16, else ID 1) is exactly the text the presets use. The fonts come from
Debian's font packages and from npm packages in node_modules, which
scripts/setup.sh installs; nothing is downloaded here.

One file per family on purpose: the application lists the first file of each
family in directory order and loads it as the family's normal face, so a
second (bold) file of the same family would make that choice depend on the
file system. The page and libass embolden the regular face where they draw
bold.

The licence texts go into OUTPUT_DIR/licenses (a sub-folder: the font list
does not enter it and libass ignores it).

Usage: collect_fonts.py OUTPUT_DIR [--node-modules DIR] [--depfile FILE]

OUTPUT_DIR/licenses/README.txt, written last, lists what the folder holds.
"""

from __future__ import annotations

import argparse
import os
import shutil
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

try:
    from fontTools.merge import Merger
    from fontTools.ttLib import TTFont
except ImportError:  # pragma: no cover - depends on the machine
    sys.exit("collect_fonts.py: the Python module fontTools is missing; install Debian's "
             "python3-fonttools (scripts/setup.sh does).")

APACHE_TEXT = Path("/usr/share/common-licenses/Apache-2.0")
INDEX = Path("licenses") / "README.txt"


def make_escape(path: str) -> str:
    """A path as a Makefile-style dependency list needs it."""
    return path.replace("\\", "\\\\").replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")


@dataclass(frozen=True)
class Source:
    """One input font file: a Debian package's file or an npm package's file."""
    kind: str      # "deb" or "npm"
    package: str   # Debian or npm package name
    path: str      # absolute path (deb) or path inside the npm package (npm)
    licence: str   # licence file: absolute (deb) or inside the npm package (npm)


def deb(package: str, path: str) -> Source:
    return Source("deb", package, path, f"/usr/share/doc/{package}/copyright")


def npm(package: str, path: str) -> Source:
    return Source("npm", package, path, "LICENSE_FONT")


@dataclass(frozen=True)
class Font:
    family: str                 # the exact family text the presets use
    file_name: str              # the file written into the output folder
    licence: str                # short licence id, for the notes
    sources: list[Source] = field(default_factory=list)  # merged in this order


FONTS: list[Font] = [
    Font("Bangers", "Bangers-Regular.ttf", "OFL-1.1",
         [npm("@expo-google-fonts/bangers", "400Regular/Bangers_400Regular.ttf")]),
    # Debian's fonts-bebas-neue is the later five-weight family, whose Regular
    # is a lighter cut; the single-weight Bebas Neue is the one meant here.
    Font("BebasNeue", "BebasNeue-Regular.ttf", "OFL-1.1",
         [npm("@expo-google-fonts/bebas-neue", "400Regular/BebasNeue_400Regular.ttf")]),
    Font("Inter", "Inter-Regular.otf", "OFL-1.1",
         [deb("fonts-inter", "/usr/share/fonts/opentype/inter/Inter-Regular.otf")]),
    # Arial's metric-compatible free stand-in; fontconfig maps "Arial" to it.
    Font("Liberation Sans", "LiberationSans-Regular.ttf", "OFL-1.1",
         [deb("fonts-liberation2", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")]),
    Font("Montserrat", "Montserrat-Regular.ttf", "OFL-1.1",
         [npm("@expo-google-fonts/montserrat", "400Regular/Montserrat_400Regular.ttf")]),
    # The Hindi preset uses this family, so Devanagari is merged into it.
    Font("NotoSans", "NotoSans-Regular.ttf", "OFL-1.1",
         [deb("fonts-noto-core", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"),
          deb("fonts-noto-core", "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf")]),
    Font("OpenSans", "OpenSans-Regular.ttf", "Apache-2.0",
         [deb("fonts-open-sans", "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf")]),
    Font("Oswald", "Oswald-Regular.ttf", "OFL-1.1",
         [npm("@expo-google-fonts/oswald", "400Regular/Oswald_400Regular.ttf")]),
    Font("Poppins", "Poppins-Regular.ttf", "OFL-1.1",
         [npm("@expo-google-fonts/poppins", "400Regular/Poppins_400Regular.ttf")]),
    Font("Raleway", "Raleway-Regular.ttf", "OFL-1.1",
         [npm("@expo-google-fonts/raleway", "400Regular/Raleway_400Regular.ttf")]),
    Font("Roboto", "Roboto-Regular.ttf", "Apache-2.0",
         [deb("fonts-roboto-unhinted", "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf")]),
]


def resolve(source: Source, node_modules: Path) -> tuple[Path, Path]:
    """Returns the source's font file and licence file paths."""
    if source.kind == "deb":
        return Path(source.path), Path(source.licence)
    base = node_modules / source.package
    return base / source.path, base / source.licence


def install_hint(source: Source) -> str:
    if source.kind == "deb":
        return f"apt-get install {source.package}"
    return "npm ci in the repository's root"


def family_name(font: TTFont) -> str | None:
    """The family as the application reads it: name ID 16, else ID 1;
    within an ID the first record of platform 0 or 3 that decodes."""
    records = font["name"].names
    for name_id in (16, 1):
        for record in records:
            if record.nameID != name_id or record.platformID not in (0, 3):
                continue
            if record.platformID == 3 and record.platEncID not in (0, 1):
                continue
            try:
                return record.string.decode("utf-16-be")
            except UnicodeDecodeError:
                continue
    return None


def set_family(font: TTFont, family: str) -> bool:
    """Makes every family record (IDs 1, 16 and 21) read `family`.
    Returns whether anything changed. Full and PostScript names stay."""
    table = font["name"]
    changed = False
    for record in table.names:
        if record.nameID in (1, 16, 21) and record.toUnicode() != family:
            record.string = family
            changed = True
    return changed


def note_modification(font: TTFont, note: str) -> None:
    """Records what was changed in the description (name ID 10)."""
    table = font["name"]
    old = table.getDebugName(10)
    text = f"{old} {note}" if old else note
    table.setName(text, 10, 3, 1, 0x409)


def keep_line_metrics(merged: TTFont, first: TTFont) -> None:
    """The merger takes the largest ascent and descent of its inputs; libass
    scales a font so that ascent + descent fills the font size, so text in the
    merged family would draw smaller than in the first font. Keep the first
    font's line metrics so that its own script keeps its size."""
    for attr in ("ascent", "descent", "lineGap"):
        setattr(merged["hhea"], attr, getattr(first["hhea"], attr))
    for attr in ("sTypoAscender", "sTypoDescender", "sTypoLineGap", "usWinAscent", "usWinDescent"):
        setattr(merged["OS/2"], attr, getattr(first["OS/2"], attr))


def build_font(item: Font, files: list[Path]) -> tuple[TTFont, list[str]]:
    notes = []
    if len(files) == 1:
        font = TTFont(files[0])
    else:
        font = Merger().merge([str(f) for f in files])
        keep_line_metrics(font, TTFont(files[0], lazy=True))
        extra = ", ".join(f.stem for f in files[1:])
        notes.append(f"Glyphs of {extra} merged in.")
    if set_family(font, item.family):
        notes.append(f'Family name set to "{item.family}".')
    if notes:
        note_modification(font, "Modified: " + " ".join(notes))
    return font, notes


def licence_text(item: Font, sources: list[Source], paths: list[tuple[Path, Path]],
                 notes: list[str]) -> str:
    lines = [f"{item.file_name}: family \"{item.family}\", licence {item.licence}."]
    for source, (font_path, _) in zip(sources, paths):
        where = "Debian package" if source.kind == "deb" else "npm package"
        lines.append(f"Made from {font_path.name} of the {where} {source.package}.")
    lines.extend(notes)
    seen = set()
    for _, licence_path in paths:
        if licence_path in seen:
            continue
        seen.add(licence_path)
        lines += ["", "-" * 72, licence_path.read_text(encoding="utf-8", errors="replace").rstrip()]
    if item.licence == "Apache-2.0" and APACHE_TEXT.is_file():
        lines += ["", "-" * 72, APACHE_TEXT.read_text(encoding="utf-8").rstrip()]
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=Path, help="the fonts folder to (re)create")
    parser.add_argument("--node-modules", type=Path,
                        default=Path(__file__).resolve().parent.parent / "node_modules")
    parser.add_argument("--depfile", type=Path, help="Makefile-style list of the input files")
    args = parser.parse_args()

    resolved = {item.family: [resolve(s, args.node_modules) for s in item.sources] for item in FONTS}
    missing = []
    for item in FONTS:
        for source, (font_path, licence_path) in zip(item.sources, resolved[item.family]):
            for path in (font_path, licence_path):
                if not path.is_file():
                    missing.append(f"  {item.family}: {path} is missing (install: {install_hint(source)})")
    if missing:
        print("collect_fonts.py: cannot assemble the caption fonts; sources are missing:",
              *missing, "Run scripts/setup.sh to install them.", sep="\n", file=sys.stderr)
        return 1

    output = args.output.resolve()
    output.parent.mkdir(parents=True, exist_ok=True)
    staging = Path(tempfile.mkdtemp(prefix=".fonts-", dir=output.parent))
    staging.chmod(0o755)
    index = ["The caption fonts of this folder, one file per family:", ""]
    try:
        (staging / "licenses").mkdir()
        for item in FONTS:
            paths = resolved[item.family]
            font, notes = build_font(item, [p for p, _ in paths])
            target = staging / item.file_name
            font.save(target)
            got = family_name(TTFont(target, lazy=True))
            if got != item.family:
                raise SystemExit(f"collect_fonts.py: {target.name} reads as family {got!r}, "
                                 f"expected {item.family!r}")
            licence_file = f"{Path(item.file_name).stem}.txt"
            (staging / "licenses" / licence_file).write_text(
                licence_text(item, item.sources, paths, notes), encoding="utf-8")
            packages = ", ".join(dict.fromkeys(s.package for s in item.sources))
            index.append(f"{item.file_name}: \"{item.family}\", {item.licence}, from {packages}; "
                         f"licence text in {licence_file}")
        (staging / INDEX).write_text("\n".join(index) + "\n", encoding="utf-8")
        if output.exists():
            shutil.rmtree(output)
        os.replace(staging, output)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise

    if args.depfile:
        inputs = sorted({str(p) for pairs in resolved.values() for pair in pairs for p in pair})
        escaped = [make_escape(p) for p in [str(output / INDEX)] + inputs]
        args.depfile.parent.mkdir(parents=True, exist_ok=True)
        args.depfile.write_text(escaped[0] + ": " + " \\\n  ".join(escaped[1:]) + "\n")
    total = sum(f.stat().st_size for f in output.rglob("*") if f.is_file())
    print(f"Caption fonts: {len(FONTS)} families in {output} ({total / 1e6:.1f} MB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
