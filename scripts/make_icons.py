#!/usr/bin/env python3
"""Draws the application icon at the sizes the desktop and the window need:
icons/NxN.png (hicolor sizes) and shell/window_icon.inc, the 16 x 16 RGBA
pixels the window shows by default. Run it again only to change the artwork."""

import os
import sys

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def draw(size):
    scale = 8  # drawn large, then reduced: smooth edges at every size
    big = size * scale
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    r = big // 5
    # a dark violet tile
    d.rounded_rectangle((0, 0, big - 1, big - 1), radius=r, fill=(46, 26, 94, 255))
    d.rounded_rectangle((big * 0.06, big * 0.06, big * 0.94, big * 0.70), radius=r * 0.6, fill=(86, 52, 170, 255))
    # a caption line: two words, the second highlighted
    y0, y1 = big * 0.74, big * 0.88
    d.rounded_rectangle((big * 0.12, y0, big * 0.46, y1), radius=(y1 - y0) / 2, fill=(255, 255, 255, 255))
    d.rounded_rectangle((big * 0.52, y0 - big * 0.02, big * 0.88, y1 + big * 0.02), radius=(y1 - y0) / 2,
                        fill=(255, 208, 0, 255))
    # a play mark on the picture
    cx, cy, s = big * 0.5, big * 0.38, big * 0.16
    d.polygon([(cx - s * 0.7, cy - s), (cx - s * 0.7, cy + s), (cx + s, cy)], fill=(255, 255, 255, 255))
    return image.resize((size, size), Image.LANCZOS)


def main():
    for size, name in [(16, "16x16.png"), (32, "32x32.png"), (48, "48x48.png"), (128, "128x128.png"),
                       (256, "128x128@2x.png")]:
        draw(size).save(os.path.join(ROOT, "icons", name))
    pixels = draw(16).tobytes()  # RGBA, row by row
    assert len(pixels) == 16 * 16 * 4
    with open(os.path.join(ROOT, "shell", "window_icon.inc"), "w") as f:
        f.write("// 16 x 16 RGBA pixels, drawn by scripts/make_icons.py\n")
        for i in range(0, len(pixels), 16):
            f.write(" ".join(f"0x{b:02x}," for b in pixels[i:i + 16]) + "\n")


if __name__ == "__main__":
    sys.exit(main())
