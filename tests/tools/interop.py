"""Shared helpers of the interoperability tests: the programs under test, our plain-text
pixel dumps, a walk over the blocks of a GIF file, and decoding with Pillow.

The paths of the programs come from the environment (CTest sets them):
TALLIX_DIGITS is build/tallix-digits, GIF_DUMP the test helper gif_dump.
"""

import os
import subprocess
import tempfile
import unittest


def program(name):
    path = os.environ.get(name)
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest(f"{name} is not set to an executable")
    return path


def run(args, check=True):
    """Runs a program and returns the CompletedProcess (text output)."""
    result = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} exited {result.returncode}: {result.stderr}")
    return result


class TempDirTest(unittest.TestCase):
    """A test case with a fresh temporary directory in self.dir."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tallix-interop-")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


def parse_dump(path):
    """Reads a gif_dump dump into a dict: size (w, h), colors, transparent, interlaced,
    cells, left, width (lists of 14), palette (list of (r, g, b)), pixels (flat list)."""
    with open(path) as f:
        lines = f.read().split("\n")
    dump = {}
    i = 0
    while lines[i] != "palette":
        key, *values = lines[i].split()
        numbers = [int(v) for v in values]
        dump[key] = numbers if key in ("size", "left", "width") else numbers[0]
        i += 1
    i += 1
    dump["palette"] = [tuple(int(v) for v in lines[i + k].split())
                       for k in range(dump["colors"])]
    i += dump["colors"]
    assert lines[i] == "pixels", lines[i]
    width, height = dump["size"]
    pixels = []
    for row in lines[i + 1:i + 1 + height]:
        values = [int(v) for v in row.split()]
        assert len(values) == width
        pixels.extend(values)
    dump["pixels"] = pixels
    return dump


def parse_info(text):
    """Reads the key: value lines of `tallix-digits info` into a dict of integer lists."""
    info = {}
    for line in text.splitlines():
        key, _, value = line.partition(": ")
        info[key] = [int(v) for v in value.split(" ")]
    return info


def _sub_blocks(data, pos):
    """Returns (list of sub-block payloads, position after the terminator)."""
    blocks = []
    while True:
        n = data[pos]
        pos += 1
        if n == 0:
            return blocks, pos
        blocks.append(data[pos:pos + n])
        pos += n


def walk_gif(data):
    """Walks the blocks of a single-image GIF without decoding the pixels. Returns a dict:
    version, screen_flags, table_size, transparent (index or None), apps (list of
    (identifier, auth code, list of data sub-blocks)), image_flags, min_code_size,
    lzw (the concatenated image data), sub_block_sizes, trailer (bool)."""
    assert data[:3] == b"GIF", data[:6]
    info = {"version": data[:6].decode("ascii"), "screen_flags": data[10],
            "transparent": None, "apps": [], "comments": []}
    pos = 13
    if data[10] & 0x80:
        info["table_size"] = 2 << (data[10] & 7)
        pos += 3 * info["table_size"]
    while True:
        byte = data[pos]
        pos += 1
        if byte == 0x3B:
            info["trailer"] = True
            return info
        if byte == 0x21:
            label = data[pos]
            blocks, pos = _sub_blocks(data, pos + 1)
            if label == 0xF9 and blocks[0][0] & 1:
                info["transparent"] = blocks[0][3]
            elif label == 0xFF:
                info["apps"].append((blocks[0][:8], blocks[0][8:11], blocks[1:]))
            elif label == 0xFE:
                info["comments"].append(b"".join(blocks))
        elif byte == 0x2C:
            info["image_size"] = (data[pos + 4] | data[pos + 5] << 8,
                                  data[pos + 6] | data[pos + 7] << 8)
            info["image_flags"] = data[pos + 8]
            pos += 9
            if info["image_flags"] & 0x80:
                pos += 3 * (2 << (info["image_flags"] & 7))
            info["min_code_size"] = data[pos]
            blocks, pos = _sub_blocks(data, pos + 1)
            info["sub_block_sizes"] = [len(b) for b in blocks]
            info["lzw"] = b"".join(blocks)
        else:
            raise AssertionError(f"unexpected byte {byte:#x} at {pos - 1}")


def count_lzw_codes(lzw, min_code_size):
    """Reads the LZW code stream only as far as code widths go (no strings are built) and
    returns (codes read, clear codes read after the first code, end code seen). The width
    grows when the next table entry needs another bit, up to 12 bits."""
    clear = 1 << min_code_size
    end = clear + 1
    width = min_code_size + 1
    next_code = clear + 2
    bit = 0
    total_bits = len(lzw) * 8
    codes = 0
    clears = 0
    previous = None
    while bit + width <= total_bits:
        value = 0
        for j in range(width):
            b = bit + j
            value |= ((lzw[b >> 3] >> (b & 7)) & 1) << j
        bit += width
        codes += 1
        if value == clear:
            if codes > 1:
                clears += 1
            width = min_code_size + 1
            next_code = clear + 2
            previous = None
            continue
        if value == end:
            return codes, clears, True
        if previous is not None and next_code < 4096:
            next_code += 1
            if next_code == (1 << width) and width < 12:
                width += 1
        previous = value
    return codes, clears, False


def pil_decode(path):
    """Decodes a GIF with Pillow. Returns (size, pixel indexes, palette as a list of
    (r, g, b) indexed by pixel value, transparent index or None)."""
    from PIL import Image
    with Image.open(path) as im:
        im.load()
        if im.mode == "L":  # Pillow's choice for a grey ramp palette: value = index
            palette = [(v, v, v) for v in range(256)]
        else:
            assert im.mode == "P", im.mode
            flat = im.getpalette()
            palette = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
        return im.size, list(im.getdata()), palette, im.info.get("transparency")
