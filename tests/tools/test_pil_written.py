"""GIFs written by Pillow's own encoder (palette images of several sizes and colour counts,
interlaced or not, with and without transparency) read through our decoder give Pillow's
pixels, and `tallix-digits copy` writes them out again unchanged."""

import random
import unittest

import interop

# (width, height, colours)
IMAGES = [(1, 1, 2), (5, 3, 2), (9, 17, 3), (64, 10, 4), (16, 16, 8), (33, 40, 16),
          (23, 101, 32), (120, 90, 100), (300, 200, 256), (257, 3, 256)]


def make_pixels(width, height, colors, rng):
    """Noise in the top half, runs below: short and long LZW strings."""
    pixels = []
    for y in range(height):
        if y < height // 2:
            pixels.extend(rng.randrange(colors) for _ in range(width))
        else:
            row = []
            while len(row) < width:
                row.extend([rng.randrange(colors)] * rng.randint(1, 30))
            pixels.extend(row[:width])
    return pixels


class PillowWrittenTest(interop.TempDirTest):
    def setUp(self):
        super().setUp()
        self.digits = interop.program("TALLIX_DIGITS")
        self.dump = interop.program("GIF_DUMP")

    def write_with_pillow(self, path, width, height, colors, interlace, transparency, seed):
        from PIL import Image
        rng = random.Random(seed)
        im = Image.new("P", (width, height))
        palette = []
        for _ in range(colors):
            palette.extend(rng.randrange(256) for _ in range(3))
        im.putpalette(palette)
        im.putdata(make_pixels(width, height, colors, rng))
        options = {"interlace": interlace, "optimize": False}
        if transparency is not None:
            options["transparency"] = transparency
        im.save(path, "GIF", **options)

    def test_pillow_files_read_and_copy(self):
        seed = 0
        interlaced_files = 0
        for width, height, colors in IMAGES:
            for interlace in (False, True):
                seed += 1
                transparency = seed % colors if seed % 3 == 0 else None
                with self.subTest(size=(width, height), colors=colors, interlace=interlace,
                                  transparency=transparency):
                    interlaced_files += self.check(width, height, colors, interlace,
                                                   transparency, seed)
        # Pillow interlaces only images at least 16 pixels each way.
        self.assertGreaterEqual(interlaced_files, 5)

    def check(self, width, height, colors, interlace, transparency, seed):
        source, copy, txt = self.path("in.gif"), self.path("out.gif"), self.path("in.txt")
        self.write_with_pillow(source, width, height, colors, interlace, transparency, seed)
        size, pixels, palette, transparent = interop.pil_decode(source)
        with open(source, "rb") as f:
            interlaced = bool(interop.walk_gif(f.read())["image_flags"] & 0x40)
        if not interlace:
            self.assertFalse(interlaced)

        # Our decoder on Pillow's file.
        interop.run([self.dump, "read", source, txt])
        read = interop.parse_dump(txt)
        self.assertEqual(read["size"], list(size))
        self.assertEqual(read["pixels"], pixels)
        self.assertEqual(read["interlaced"], int(interlaced))
        self.assertEqual(read["transparent"], -1 if transparent is None else transparent)
        for index in set(pixels):
            self.assertEqual(read["palette"][index], palette[index], f"slot {index}")

        # Our decoder and encoder through the tool; Pillow decodes the copy.
        interop.run([self.digits, "copy", source, copy])
        copy_size, copy_pixels, copy_palette, copy_transparent = interop.pil_decode(copy)
        self.assertEqual(copy_size, size)
        self.assertEqual(copy_pixels, pixels)
        self.assertEqual(copy_transparent, transparent)
        for index in set(pixels):
            self.assertEqual(copy_palette[index], palette[index], f"slot {index}")
        with open(copy, "rb") as f:
            self.assertEqual(bool(interop.walk_gif(f.read())["image_flags"] & 0x40), interlaced)
        return interlaced


if __name__ == "__main__":
    unittest.main()
