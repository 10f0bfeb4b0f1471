"""Images made with our library and written by our encoder, for every colour depth from 1
to 8 bits, interlaced or not, with or without a transparent colour, decode in Pillow to
exactly the pixels and colours we drew; the large ones fill the LZW code table."""

import itertools
import unittest

import interop

# Sizes for every combination: a single pixel, a few rows (the interlace passes skip
# ahead), and an odd-sized medium image.
SMALL_SIZES = [(1, 1), (7, 3), (5, 10), (97, 61)]
# Large enough that even 1-bit noise fills the 4096-entry code table more than once.
LARGE_SIZE = (320, 300)


class GeneratedImageTest(interop.TempDirTest):
    def setUp(self):
        super().setUp()
        self.dump = interop.program("GIF_DUMP")

    def make(self, bits, interlaced, transparent, size, seed):
        name = f"g{bits}{interlaced}{transparent}_{size[0]}x{size[1]}_{seed}"
        gif, txt = self.path(name + ".gif"), self.path(name + ".txt")
        interop.run([self.dump, "gen", str(bits), str(interlaced), str(transparent),
                     str(size[0]), str(size[1]), str(seed), gif, txt])
        with open(gif, "rb") as f:
            return gif, f.read(), interop.parse_dump(txt)

    def check(self, bits, interlaced, transparent, size, seed):
        gif, data, drawn = self.make(bits, interlaced, transparent, size, seed)
        self.assertEqual(drawn["colors"], 1 << bits)

        got_size, pixels, palette, got_transparent = interop.pil_decode(gif)
        self.assertEqual(list(got_size), list(size))
        self.assertEqual(pixels, drawn["pixels"])
        for index in set(pixels):
            self.assertEqual(palette[index], drawn["palette"][index], f"slot {index}")
        self.assertEqual(got_transparent, drawn["transparent"] if transparent else None)

        walked = interop.walk_gif(data)
        self.assertEqual(walked["version"], "GIF89a" if transparent else "GIF87a")
        self.assertEqual(walked["table_size"], 1 << bits)
        self.assertEqual(walked["image_flags"], 0x40 if interlaced else 0)
        self.assertEqual(walked["min_code_size"], max(2, bits))
        self.assertTrue(walked["trailer"])
        sizes = walked["sub_block_sizes"]
        self.assertTrue(all(n == 254 for n in sizes[:-1]), "sub-blocks of 254 bytes")
        return walked

    def test_every_depth_interlace_and_transparency(self):
        for bits, interlaced, transparent in itertools.product(range(1, 9), (0, 1), (0, 1)):
            for seed, size in enumerate(SMALL_SIZES):
                with self.subTest(bits=bits, interlaced=interlaced, transparent=transparent,
                                  size=size):
                    self.check(bits, interlaced, transparent, size, seed + 10 * bits)

    def test_large_images_fill_the_code_table(self):
        for bits, interlaced in itertools.product(range(1, 9), (0, 1)):
            with self.subTest(bits=bits, interlaced=interlaced):
                walked = self.check(bits, interlaced, bits % 2, LARGE_SIZE, 100 + bits)
                codes, clears, ended = interop.count_lzw_codes(walked["lzw"],
                                                               walked["min_code_size"])
                self.assertTrue(ended, "the code stream ends with the end code")
                self.assertGreater(clears, 0, "the code table filled and was cleared")

    def test_our_reader_reads_our_writer(self):
        for bits, interlaced in ((1, 0), (4, 1), (8, 0), (8, 1)):
            with self.subTest(bits=bits, interlaced=interlaced):
                gif, _, drawn = self.make(bits, interlaced, 1, LARGE_SIZE, 7)
                txt = self.path("read.txt")
                interop.run([self.dump, "read", gif, txt])
                read = interop.parse_dump(txt)
                self.assertEqual(read["pixels"], drawn["pixels"])
                self.assertEqual(read["transparent"], drawn["transparent"])
                self.assertEqual(read["interlaced"], interlaced)
                used = max(drawn["pixels"]) + 1
                self.assertEqual(read["colors"], used)
                self.assertEqual(read["palette"], drawn["palette"][:used])


if __name__ == "__main__":
    unittest.main()
