"""Looking at a source's frames: where the tiles, the status strip and the graph
are, which colours they hold, and what their text says (tesseract OCR).

Geometry follows the frame layout of the module: 960 wide, three tiles of
306.67 pixels from x 10 with the value text from y 43, the status strip under the
tiles, the graph panel as the last 266 rows when shown. Colours are RGB tuples;
frames are PIL RGBA images as ObsSession.screenshot returns them.
"""

import concurrent.futures
import difflib
import hashlib
import io
import os
import shutil
import subprocess
import time
import unicodedata

from PIL import Image, ImageOps

from .waiting import wait_until
from .ws_client import ObsRequestError

FRAME_WIDTH = 960
TILE_HEIGHT = 108              # fonts up to 55 px, no set-point line
SETPOINT_LINE = 26
GRAPH_HEIGHT = 266             # panel, labels and margins under graph_top

ACCENTS = ((237, 119, 123), (116, 216, 155), (110, 184, 255))   # default voltage, current, power
STALE_VALUE = (153, 166, 180)  # value dashes of a reading that is not fresh

VOLTAGE, CURRENT, POWER = range(3)


def host_colour(rgb, alpha=255):
    """The settings' integer (0xAABBGGRR) for an RGB tuple."""
    red, green, blue = rgb
    return (alpha << 24) | (blue << 16) | (green << 8) | red


def tile_box(channel, tiles=3, tile_height=TILE_HEIGHT):
    """The whole panel of the channel-th shown tile: (left, top, right, bottom)."""
    width = (940 - (tiles - 1) * 10) / tiles
    left = (width + 10) * channel + 10
    return (round(left), 8, round(left + width), 8 + tile_height)


def value_box(channel, tiles=3, font_size=40):
    """Where the tile's value text is drawn (for the default value fonts)."""
    left, _, right, _ = tile_box(channel, tiles)
    return (left + 14, 43, right - 14, 43 + max(font_size, 24) + 12)


def tiles_region(tiles_height=TILE_HEIGHT):
    return (0, 0, FRAME_WIDTH, 8 + tiles_height)


def status_box(tile_height=TILE_HEIGHT):
    """The status text of the strip (without its dot and the brand)."""
    return (26, tile_height + 12, 26 + 820, tile_height + 36)


def plot_box(image):
    """The plot rectangle inside the graph panel (the graph being the last 266 rows)."""
    graph_top = image.height - GRAPH_HEIGHT
    return (75, graph_top + 30, 885, graph_top + 219)


def _near(pixel, rgb, tolerance):
    return pixel[3] == 255 and all(abs(pixel[i] - rgb[i]) <= tolerance for i in range(3))


def count_colour(image, box, rgb, tolerance=0):
    """Opaque pixels of that colour (each channel within tolerance) inside box."""
    return sum(1 for pixel in image.crop(box).getdata() if _near(pixel, rgb, tolerance))


def colour_columns(image, box, colours, tolerance=6):
    """x offsets (from the box's left) of the columns holding a pixel of one of the colours."""
    crop = image.crop(box)
    pixels = crop.load()
    return [x for x in range(crop.width)
            if any(_near(pixels[x, y], rgb, tolerance) for y in range(crop.height) for rgb in colours)]


def trace_extent(image, colours, tolerance=6):
    """How much of the plot's width the traces in these colours cover, 0 to 1 (0: no trace)."""
    box = plot_box(image)
    columns = colour_columns(image, box, colours, tolerance)
    if not columns:
        return 0.0
    return (max(columns) - min(columns) + 1) / (box[2] - box[0])


def shows_value_colours(image, colours, tiles=3, minimum=200):
    """Each tile's value text is drawn in its colour (None: that tile is not looked at)."""
    return all(count_colour(image, value_box(channel, tiles), rgb) >= minimum
               for channel, rgb in enumerate(colours) if rgb is not None)


def shows_stale_values(image, tiles=3, accents=ACCENTS, minimum=200):
    """Every value is the grey dash, and no value box holds its accent any more."""
    return all(count_colour(image, value_box(channel, tiles), STALE_VALUE) >= minimum
               and count_colour(image, value_box(channel, tiles), accents[channel]) == 0
               for channel in range(tiles))


# Text

def tesseract_available():
    return shutil.which("tesseract") is not None


def read_text(image, box, scale=4):
    """OCR of one line of light text on the module's dark panels (or on transparency)."""
    crop = image.crop(box)
    backdrop = Image.new("RGBA", crop.size, (16, 24, 32, 255))
    backdrop.alpha_composite(crop)
    grey = ImageOps.invert(backdrop.convert("L"))
    grey = grey.resize((grey.width * scale, grey.height * scale), Image.LANCZOS)
    # One thread: OpenMP's spinning threads only slow a shared two-core machine down.
    result = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "7"], input=_png_bytes(grey),
                            capture_output=True, check=True, timeout=60,
                            env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return result.stdout.decode("utf-8", errors="replace").strip()


def _png_bytes(image):
    buffer = io.BytesIO()
    image.save(buffer, format="PNG")
    return buffer.getvalue()


def _plain(text):
    """Lower case ASCII letters, digits and single blanks: what OCR of Polish text can be compared on."""
    text = text.lower().replace("ł", "l")
    text = "".join(c for c in unicodedata.normalize("NFKD", text) if not unicodedata.combining(c))
    text = "".join(c if c.isalnum() else " " for c in text)
    return " ".join(text.split())


def text_matches(ocr_text, phrase, threshold=0.8):
    """The phrase appears in the OCR text, allowing for a few misread letters."""
    haystack, needle = _plain(ocr_text), _plain(phrase)
    if needle in haystack:
        return True
    size = len(needle)
    best = 0.0
    for start in range(0, max(1, len(haystack) - size + 1)):
        window = haystack[start:start + size]
        best = max(best, difflib.SequenceMatcher(None, window, needle).ratio())
    return best >= threshold


class TextWatcher:
    """Reads one text box of a source's frames until a phrase shows up.

    Frames come often and mostly repeat, so OCR runs once per distinct crop;
    everything read is kept in .seen for the failure message.
    """

    def __init__(self, obs, source_name, box_of):
        self.obs = obs
        self.source_name = source_name
        self.box_of = box_of          # image -> box, since the layout may change with the frame
        self.seen = {}                # crop digest -> text
        self.last_image = None

    def read(self):
        image = self.obs.screenshot(self.source_name)
        self.last_image = image
        crop = image.crop(self.box_of(image))
        digest = hashlib.sha1(crop.tobytes() + repr(crop.size).encode()).hexdigest()
        if digest not in self.seen:
            self.seen[digest] = read_text(image, self.box_of(image))
        return self.seen[digest]

    def wait_for(self, *phrases, timeout=30.0):
        """Waits until the text matches one of the phrases; returns the text read."""
        def found():
            text = self.read()
            return text if any(text_matches(text, phrase) for phrase in phrases) else None

        try:
            return wait_until(found, timeout=timeout, interval=0.05,
                              message=f"{' or '.join(map(repr, phrases))} in {self.source_name!r}")
        except AssertionError as error:
            raise AssertionError(f"{error}; texts read: {sorted(set(self.seen.values()))}") from None


    def catch(self, *phrases, timeout=30.0):
        """Like wait_for, for a text that may be on screen for less time than one reading
        takes: every frame is looked at, and the distinct crops are read on the side."""
        reading = {}
        deadline = time.monotonic() + timeout
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as reader:
            while True:
                for digest, future in list(reading.items()):
                    if future.done():
                        text = self.seen[digest] = future.result()
                        del reading[digest]
                        if any(text_matches(text, phrase) for phrase in phrases):
                            return text
                if time.monotonic() >= deadline:
                    raise AssertionError(f"{' or '.join(map(repr, phrases))} in {self.source_name!r} not seen "
                                         f"within {timeout:.0f} s; texts read: {sorted(set(self.seen.values()))}")
                try:
                    image = self.obs.screenshot(self.source_name)
                except ObsRequestError:  # no frame yet (a new source, or not yet shown)
                    continue
                self.last_image = image
                box = self.box_of(image)
                crop = image.crop(box)
                digest = hashlib.sha1(crop.tobytes() + repr(crop.size).encode()).hexdigest()
                if digest in self.seen:
                    if any(text_matches(self.seen[digest], phrase) for phrase in phrases):
                        return self.seen[digest]
                elif digest not in reading:
                    reading[digest] = reader.submit(read_text, image, box)


def status_watcher(obs, source_name, tile_height=TILE_HEIGHT):
    return TextWatcher(obs, source_name, lambda image: status_box(tile_height))
