#!/usr/bin/env python3
"""Writes resources/background.xpm, the picture behind Velarin's window.

320 x 240 pixels in the 126 greys from #353535 to #B2B2B2, two characters a
pixel: a diagonal gradient from #66 at the upper right to #B2 at the lower
left inside a one-pixel #35 frame, with the word "Halvorn" repeated as a
faint, lighter watermark along parallel lines rising at 30 degrees. The
letters come from a small built-in pixel font, so the result is the same on
every machine.
"""
import math
import pathlib

WIDTH, HEIGHT = 320, 240
DARKEST, LIGHTEST = 0x35, 0xB2
GRADIENT_DARK = 0x66
WATERMARK_LIFT = 9          # how much lighter the watermark letters are
ANGLE = math.radians(30)
LINE_SPACING = 46           # between watermark lines, in pixels
SCALE = 2                   # pixels per font pixel
SUPERSAMPLE = 4             # samples per pixel side, for smooth letter edges

# 5 x 7 pixel glyphs.
GLYPHS = {
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
}
WORD = "Halvorn"
GLYPH_ADVANCE = 6           # glyph width plus one column of space
WORD_GAP = 5                # extra columns between repeated words
PERIOD = len(WORD) * GLYPH_ADVANCE + WORD_GAP


def ink(u, v):
    """Whether font pixel (u, v) along a watermark line is set; v counts rows."""
    if not 0 <= v < 7:
        return False
    column = int(u) % PERIOD
    letter, x = divmod(column, GLYPH_ADVANCE)
    if letter >= len(WORD) or x >= 5:
        return False
    return GLYPHS[WORD[letter]][int(v)][x] == "#"


def watermark(px, py):
    """Coverage (0..1) of the watermark at pixel (px, py)."""
    cos_a, sin_a = math.cos(ANGLE), math.sin(ANGLE)
    hits = 0
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            x = px + (sx + 0.5) / SUPERSAMPLE
            y = py + (sy + 0.5) / SUPERSAMPLE
            # Coordinates along (u) and across (w) lines rising to the right.
            u = (x * cos_a - y * sin_a) / SCALE
            w = (x * sin_a + y * cos_a) / SCALE
            line, offset = divmod(w, LINE_SPACING / SCALE)
            shift = (line * 17) % PERIOD  # stagger the words from line to line
            hits += ink(u + shift, offset - 3)
    return hits / SUPERSAMPLE ** 2


def grey(px, py):
    if px in (0, WIDTH - 1) or py in (0, HEIGHT - 1):
        return DARKEST
    towards_upper_right = (px / (WIDTH - 1) + (HEIGHT - 1 - py) / (HEIGHT - 1)) / 2
    base = LIGHTEST - towards_upper_right * (LIGHTEST - GRADIENT_DARK)
    return min(LIGHTEST, round(base + WATERMARK_LIFT * watermark(px, py)))


def main():
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,"
    levels = range(DARKEST, LIGHTEST + 1)
    keys = {level: alphabet[i // len(alphabet)] + alphabet[i % len(alphabet)] for i, level in enumerate(levels)}
    lines = ["/* XPM */", "static const char* const background_xpm[] = {",
             f'"{WIDTH} {HEIGHT} {len(keys)} 2",']
    lines += [f'"{key}\tc #{level:02X}{level:02X}{level:02X}",' for level, key in keys.items()]
    rows = ['"' + "".join(keys[grey(x, y)] for x in range(WIDTH)) + '"' for y in range(HEIGHT)]
    lines.append(",\n".join(rows))
    lines.append("};")
    target = pathlib.Path(__file__).resolve().parent.parent / "resources" / "background.xpm"
    target.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
