"""Every built-in digit design, as written by `tallix-digits make`, decodes in Pillow to
exactly the pixels and palette colours of the picture our library drew, and carries the
transparency and cell widths that `tallix-digits info` reports."""

import unittest

import interop


class DesignTest(interop.TempDirTest):
    def setUp(self):
        super().setUp()
        self.digits = interop.program("TALLIX_DIGITS")
        self.dump = interop.program("GIF_DUMP")
        listed = interop.run([self.digits, "make", "--list"]).stdout.split("\n")
        self.designs = [name for name in listed if name]

    def test_the_promised_designs_exist(self):
        for name in ("odometer", "led", "plain"):
            self.assertIn(name, self.designs)

    def test_each_design_decodes_in_pillow_as_drawn(self):
        for name in self.designs:
            with self.subTest(design=name):
                self.check_design(name)

    def check_design(self, name):
        gif = self.path(name + ".gif")
        interop.run([self.digits, "make", name, gif])
        interop.run([self.dump, "design", name, self.path(name + ".txt")])
        drawn = interop.parse_dump(self.path(name + ".txt"))

        size, pixels, palette, transparent = interop.pil_decode(gif)
        self.assertEqual(list(size), drawn["size"])
        self.assertEqual(pixels, drawn["pixels"])
        for index in set(pixels):
            self.assertEqual(palette[index], drawn["palette"][index], f"slot {index}")
        expected_transparent = drawn["transparent"] if drawn["transparent"] >= 0 else None
        self.assertEqual(transparent, expected_transparent)

        self.check_looks(name, drawn)
        self.check_extension(gif, drawn)
        self.check_info(gif, drawn)

    def check_looks(self, name, drawn):
        width, height = drawn["size"]
        self.assertGreaterEqual(height, 12)
        self.assertLessEqual(height, 40)
        self.assertLessEqual(drawn["colors"], 16)
        # Every cell has ink in it: pixels that are not transparent or, on an opaque
        # background, colours that the cell's first inner column (left of the glyph) lacks.
        for cell in range(14):
            left, w = drawn["left"][cell], drawn["width"][cell]
            cell_pixels = {drawn["pixels"][y * width + x]
                           for y in range(height) for x in range(left + 1, left + w - 1)}
            if drawn["transparent"] >= 0:
                background = {drawn["transparent"]}
            else:
                background = {drawn["pixels"][y * width + left + 1] for y in range(height)}
            self.assertTrue(cell_pixels - background, f"{name} cell {cell} is empty")

    def check_extension(self, gif, drawn):
        """The file itself (walked here, independently of our reader) carries one width
        extension of 29 bytes in one sub-block giving 14 cells of the drawn widths."""
        with open(gif, "rb") as f:
            walked = interop.walk_gif(f.read())
        self.assertEqual(walked["version"], "GIF89a")
        self.assertEqual(len(walked["apps"]), 1)
        identifier, auth, blocks = walked["apps"][0]
        self.assertEqual(len(identifier), 8)
        self.assertEqual(len(auth), 3)
        self.assertEqual([len(b) for b in blocks], [29])
        data = blocks[0]
        self.assertEqual(data[0], 14)
        widths = [data[1 + 2 * i] | data[2 + 2 * i] << 8 for i in range(14)]
        self.assertEqual(widths, drawn["width"])
        self.assertEqual(sum(widths), drawn["size"][0])
        self.assertGreater(len(set(widths)), 1, "the colon cell is narrower")

    def check_info(self, gif, drawn):
        info = interop.parse_info(interop.run([self.digits, "info", gif]).stdout)
        self.assertEqual(info["size"], drawn["size"])
        self.assertEqual(info["transparent"], [drawn["transparent"]])
        self.assertEqual(info["interlaced"], [0])
        self.assertEqual(info["cells"], [14])
        self.assertEqual(info["width"], drawn["width"])
        running = [sum(drawn["width"][:i]) for i in range(14)]
        self.assertEqual(info["left"], running)
        # Our reader keeps the palette up to the highest slot that a pixel uses.
        self.assertEqual(info["colors"], [max(drawn["pixels"]) + 1])


if __name__ == "__main__":
    unittest.main()
