"""Every built-in digit design, as written by `tallix-digits make`, decodes in Pillow to
exactly the pixels and palette colours of the picture our library drew, carries the
transparency and cell widths that `tallix-digits info` reports, and reads on the kind of
page that `make --list` says it is made for."""

import unittest

import interop


# The pages the contrast is measured on: a white page, a near-black one.
PAGE_COLORS = {"light": (255, 255, 255), "dark": (24, 24, 28)}


def luminance(rgb):
    """Relative luminance of an sRGB colour (0 black .. 1 white)."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """The contrast ratio of two colours, 1 .. 21."""
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


class DesignTest(interop.TempDirTest):
    def setUp(self):
        super().setUp()
        self.digits = interop.program("TALLIX_DIGITS")
        self.dump = interop.program("GIF_DUMP")
        listed = interop.run([self.digits, "make", "--list"]).stdout.splitlines()
        self.pages = {line.split()[0]: line.split()[2] for line in listed}
        self.designs = list(self.pages)

    def test_the_promised_designs_exist(self):
        for name in ("odometer-s", "odometer", "odometer-l", "led", "lcd", "plain", "flip",
                     "matrix", "pixel", "outline", "smooth", "smooth-dark", "boxed"):
            self.assertIn(name, self.designs)
        self.assertGreaterEqual(len(self.designs), 16)
        self.assertEqual(set(self.pages.values()), {"light", "dark"})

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
        self.check_contrast(name, drawn)
        self.check_extension(gif, drawn)
        self.check_info(gif, drawn)

    def check_looks(self, name, drawn):
        width, height = drawn["size"]
        self.assertGreaterEqual(height, 12)
        self.assertLessEqual(height, 48)
        self.assertLessEqual(drawn["colors"], 32)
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

    def check_contrast(self, name, drawn):
        """Laid on a page of its kind, each digit cell's ink stands out from its ground.
        The ground is the cell's commonest colour together with the colours close to it
        (contrast ratio below 1.5: the other half of a card, the page around it); the ink
        is, of the other colours that cover a fair part of the cell, the one of the
        highest contrast. That contrast must be at least 3 (large text, as the
        accessibility guidelines count it)."""
        page = PAGE_COLORS[self.pages[name]]
        width, height = drawn["size"]
        for cell in range(10):
            left, w = drawn["left"][cell], drawn["width"][cell]
            colors = [page if i == drawn["transparent"] else drawn["palette"][i]
                      for i in (drawn["pixels"][y * width + x]
                                for y in range(height) for x in range(left, left + w))]
            ground = max(set(colors), key=colors.count)
            rest = [c for c in colors if contrast(c, ground) >= 1.5]
            self.assertTrue(rest, f"{name} cell {cell} has no ink that stands out")
            most = max(rest.count(c) for c in set(rest))
            ink = max((c for c in set(rest) if 4 * rest.count(c) >= most),
                      key=lambda c: contrast(c, ground))
            self.assertGreaterEqual(contrast(ground, ink), 3.0, f"{name} cell {cell}")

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
