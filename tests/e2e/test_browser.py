"""The demo page and the design gallery in a real browser: headless Chromium loads
examples/demo.html and docs/designs.html against a server running the example
configuration and the example digit sets (every built-in design among them). Every image
must load with the size its style or design gives, a reload of the demo must count every
counter once more, and a screenshot of each page is written for the README.

Needs TALLIX_EXAMPLES (the examples folder), TALLIX_EXAMPLE_DIGITS (the digit sets the
build drew for the example), TALLIX_DOCS (the docs folder) and TALLIX_DIGITS; optionally
TALLIX_SCREENSHOT and TALLIX_GALLERY_SCREENSHOT (where to write the PNGs).
"""

import base64
import os
import re
import subprocess
import tempfile
import time
import unittest

import devtools
import tallix_e2e as e2e

DEMO_ORIGIN = "http://localhost:8081"
WIDTH = 1100

# Counters that the page counts once per load.
COUNTING = ["PAGE_DEFAULT", "PAGE_ODOMETER", "PAGE_LED", "PAGE_LCD", "PAGE_PLAIN",
            "PAGE_TURNED", "PAGE_HIDDEN", "PAGE_FLIP", "PAGE_BOXED", "PAGE_MATRIX", "PAGE_TINY"]
# Digit sets of the example whose cells the expected sizes are worked out from.
DEMO_DIGITS = ["DEFAULT", "ODOMETER", "LED", "LCD", "PLAIN", "FLIP", "BOXED", "MATRIX", "TINY",
               "NIXIE", "PIXEL"]


def expected_sizes(d):
    """Image path -> size (or a check function) for every image of the demo, worked out
    from the example styles and the digit sets' cells."""
    months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
    t = time.localtime()
    since = f"Since {months[t.tm_mon - 1]} {t.tm_mday:02d}, {t.tm_year}:"

    def random_size(size):  # 1 to 5 digits without padding, frame 2
        w, h = size
        return h == d["LCD"].height + 4 and (w - 4) % 14 == 0 and 1 <= (w - 4) // 14 <= 5

    return {
        "/PAGE_DEFAULT": d["DEFAULT"].size("0" * 6),
        "/PAGE_ODOMETER|STY=ODOMETER": d["ODOMETER"].size("0" * 6, frame=4),
        "/PAGE_LED|STY=LED": d["LED"].size("0" * 7, frame=6),
        "/PAGE_LCD|STY=LCD": d["LCD"].size("0" * 5, frame=3),
        "/PAGE_PLAIN|STY=PLAIN": d["PLAIN"].size("0" * 8),
        "/PAGE_TURNED|STY=TURNED": d["PLAIN"].size("0" * 5, frame=3, rotate=90),
        "/PAGE_HIDDEN|DONT=Y": (1, 1),
        "/PAGE_FLIP|STY=FLIP": d["FLIP"].size("0" * 6),
        "/PAGE_BOXED|STY=BOXED": d["BOXED"].size("0" * 7),
        "/PAGE_MATRIX|STY=MATRIX": d["MATRIX"].size("0" * 5),
        "/PAGE_TINY|STY=TINY": d["TINY"].size("0" * 6),
        "/|STY=NIXIE": d["NIXIE"].size("12:00P"),
        "/|STY=PIXELDATE": d["PIXEL"].size("2000-01-01"),
        "/PAGE_DEFAULT|INCR=N|DM=8|FW=6|FCOLOR=red": d["DEFAULT"].size("0" * 8, frame=6),
        "/PAGE_LED|STY=LED|INCR=N|NEG=Y": d["LED"].size("0" * 7, frame=6),
        "/PAGE_ODOMETER|STY=ODOMETER|INCR=N|ROT=180": d["ODOMETER"].size("0" * 6, frame=4),
        "/PAGE_PLAIN|STY=PLAIN|INCR=N|DN=LCD|DM=4": d["LCD"].size("0" * 4),
        "/|STY=CLOCK": d["LED"].size("12:00P", frame=4),
        "/|STY=CLOCK24": d["LCD"].size("12:00"),
        "/|STY=TODAY": d["PLAIN"].size("01-01-2000"),
        "/|MODE=DATE|DN=LCD|FMT=M-D-Y": d["LCD"].size("01-01-00"),
        "/|STY=SIGN|FMT=12:30-2045": d["LED"].size("12:30-2045"),
        "/|STY=DICE": random_size,
        "/PAGE_DEFAULT|STY=SINCE|HFMT=M-D-C": d["ODOMETER"].size("01-01-2000"),
        "/PAGE_DEFAULT|STY=HITS": (8 * len(since) + 10, 26),
        "/PAGE_DEFAULT|XYZ=1": e2e.message_size("Bad URL tag: [XYZ]"),
        "/|STY=NOPE": e2e.message_size("Style [NOPE] does not exist"),
    }


IMAGES_SCRIPT = """Array.from(document.images).map(i => ({
  src: i.getAttribute('src'), w: i.naturalWidth, h: i.naturalHeight,
  code: i.closest('tr').querySelector('code').textContent}))"""
LOADED_SCRIPT = ("window.tallixOldPage === undefined && document.readyState === 'complete' &&"
                 " Array.from(document.images).every(i => i.complete)")


def design_list():
    """The built-in designs as `tallix-digits make --list` gives them: (name, page kind)."""
    out = subprocess.run([e2e.program("TALLIX_DIGITS"), "make", "--list"], check=True,
                         capture_output=True, text=True, timeout=60).stdout
    return [(line.split()[0], line.split()[2]) for line in out.splitlines()]


@unittest.skipUnless(devtools.find_chromium(), "chromium is not installed")
class ExamplePageTest(unittest.TestCase):
    """A page of the sources, shown by Chromium with its images pointed at a server that
    runs the example configuration and digit sets."""

    def open_page(self, folder, name):
        """Starts the server and the browser; self.page is a copy of folder/name whose
        images come from this server (the addresses shown stay)."""
        examples = os.environ.get("TALLIX_EXAMPLES")
        digits = os.environ.get("TALLIX_EXAMPLE_DIGITS")
        if not examples or not digits or not folder:
            self.skipTest("TALLIX_EXAMPLES, TALLIX_EXAMPLE_DIGITS or TALLIX_DOCS is not set")
        with open(os.path.join(examples, "tallix.conf")) as f:
            conf = f.read()
        self.auth = (re.search(r"^LOGIN\s*=\s*(\S+)", conf, re.M)[1],
                     re.search(r"^PASSWORD\s*=\s*(\S+)", conf, re.M)[1])
        self.server = e2e.Server(parameters=conf, digit_dir=digits)
        self.addCleanup(self.server.cleanup)
        self.port = self.server.start().port
        with open(os.path.join(folder, name)) as f:
            page = f.read()
        page = page.replace(f'src="{DEMO_ORIGIN}/', f'src="http://127.0.0.1:{self.port}/')
        self.page = self.server.path(name)
        with open(self.page, "w") as f:
            f.write(page)
        self.browser = devtools.Browser(width=WIDTH)
        self.addCleanup(self.browser.close)

    def digit_set(self, name):
        return e2e.DigitSet(self.server.path("dig", name + ".GIF"))

    def load(self, reload=False):
        if reload:
            self.browser.evaluate("window.tallixOldPage = true")
            self.browser.call("Page.reload", ignoreCache=True)
        else:
            self.browser.call("Page.navigate", url="file://" + self.page)
        self.browser.wait_for(LOADED_SCRIPT)
        return self.browser.evaluate(IMAGES_SCRIPT)

    def screenshot(self, path):
        height = self.browser.evaluate("document.documentElement.scrollHeight")
        self.browser.call("Emulation.setDeviceMetricsOverride", width=WIDTH, height=height,
                          deviceScaleFactor=1, mobile=False)
        data = self.browser.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        with open(path, "rb") as f:
            self.assertEqual(e2e.decode_png_size(f.read()), (WIDTH, height))


class DemoPageTest(ExamplePageTest):
    def setUp(self):
        self.open_page(os.environ.get("TALLIX_EXAMPLES"), "demo.html")
        self.digits = {name: self.digit_set(name) for name in DEMO_DIGITS}

    def assert_images(self, images):
        expected = expected_sizes(self.digits)
        prefix = f"http://127.0.0.1:{self.port}"
        paths = []
        for image in images:
            self.assertTrue(image["src"].startswith(prefix), image["src"])
            path = image["src"][len(prefix):]
            paths.append(path)
            self.assertEqual(image["code"], DEMO_ORIGIN + path, "address shown beside it")
            size, want = (image["w"], image["h"]), expected.get(path)
            with self.subTest(path=path):
                if callable(want):
                    self.assertTrue(want(size), size)
                else:
                    self.assertEqual(size, want)
        self.assertEqual(sorted(paths), sorted(expected))

    def test_demo_page_loads_every_image_and_counts_on_reload(self):
        self.browser.call("Page.enable")
        self.assert_images(self.load())
        first = e2e.counters(self.port, auth=self.auth)
        self.assertEqual({name: first[name][0] for name in COUNTING},
                         {name: 1 for name in COUNTING})

        self.assert_images(self.load(reload=True))
        second = e2e.counters(self.port, auth=self.auth)
        self.assertEqual({name: second[name][0] for name in COUNTING},
                         {name: 2 for name in COUNTING})

        target = os.environ.get("TALLIX_SCREENSHOT") or os.path.join(
            tempfile.gettempdir(), "tallix-demo.png")
        self.screenshot(target)
        self.assertEqual(self.server.stop(), 0)


GALLERY_SCRIPT = """Array.from(document.querySelectorAll('.design')).map(card => ({
  id: card.id, kind: card.classList.contains('dark') ? 'dark' : 'light',
  title: card.querySelector('h3').textContent,
  images: Array.from(card.querySelectorAll('img')).map(i => ({
    src: i.getAttribute('src'), w: i.naturalWidth, h: i.naturalHeight}))}))"""


class GalleryPageTest(ExamplePageTest):
    def setUp(self):
        self.open_page(os.environ.get("TALLIX_DOCS"), "designs.html")

    def test_gallery_shows_every_design_from_the_server(self):
        self.browser.call("Page.enable")
        self.browser.call("Page.navigate", url="file://" + self.page)
        self.browser.wait_for(LOADED_SCRIPT)
        cards = self.browser.evaluate(GALLERY_SCRIPT)
        designs = design_list()
        self.assertEqual(sorted(card["id"] for card in cards), sorted(n for n, _ in designs))
        kinds = dict(designs)
        prefix = f"http://127.0.0.1:{self.port}/"
        for card in cards:
            name = card["id"]
            with self.subTest(design=name):
                self.assertEqual(card["kind"], kinds[name], "shown on its kind of page")
                self.assertEqual(card["title"], "DIGIT=" + name.upper())
                cells = self.digit_set(name.upper())
                shown = [(i["src"], (i["w"], i["h"])) for i in card["images"]]
                self.assertEqual(shown, [
                    (f"{prefix}|MODE=LITERAL|DN={name.upper()}|FMT={text}", cells.size(text))
                    for text in ("0123456789", "12:30P")])

        target = os.environ.get("TALLIX_GALLERY_SCREENSHOT") or os.path.join(
            tempfile.gettempdir(), "tallix-designs.png")
        self.screenshot(target)
        self.assertEqual(self.server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
