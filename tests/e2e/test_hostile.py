"""Hostile clients and careless operators, end to end: the request log names what was
served in lines a common-log-format reader takes, digit-set aliases and missing or giant
digit pictures answer with message images, and operator mistakes in the files stop the
start-up with one line and status 1 or are read as meant.
"""

import base64
import os
import re
import struct
import unittest

import tallix_e2e as e2e

# A common-log-format line whose request field holds only printable ASCII without '"' and
# '\', other bytes written as \xHH: what GoAccess and other CLF readers split unambiguously.
STRICT_LOG_LINE = re.compile(
    r'^\S+ - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\] '
    r'"((?:[\x20\x21\x23-\x5b\x5d-\x7e]|\\x[0-9A-F]{2})*)" (\d{3}) (\d+)$')

AUTH = "Authorization: Basic " + base64.b64encode(
    f"{e2e.LOGIN}:{e2e.PASSWORD}".encode()).decode()


def raw_request(*lines):
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def gif_sizes(body):
    """(screen width, height), (image width, height) from a GIF's header fields."""
    screen = struct.unpack("<HH", body[6:10])
    descriptor = body.index(b"\x2c", 13)
    return screen, struct.unpack("<HH", body[descriptor + 5:descriptor + 9])


class RequestLogTest(unittest.TestCase):
    """Requests whose target is hostile or is not on the first line."""

    @classmethod
    def setUpClass(cls):
        cls.server = e2e.Server()
        cls.server.start()
        cls.default = e2e.DigitSet(cls.server.path("dig", "DEFAULT.GIF"))
        cls.lcd = e2e.DigitSet(cls.server.path("dig", "LCD.GIF"))
        port = cls.server.port
        # (request bytes, logged target, check of the response)
        cls.cases = [
            # 3: quotes, terminal escapes, bytes >= 0x80 and a forged line
            (b'GET /A"B\x1b]0;owned\x07 HTTP/1.0\r\n\r\n', r"/A\x22B\x1B]0;owned\x07",
             lambda r: r.content_type == "image/gif"),
            (b"GET /caf\xc3\xa9\\x HTTP/1.0\r\n\r\n", r"/caf\xC3\xA9\x5Cx",
             lambda r: r.content_type == "image/gif"),
            # 4: the last GET line is the one served and logged
            (raw_request("GET /logo.png HTTP/1.0", "GET /|MODE=CREP HTTP/1.0", AUTH),
             "/|MODE=CREP", lambda r: r.content_type == "text/html"),
            (b"GET /VISITS\x0bX HTTP/1.0\r\n\r\n", r"/VISITS\x0BX",
             lambda r: r.content_type == "image/gif"),
            # 16: "%7C" is read as "|" on the GET line that is acted on
            (raw_request("GET /A HTTP/1.0", "GET /B%7CDM=3 HTTP/1.0"), "/B|DM=3",
             lambda r: r.image().size == cls.default.size("000")),
            # a request without a GET target is answered and logged with an empty target
            (b"POST /VISITS HTTP/1.0\r\n\r\n", "",
             lambda r: r.image().size == e2e.message_size("Bad request")),
            # 15: an empty text without a frame is 0 x H
            (raw_request("GET /E|MODE=LIT HTTP/1.0"), "/E|MODE=LIT",
             lambda r: gif_sizes(r.body) == ((0, cls.default.height),) * 2),
        ]
        # 5: digit-set names with a dot are never opened, so they fill no cache entries
        for name in ["LED.GIF", "DEFAULT.GIF", "Plain.gif", "odometer.GIF", "LED.", "lcd.gif"]:
            for _ in range(2):
                message = f"Error loading {name}.gif"
                cls.cases.append((raw_request(f"GET /D|DN={name} HTTP/1.0"), f"/D|DN={name}",
                                  lambda r, m=message: r.image().size == e2e.message_size(m)))
        cls.cases.append((raw_request("GET /L|DN=LCD HTTP/1.0"), "/L|DN=LCD",
                          lambda r: r.image().size == cls.lcd.size("000000")))
        cls.responses = [e2e.Response(e2e.exchange(port, request)) for request, _, _ in cls.cases]
        assert cls.server.stop() == 0

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def test_every_response_is_what_the_logged_target_asks_for(self):
        for (request, target, check), response in zip(self.cases, self.responses):
            with self.subTest(request=request):
                self.assertEqual(response.status, 200)
                self.assertTrue(check(response), response.raw[:300])

    def test_every_log_line_is_strict_common_log_format_naming_the_target(self):
        with open(self.server.path("log", "Tallix.log"), "rb") as f:
            text = f.read()
        self.assertTrue(all(b < 0x80 for b in text), "bytes beyond ASCII in the log")
        lines = text.decode("ascii").split("\n")
        self.assertEqual(lines[-1], "")
        logged = []
        for line in lines[:-1]:
            m = STRICT_LOG_LINE.match(line)
            self.assertTrue(m, f"not a common-log-format line: {line!r}")
            logged.append((m.group(1), int(m.group(2))))
        self.assertEqual(sorted(logged),
                         sorted((target, 200) for _, target, _ in self.cases))

    def test_names_in_the_error_log_are_escaped(self):
        errors = self.server.read("log", "TqError.log")
        self.assertIn("\nError loading LED.GIF.gif\n", errors)
        self.assertNotIn("\x1b", errors)


def giant_digit_set(source, target, width):
    """Copies a digit GIF with its width extension's ten digit cells set to `width`."""
    with open(source, "rb") as f:
        data = f.read()
    start = data.index(b"\x21\xff\x0b") + 3 + 11
    assert data[start] == 29, "no width extension"
    count = data[start + 1]
    widths = list(struct.unpack("<14H", data[start + 2:start + 30]))
    widths[:10] = [width] * 10
    with open(target, "wb") as f:
        f.write(data[:start + 1] + bytes([count]) + struct.pack("<14H", *widths)
                + data[start + 30:])


class DigitPictureTest(unittest.TestCase):
    """Digit pictures that are missing or would make a canvas too large to draw."""

    def test_missing_digit_pictures_answer_with_a_message_naming_the_set(self):
        server = e2e.Server(parameters=e2e.BASE_PARAMETERS.replace("DPATH = dig",
                                                                   "DPATH = nowhere"))
        self.addCleanup(server.cleanup)
        server.start()
        for path, name in [("/VISITS", "DEFAULT"), ("/V|STYLE=ODO", "ODOMETER")]:
            response = e2e.get(server.port, path)
            self.assertEqual(response.status, 200)
            self.assertEqual(response.image().size, e2e.message_size(f"Error loading {name}.gif"))
        self.assertEqual(server.stop(), 0)
        self.assertEqual([(e["url"], e["status"]) for e in e2e.request_log(server)],
                         [("/VISITS", 200), ("/V|STYLE=ODO", 200)])
        errors = server.read("log", "TqError.log")
        self.assertIn("\nError loading DEFAULT.gif\n", errors)
        self.assertIn("\nError loading ODOMETER.gif\n", errors)

    def test_giant_digit_set_is_drawn_only_within_the_limits(self):
        parameters = e2e.BASE_PARAMETERS + "\n[GIANT]\nDIGIT = GIANT\nDMAX = 6\n"
        server = e2e.Server(parameters=parameters)
        self.addCleanup(server.cleanup)
        giant_digit_set(server.path("dig", "DEFAULT.GIF"), server.path("dig", "GIANT.GIF"),
                        30000)
        height = e2e.DigitSet(server.path("dig", "DEFAULT.GIF")).height
        server.start()
        # Six cells of 30,000 pixels: 180,000 wide, beyond a GIF's 16-bit side.
        response = e2e.get(server.port, "/G|STYLE=GIANT")
        self.assertEqual(response.image().size, e2e.message_size("Digit image too large"))
        # Two cells: 60,000 x H, within both limits; the header says so.
        response = e2e.get(server.port, "/L|STYLE=GIANT|MODE=LIT|FMT=12")
        self.assertEqual(gif_sizes(response.body), ((60000, height),) * 2)
        self.assertEqual(response.image().size, (60000, height))
        self.assertEqual(server.stop(), 0)
        self.assertIn("\nDigit image too large\n", server.read("log", "TqError.log"))


class OperatorFileTest(unittest.TestCase):
    """Start-ups from parameter and counter files as careless operators leave them."""

    def server(self, **kw):
        server = e2e.Server(**kw)
        self.addCleanup(server.cleanup)
        return server

    def test_failed_starts_end_with_one_line_and_status_1(self):
        too_long = "x" * 256
        cases = [
            ("parameter file is a directory", None, "Cannot open parameter file"),
            ("counter file is a directory", "CFILE = cdir", "\nError - Cannot create counter file\n"),
            ("password too long", f"PASSWORD = {too_long}",
             "\nError - PASSWORD in parameter file params.txt is 256 characters long; "
             "the longest allowed is 255\n"),
            ("counter-file path too long", "CFILE = " + "d/" * 2048,
             "\nError - CFILE in parameter file params.txt is 4096 characters long; "
             "the longest allowed is 4095\n"),
        ]
        for label, line, expected in cases:
            with self.subTest(label):
                server = self.server(parameters=e2e.BASE_PARAMETERS + f"\n{line or ''}\n")
                os.makedirs(server.path("cdir"))
                if line is None:
                    server.args[1] = "cdir"
                self.assertEqual(server.run_to_end(), 1)
                self.assertTrue(server.output()[1].endswith(expected), server.output()[1])

    def test_start_up_error_names_the_source_line_that_reports_it(self):
        server = self.server(parameters=e2e.BASE_PARAMETERS.replace("NEWCFILE = Y",
                                                                     "NEWCFILE = N"))
        self.assertEqual(server.run_to_end(), 1)
        m = re.search(r"Detected at line (\d+) within file '([^']+)'",
                      server.read("log", "TqError.log"))
        self.assertTrue(m)
        source = os.path.join(os.environ["TALLIX_EXAMPLES"], "..", "server", m.group(2))
        with open(source) as f:
            line = f.read().splitlines()[int(m.group(1)) - 1]
        self.assertIn("errorLog_.Report(", line)

    def test_byte_order_mark_huge_counts_and_counter_lines_beyond_maxcntrs(self):
        parameters = ("\ufeff" + e2e.BASE_PARAMETERS.replace("MAXCNTRS = 50", "MAXCNTRS = 2")
                      .replace("THREAD = 4", "THREAD = 2147483647")
                      + "\nSRECORDS = 2147483647\nSCREEN = Y\n")
        counter_file = "\ufeffhome 42\nvisits 7\nkept 3 Mar 5 1996\nalso 9\n"
        server = self.server(parameters=parameters, counter_file=counter_file,
                             extra_args=["-"])
        server.start()
        # LOGIN and PASSWORD after the mark are in force: the reports ask for them.
        self.assertEqual(e2e.get(server.port, "/|MODE=CREP").status, 401)
        self.assertEqual(e2e.counters(server.port)["HOME"][0], 42)
        self.assertEqual(e2e.get(server.port, "/HOME").status, 200)
        self.assertEqual(server.stop(), 0)
        out, err = server.output()
        self.assertIn("# of  thread = 1024\n", err)
        self.assertIn("counter file tqcount has 2 lines beyond MAXCNTRS = 2", err)
        saved = server.read("tqcount")
        self.assertTrue(saved.startswith(f"{'HOME':<15} {43:>8} "), saved)
        self.assertTrue(saved.endswith("kept 3 Mar 5 1996\nalso 9\n"), saved)


if __name__ == "__main__":
    unittest.main()
