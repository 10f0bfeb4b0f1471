"""The demo page in a real browser: headless Chromium loads examples/demo.html against a
server running the example configuration and the example digit sets, every image must load
with the size its style gives, a reload must count every counter once more, and a
screenshot of the page is written for the README.

Needs TALLIX_EXAMPLES (the examples folder), TALLIX_EXAMPLE_DIGITS (the digit sets the
build drew for the example) and optionally TALLIX_SCREENSHOT (where to write the PNG).
"""

import base64
import os
import re
import tempfile
import time
import unittest

import devtools
import tallix_e2e as e2e

DEMO_ORIGIN = "http://localhost:8081"
WIDTH = 1100

# Counters that the page counts once per load.
COUNTING = ["PAGE_DEFAULT", "PAGE_ODOMETER", "PAGE_LED", "PAGE_LCD", "PAGE_PLAIN",
            "PAGE_TURNED", "PAGE_HIDDEN"]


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


@unittest.skipUnless(devtools.find_chromium(), "chromium is not installed")
class DemoPageTest(unittest.TestCase):
    def setUp(self):
        examples = os.environ.get("TALLIX_EXAMPLES")
        digits = os.environ.get("TALLIX_EXAMPLE_DIGITS")
        if not examples or not digits:
            self.skipTest("TALLIX_EXAMPLES and TALLIX_EXAMPLE_DIGITS are not set")
        with open(os.path.join(examples, "tallix.conf")) as f:
            conf = f.read()
        self.auth = (re.search(r"^LOGIN\s*=\s*(\S+)", conf, re.M)[1],
                     re.search(r"^PASSWORD\s*=\s*(\S+)", conf, re.M)[1])
        self.server = e2e.Server(parameters=conf, digit_dir=digits)
        self.addCleanup(self.server.cleanup)
        self.port = self.server.port
        # The page with its images pointed at this server; the addresses shown stay.
        with open(os.path.join(examples, "demo.html")) as f:
            page = f.read()
        page = page.replace(f'src="{DEMO_ORIGIN}/', f'src="http://127.0.0.1:{self.port}/')
        self.page = self.server.path("demo.html")
        with open(self.page, "w") as f:
            f.write(page)
        self.digits = {name: e2e.DigitSet(self.server.path("dig", name + ".GIF"))
                       for name in ("DEFAULT", "ODOMETER", "LED", "LCD", "PLAIN")}
        self.server.start()
        self.browser = devtools.Browser(width=WIDTH)
        self.addCleanup(self.browser.close)

    def load(self, reload=False):
        if reload:
            self.browser.evaluate("window.tallixOldPage = true")
            self.browser.call("Page.reload", ignoreCache=True)
        else:
            self.browser.call("Page.navigate", url="file://" + self.page)
        self.browser.wait_for(LOADED_SCRIPT)
        return self.browser.evaluate(IMAGES_SCRIPT)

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

    def screenshot(self, path):
        height = self.browser.evaluate("document.documentElement.scrollHeight")
        self.browser.call("Emulation.setDeviceMetricsOverride", width=WIDTH, height=height,
                          deviceScaleFactor=1, mobile=False)
        data = self.browser.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        with open(path, "rb") as f:
            self.assertEqual(e2e.decode_png_size(f.read()), (WIDTH, height))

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


if __name__ == "__main__":
    unittest.main()
