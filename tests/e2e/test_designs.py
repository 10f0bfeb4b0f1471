"""Every built-in design served by a running server: drawn by `tallix-digits make --all`
into the digit directory and asked for by name (DN=) in a counter, a time and a date
image, each of which must hold exactly the design's cells for the text it shows."""

import subprocess
import time
import unittest

import tallix_e2e as e2e

PARAMETERS = e2e.BASE_PARAMETERS.replace("MAXDIG = 10", "MAXDIG = 40")


def twelve_hour(t):
    """The server's 12-hour time text of t: hh:mm and A or P."""
    hour = t.tm_hour % 12 or 12
    return f"{hour:02d}:{t.tm_min:02d}" + ("P" if t.tm_hour >= 12 else "A")


class DesignServingTest(e2e.SharedServerTest):
    @classmethod
    def setUpClass(cls):
        digits = e2e.program("TALLIX_DIGITS")
        listed = subprocess.run([digits, "make", "--list"], check=True, capture_output=True,
                                text=True, timeout=60).stdout
        cls.names = [line.split()[0].upper() for line in listed.splitlines()]
        cls.server = e2e.Server(parameters=PARAMETERS)
        subprocess.run([digits, "make", "--all", cls.server.path("dig")], check=True,
                       capture_output=True, timeout=120)
        cls.server.start()
        cls.port = cls.server.port

    def get_image(self, path):
        response = e2e.get(self.port, path)
        self.assertEqual(response.status_line, "HTTP/1.0 200 OK", response.raw[:100])
        return response.image()

    def assert_cells(self, image, cells, text):
        """The image holds exactly the cells of text, side by side."""
        self.assertEqual(image.size, cells.size(text), text)
        self.assertEqual(list(image.convert("RGB").getdata()),
                         list(cells.cells_rgb(text).getdata()), text)

    def test_every_design_draws_a_counter_a_time_and_a_date(self):
        self.assertGreaterEqual(len(self.names), 16)
        for number, name in enumerate(self.names):
            with self.subTest(design=name):
                cells = e2e.DigitSet(self.server.path("dig", name + ".GIF"))
                counter = f"/DESIGN_{number}|DN={name.lower()}|DM=6"
                self.assert_cells(self.get_image(counter), cells, "000001")
                self.assert_cells(self.get_image(counter), cells, "000002")

                # The clock may turn between the request and the readings around it.
                self.assert_clock(cells, f"/|MODE=TIME|DN={name}", twelve_hour)
                self.assert_clock(cells, f"/|MODE=DATE|DN={name}|FMT=D-M-C",
                                  lambda t: time.strftime("%d-%m-%Y", t))

    def assert_clock(self, cells, path, text_of):
        """The image of path shows text_of(the local time) read before or after it."""
        before = text_of(time.localtime())
        image = self.get_image(path)
        after = text_of(time.localtime())
        shown = list(image.convert("RGB").getdata())
        for text in {before, after}:
            if image.size == cells.size(text) and shown == list(cells.cells_rgb(text).getdata()):
                return
        self.fail(f"{path} does not show {before} (or {after})")

if __name__ == "__main__":
    unittest.main()
