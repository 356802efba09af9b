#!/usr/bin/env python3
"""Writes the browser's copy of a font: every glyph a text or a nickname may hold.

Kept: printable ASCII, every letter and digit the font has (a nickname is letters or digits as the
C library's Unicode table has them), every Hangul syllable and jamo, and every character written in
the game's sources (its own texts and signs). Hinting goes, since the text layer renders at the
pixel size it needs. Usage: subset-font.py FONT OUT SOURCES_DIR
"""
import os
import sys
import unicodedata

from fontTools import subset
from fontTools.ttLib import TTFont

HANGUL = [(0x1100, 0x11FF), (0x3130, 0x318F), (0xA960, 0xA97F), (0xAC00, 0xD7A3), (0xD7B0, 0xD7FF),
          (0xFFA0, 0xFFDC)]


def source_characters(folder):
    found = set()
    for root, _, files in os.walk(folder):
        for name in files:
            if name.endswith((".cpp", ".h")):
                with open(os.path.join(root, name), encoding="utf-8", errors="ignore") as f:
                    found.update(ord(c) for c in f.read() if ord(c) > 0x7F)
    return found


def main():
    font_path, out_path, sources = sys.argv[1:4]
    cmap = TTFont(font_path).getBestCmap()
    keep = set(range(0x20, 0x7F)) | {0xFFFD}
    for lo, hi in HANGUL:
        keep.update(range(lo, hi + 1))
    keep.update(c for c in cmap if unicodedata.category(chr(c))[0] in "LN")
    keep.update(source_characters(sources))
    keep &= set(cmap) | {0x20}
    options = subset.Options()
    options.hinting = False
    options.desubroutinize = True
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    font = subset.load_font(font_path, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(keep))
    subsetter.subset(font)
    tmp = out_path + ".tmp"
    subset.save_font(font, tmp, options)
    os.replace(tmp, out_path)
    print(f"{os.path.basename(out_path)}: {len(keep)} characters, {os.path.getsize(out_path)} bytes "
          f"(from {os.path.getsize(font_path)})")


if __name__ == "__main__":
    main()
