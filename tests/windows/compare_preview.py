"""Compares the frames of the preview examples drawn on Windows (GDI+) with those
drawn on Linux (cairo), block by block, and writes them side by side.

Method: both frames are read as premultiplied RGBA, blurred over 3 x 3 pixels
(so that a line one engine anti-aliases across two rows and the other draws
on one reads alike; Wine's GDI+ does not anti-alias shapes). Each is cut into
cells of CELL pixels; a cell's colours are counted in bins (BIN levels per
channel), a bin standing for the mean colour of its pixels. A block is
BLOCK_CELLS x BLOCK_CELLS cells (16 pixels); its elements are its "pure"
colours: bins of at least MIN_PIXELS pixels that are not a blend of two other
such bins of the block (the edge pixels of anti-aliased text and lines are
such blends). Every pure colour of a Linux block must be found, within
COLOUR_TOLERANCE on every channel, in at least NEEDED_SHARE as many pixels
(and at least 2) in the Windows block grown by MARGIN_CELLS cells (4 pixels)
on each side; and the other way round, so an element drawn in the wrong place
fails as well as a missing one. Glyph shapes and positions may differ by a few
pixels; panels, traces and texts may not be missing, moved or of another
colour.

Usage: compare_preview.py LINUX_DIR WINDOWS_DIR SIDE_BY_SIDE_DIR EXAMPLE.json...
Exits 1 when a frame is missing, differs in size or has a block that fails.
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFilter

BLUR = 1
CELL = 4
BLOCK_CELLS = 4
MARGIN_CELLS = 1
NEEDED_SHARE = 0.5
BIN = 8
# Fewer pixels of a colour are noise: GDI+ does not kern, so near the end of a
# long line a glyph can stand a few pixels from where pango put it.
MIN_PIXELS = 8
COLOUR_TOLERANCE = 40
BLEND_TOLERANCE = 14
SHOWN_FAILURES = 12


def premultiplied(path):
    image = Image.open(path).convert("RGBA")
    data = image.convert("RGBa").filter(ImageFilter.BoxBlur(BLUR)).tobytes()
    return image, [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


def cell_bins(pixels, width, height):
    """For every cell, {bin: [count, sum r, sum g, sum b, sum a]}."""
    columns, rows = (width + CELL - 1) // CELL, (height + CELL - 1) // CELL
    cells = [[{} for _ in range(columns)] for _ in range(rows)]
    for y in range(height):
        row = cells[y // CELL]
        for x in range(width):
            p = pixels[y * width + x]
            key = (p[0] // BIN, p[1] // BIN, p[2] // BIN, p[3] // BIN)
            bins = row[x // CELL]
            entry = bins.get(key)
            if entry is None:
                bins[key] = [1, p[0], p[1], p[2], p[3]]
            else:
                entry[0] += 1
                entry[1] += p[0]
                entry[2] += p[1]
                entry[3] += p[2]
                entry[4] += p[3]
    return cells


def merged(cells, first_row, first_column, count):
    """The bins of count x count cells from (first_row, first_column), clipped to the frame."""
    total = {}
    for row in range(max(0, first_row), min(len(cells), first_row + count)):
        for column in range(max(0, first_column), min(len(cells[0]), first_column + count)):
            for key, entry in cells[row][column].items():
                kept = total.get(key)
                if kept is None:
                    total[key] = list(entry)
                else:
                    for i in range(5):
                        kept[i] += entry[i]
    return total


def colours(bins, least):
    """(mean colour, count) of the bins holding at least `least` pixels."""
    return [(tuple(entry[i] / entry[0] for i in range(1, 5)), entry[0])
            for entry in bins.values() if entry[0] >= least]


def is_blend(colour, ends):
    """Whether colour lies between two other colours on the line joining them."""
    for i, first in enumerate(ends):
        for second in ends[i + 1:]:
            if first == colour or second == colour:
                continue
            span = [second[c] - first[c] for c in range(4)]
            length2 = sum(s * s for s in span)
            if length2 == 0:
                continue
            t = sum((colour[c] - first[c]) * span[c] for c in range(4)) / length2
            if 0 < t < 1 and all(abs(first[c] + t * span[c] - colour[c]) <= BLEND_TOLERANCE for c in range(4)):
                return True
    return False


def near(colour, bins):
    return sum(entry[0] for entry in bins.values()
               if all(abs(entry[i + 1] / entry[0] - colour[i]) <= COLOUR_TOLERANCE for i in range(4)))


def missing_elements(cells_from, cells_in, row, column):
    """Pure colours of the block at cell (row, column) of one frame not found around it in the other."""
    block = colours(merged(cells_from, row, column, BLOCK_CELLS), MIN_PIXELS)
    ends = [colour for colour, _ in block]
    around = merged(cells_in, row - MARGIN_CELLS, column - MARGIN_CELLS, BLOCK_CELLS + 2 * MARGIN_CELLS)
    missing = []
    for colour, count in block:
        if is_blend(colour, ends):
            continue
        if near(colour, around) < max(2, count * NEEDED_SHARE):
            missing.append((colour, count))
    return missing


def hex_of(colour):
    r, g, b, a = (round(c) for c in colour)
    return "premultiplied #%02x%02x%02x alpha %d" % (r, g, b, a)


def compare(linux_path, windows_path):
    """The failing blocks as (x, y, text); a one-element list when the frames cannot be compared."""
    linux_image, linux = premultiplied(linux_path)
    windows_image, windows = premultiplied(windows_path)
    if linux_image.size != windows_image.size:
        return [(0, 0, "sizes differ: Linux %dx%d, Windows %dx%d" % (linux_image.size + windows_image.size))]
    width, height = linux_image.size
    linux_cells = cell_bins(linux, width, height)
    windows_cells = cell_bins(windows, width, height)
    failures = []
    for row in range(0, len(linux_cells), BLOCK_CELLS):
        for column in range(0, len(linux_cells[0]), BLOCK_CELLS):
            x, y = column * CELL, row * CELL
            for colour, count in missing_elements(linux_cells, windows_cells, row, column):
                failures.append((x, y, "%d px of %s on Linux, not on Windows" % (count, hex_of(colour))))
            for colour, count in missing_elements(windows_cells, linux_cells, row, column):
                failures.append((x, y, "%d px of %s on Windows, not on Linux" % (count, hex_of(colour))))
    return failures


def side_by_side(linux_path, windows_path, failures, out_path):
    """Linux | Windows over a dark backdrop, failing blocks outlined in magenta on both."""
    halves = []
    for path in (linux_path, windows_path):
        image = Image.open(path).convert("RGBA")
        backdrop = Image.new("RGBA", image.size, (40, 40, 40, 255))
        halves.append(Image.alpha_composite(backdrop, image))
    gap = 8
    width = halves[0].width + gap + halves[1].width
    out = Image.new("RGBA", (width, max(h.height for h in halves)), (255, 255, 255, 255))
    out.paste(halves[0], (0, 0))
    out.paste(halves[1], (halves[0].width + gap, 0))
    draw = ImageDraw.Draw(out)
    for x, y, _ in failures:
        for offset in (0, halves[0].width + gap):
            size = BLOCK_CELLS * CELL
            draw.rectangle((offset + x, y, offset + x + size - 1, y + size - 1), outline=(255, 0, 255, 255))
    out.save(out_path)


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    linux_dir, windows_dir, out_dir = argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    failed = False
    for example in argv[4:]:
        name = os.path.splitext(os.path.basename(example))[0] + ".png"
        linux_path, windows_path = os.path.join(linux_dir, name), os.path.join(windows_dir, name)
        missing = [path for path in (linux_path, windows_path) if not os.path.isfile(path)]
        if missing:
            print("%s: no frame at %s" % (name, ", ".join(missing)))
            failed = True
            continue
        failures = compare(linux_path, windows_path)
        out_path = os.path.join(out_dir, name)
        side_by_side(linux_path, windows_path, failures, out_path)
        blocks = len({(x, y) for x, y, _ in failures})
        print("%s: %s (%s)" % (name, "%d blocks differ" % blocks if failures else "matches", out_path))
        for x, y, text in failures[:SHOWN_FAILURES]:
            print("  block at x %d, y %d: %s" % (x, y, text))
        failed = failed or bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
