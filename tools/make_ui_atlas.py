"""Draw the UI atlas: src/vesk/data/textures/ui/ui.png (512 x 512 RGBA) and
its description file ui.txt, one "name a b c d" line per sprite (columns
a .. b, rows c .. d, in pixels; row 0 is the top of the image).

The art is ours, drawn here with Pillow, so it can be regenerated:

    python tools/make_ui_atlas.py [output folder]

The window class draws its panel, border, title bars and close button from
these sprites; flat regions are stretched, so they hold one colour each.
"""
import os
import sys

from PIL import Image, ImageDraw

SIZE = 512

# name: (a, b, c, d, what to draw)
FLAT = {
    "window_border": ((0, 32, 0, 32), (134, 146, 166, 255)),
    "window_panel": ((40, 72, 0, 32), (36, 40, 48, 255)),
    "title_active": ((80, 112, 0, 32), (46, 104, 196, 255)),
    "title_inactive": ((120, 152, 0, 32), (86, 90, 100, 255)),
    "white": ((160, 168, 0, 8), (255, 255, 255, 255)),
}
CLOSE = ("close_button", (176, 192, 0, 16))


def close_button(size):
    """A red disc with a white cross, drawn four times larger and reduced
    so its edges are smooth."""
    scale = 4
    big = Image.new("RGBA", (size * scale, size * scale), (0, 0, 0, 0))
    draw = ImageDraw.Draw(big)
    edge = size * scale - 1
    draw.ellipse((scale, scale, edge - scale, edge - scale), fill=(206, 62, 58, 255),
                 outline=(120, 30, 28, 255), width=scale)
    inset = 5 * scale
    for a, b in (((inset, inset), (edge - inset, edge - inset)), ((inset, edge - inset), (edge - inset, inset))):
        draw.line((a, b), fill=(255, 255, 255, 255), width=2 * scale)
    return big.resize((size, size), Image.LANCZOS)


def build():
    image = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    lines = []
    for name, ((a, b, c, d), color) in FLAT.items():
        image.paste(Image.new("RGBA", (b - a, d - c), color), (a, c))
        lines.append(f"{name} {a} {b} {c} {d}")
    name, (a, b, c, d) = CLOSE
    image.paste(close_button(b - a), (a, c))
    lines.append(f"{name} {a} {b} {c} {d}")
    return image, "\n".join(lines) + "\n"


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) > 1 else os.path.join(here, "..", "src", "vesk", "data", "textures", "ui")
    os.makedirs(out, exist_ok=True)
    image, text = build()
    image.save(os.path.join(out, "ui.png"), optimize=True)
    with open(os.path.join(out, "ui.txt"), "w", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
