#!/usr/bin/python3
"""Draws the calculator's background pictures and icons into assets/.

Run with Debian's python3 and python3-pil:  /usr/bin/python3 tools/draw-assets.py
The output is deterministic: a second run rewrites the same bytes.
"""

import argparse
import io
import math
import pathlib
import random
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter

PICTURE_SIZE = (400, 266)
JPEG_QUALITY = 85
ICON_SIZES = (32, 48, 64, 128, 256)
APP_ID = "example.quorvane.Calculator"

# The classic 16-colour palette; the 32 px icon uses only these, so it fits 4 bits a pixel.
PALETTE = (
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
)
BLACK, MAROON, OLIVE, NAVY, TEAL, YELLOW, CYAN = 0, 1, 3, 4, 6, 11, 14

# The icon as rounded rectangles on a 32-unit grid, painted in order:
# (x0, y0, x1, y1, corner radius, colour). Coordinates are cell edges, so a shape from 4 to 28
# covers cells 4..27; the 32 px icon rounds radii down to whole pixels, so its keys stay square.
KEY_COLUMNS = (7, 12, 17, 22)
KEY_ROWS = (11, 16, 21, 26)
ICON_SHAPES = (
    (4, 0, 28, 32, 3, BLACK),      # outline
    (5, 1, 27, 31, 2, TEAL),       # shadow side of the body
    (5, 1, 26, 30, 2, CYAN),       # body
    (6, 2, 26, 9, 0, BLACK),       # display frame
    (7, 3, 25, 8, 0, YELLOW),      # display
    (20, 4, 21, 7, 0, OLIVE),      # a "1" on the display
    (22, 4, 24, 5, 0, OLIVE),      # and a "7"
    (23, 5, 24, 7, 0, OLIVE),
) + tuple(
    (x, y, x + 3, y + 3, 0.5, MAROON if (x, y) == (KEY_COLUMNS[-1], KEY_ROWS[-1]) else NAVY)
    for y in KEY_ROWS for x in KEY_COLUMNS
)


def smoothstep(edge0, edge1, x):
    t = min(1.0, max(0.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3.0 - 2.0 * t)


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def soft_glows(glows, size, blur):
    """Faint light blobs as an RGB layer, blurred so they have no visible edge."""
    layer = Image.new("RGB", size)
    draw = ImageDraw.Draw(layer)
    for cx, cy, r, colour in glows:
        draw.ellipse((cx - r, cy - r, cx + r, cy + r), fill=colour)
    return layer.filter(ImageFilter.GaussianBlur(blur))


def render(size, seed, colour_at, glows, blur, grain):
    """A gradient from colour_at(u, v), plus blurred glows, plus a fine luminance grain.

    The grain keeps the smooth gradient from banding; it is drawn from a fixed seed.
    """
    width, height = size
    rng = random.Random(seed)
    glow = soft_glows(glows, size, blur).tobytes()
    out = bytearray(width * height * 3)
    i = 0
    for y in range(height):
        v = y / (height - 1)
        for x in range(width):
            u = x / (width - 1)
            base = colour_at(u, v)
            g = rng.gauss(0.0, grain)
            for c in range(3):
                value = base[c] + glow[i + c] + g
                out[i + c] = max(0, min(255, int(round(value))))
            i += 3
    return Image.frombytes("RGB", size, bytes(out))


def main_background():
    """Deep navy at the top left, where the readout sits, falling into dark teal below right."""
    navy, teal, ink = (9, 16, 38), (8, 48, 60), (4, 8, 20)

    def colour_at(u, v):
        base = mix(navy, teal, smoothstep(0.0, 1.0, 0.55 * u + 0.45 * v))
        vignette = 0.35 * (((u - 0.5) ** 2 + (v - 0.5) ** 2) / 0.5)
        return mix(base, ink, vignette)

    glows = (
        (330, 210, 110, (0, 22, 26)),
        (70, 250, 80, (6, 10, 26)),
        (250, 40, 60, (4, 10, 18)),
    )
    return render(PICTURE_SIZE, 2101, colour_at, glows, 45, 1.1)


def about_background():
    """Graphite with a slow blue-violet swell and faint, wide ripples behind the texts."""
    graphite, blue, ink = (20, 22, 28), (16, 22, 52), (6, 7, 12)

    def colour_at(u, v):
        base = mix(graphite, blue, smoothstep(0.0, 1.0, 0.35 * u + 0.65 * v))
        d = math.hypot((u - 0.82) * 1.5, v - 1.05)
        ripple = 0.5 + 0.5 * math.cos(d * 22.0)
        base = mix(base, (base[0] + 5, base[1] + 8, base[2] + 14), 0.9 * ripple * (1.0 - min(1.0, d)))
        vignette = 0.3 * (((u - 0.5) ** 2 + (v - 0.5) ** 2) / 0.5)
        return mix(base, ink, vignette)

    glows = (
        (60, 40, 90, (10, 6, 20)),
        (340, 240, 100, (4, 14, 24)),
    )
    return render(PICTURE_SIZE, 2202, colour_at, glows, 50, 1.1)


def jpeg_bytes(image):
    buffer = io.BytesIO()
    # Baseline with optimised Huffman tables is still SOF0; no EXIF, no progressive scans.
    image.save(buffer, "JPEG", quality=JPEG_QUALITY, optimize=True, progressive=False)
    return buffer.getvalue()


def icon_pixels():
    """The 32 px icon as palette indices, crisp (no smoothing), and its opacity mask."""
    indexed = Image.new("P", (32, 32), BLACK)
    indexed.putpalette([c for rgb in PALETTE for c in rgb])
    draw = ImageDraw.Draw(indexed)
    for x0, y0, x1, y1, radius, colour in ICON_SHAPES:
        draw.rounded_rectangle((x0, y0, x1 - 1, y1 - 1), radius=int(radius), fill=colour)
    # The outline is the first and largest shape: everything outside it is transparent.
    x0, y0, x1, y1, radius, _ = ICON_SHAPES[0]
    mask = Image.new("1", (32, 32), 0)
    ImageDraw.Draw(mask).rounded_rectangle((x0, y0, x1 - 1, y1 - 1), radius=int(radius), fill=1)
    return indexed, mask


def icon_png(size):
    """The icon at size px: at 32 exactly the icon file's pixels, larger drawn anew from the
    same shapes, four times oversampled and averaged down so edges are smooth, not blocky."""
    if size == 32:
        indexed, mask = icon_pixels()
        image = indexed.convert("RGBA")
        image.putalpha(mask.convert("L"))
        return image
    over = 4
    scale = size * over / 32
    image = Image.new("RGBA", (size * over, size * over), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    for x0, y0, x1, y1, radius, colour in ICON_SHAPES:
        box = (round(x0 * scale), round(y0 * scale), round(x1 * scale) - 1, round(y1 * scale) - 1)
        draw.rounded_rectangle(box, radius=round(radius * scale), fill=PALETTE[colour] + (255,))
    return image.reduce(over)


def png_bytes(image):
    buffer = io.BytesIO()
    image.save(buffer, "PNG", optimize=True)
    return buffer.getvalue()


def ico_bytes():
    """One 32 x 32, 4-bit BMP-in-ICO with an AND mask: 766 bytes. Pillow writes only PNG or 32-bit icons."""
    indexed, mask = icon_pixels()
    pixels, opaque = indexed.load(), mask.load()
    width = height = 32
    xor_rows, and_rows = [], []
    for y in reversed(range(height)):  # BMP rows run bottom-up
        # A transparent pixel is black in the colour bitmap and set in the AND mask.
        indices = [pixels[x, y] if opaque[x, y] else BLACK for x in range(width)]
        xor_rows.append(bytes((indices[x] << 4) | indices[x + 1] for x in range(0, width, 2)))
        bits = 0
        for x in range(width):
            bits = (bits << 1) | (0 if opaque[x, y] else 1)
        and_rows.append(bits.to_bytes(width // 8, "big"))
    xor_data, and_data = b"".join(xor_rows), b"".join(and_rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 4, 0,
                       len(xor_data) + len(and_data), 0, 0, len(PALETTE), 0)
    image = info + palette + xor_data + and_data
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, len(PALETTE), 0, 1, 4, len(image), 6 + 16)
    return header + entry + image


def assets():
    """Every generated file, by its path under assets/."""
    files = {
        "main-background.jpg": jpeg_bytes(main_background()),
        "about-background.jpg": jpeg_bytes(about_background()),
        "calculator.ico": ico_bytes(),
    }
    for size in ICON_SIZES:
        files[f"icons/hicolor/{size}x{size}/apps/{APP_ID}.png"] = png_bytes(icon_png(size))
    return files


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=root / "assets",
                        help="folder to write into (default: the repository's assets/)")
    args = parser.parse_args()
    for name, data in assets().items():
        path = args.out / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"{path}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
