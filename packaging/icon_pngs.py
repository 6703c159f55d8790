#!/usr/bin/env python3
"""Writes the application icon as PNGs for the freedesktop icon theme.

    python3 packaging/icon_pngs.py OUTPUT_DIR SIZE [SIZE ...]

Writes OUTPUT_DIR/<SIZE>x<SIZE>/apps/vorlane-gui.png for each SIZE, drawn by the same shader
that draws the window icon (scripts/gen_resources.py), so the menu entry and the window show
the same picture at every size.
"""

import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts"))
import gen_resources  # noqa: E402


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = sys.argv[1]
    for size in (int(s) for s in sys.argv[2:]):
        folder = os.path.join(out, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        pixels = gen_resources.render(size, size, gen_resources.icon_shader(size))
        with open(os.path.join(folder, "vorlane-gui.png"), "wb") as f:
            f.write(gen_resources.png_bytes(size, size, pixels))


if __name__ == "__main__":
    main()
