"""A running server answering real clients: counters drawn from the digit cells, styles and
URL tags, message images with their exact texts, the 401 page and both reports, awkward
requests (empty, method only, a 600-byte line, sent in pieces) and many clients at once.

One server serves the whole class; every test uses counters of its own.
"""

import concurrent.futures
import os
import select
import socket
import time
import unittest

import tallix_e2e as e2e
from tallix_e2e import LOGIN, PASSWORD


def answering(s):
    """Waits until the server's answer begins to arrive on s; False when it has not within
    the response timeout."""
    readable, _, _ = select.select([s], [], [], e2e.RESPONSE_TIMEOUT)
    return bool(readable)


class ServingTest(e2e.SharedServerTest):
    @classmethod
    def setUpClass(cls):
        cls.server = e2e.Server().start()
        cls.port = cls.server.port
        cls.digits = {name: e2e.DigitSet(cls.server.path("dig", name + ".GIF"))
                      for name in e2e.DIGIT_SETS}

    def get_image(self, path, **kwargs):
        response = e2e.get(self.port, path, **kwargs)
        self.assertEqual(response.status_line, "HTTP/1.0 200 OK", response.raw[:100])
        self.assertEqual(response.headers, ["Content-type: image/gif"])
        self.assertIn(response.body[:6], (b"GIF87a", b"GIF89a"))
        return response.image()

    def assert_message(self, path, text):
        image = self.get_image(path)
        self.assertEqual(image.size, e2e.message_size(text), text)
        rgb = image.convert("RGB")
        w, h = image.size
        # Inside the frame only black and yellow; the yellow (the text) stays in the text
        # line, which starts at (13, 13) and is 16 pixels high.
        inside = {rgb.getpixel((x, y)) for x in range(9, w - 9) for y in range(9, h - 9)}
        self.assertLessEqual(inside, {(0, 0, 0), (255, 255, 0)})
        yellow = [(x, y) for x in range(w) for y in range(h)
                  if rgb.getpixel((x, y)) == (255, 255, 0)]
        self.assertTrue(yellow, "no text drawn")
        self.assertGreaterEqual(min(x for x, _ in yellow), 13)
        self.assertLess(max(x for x, _ in yellow), 13 + 8 * len(text))
        self.assertGreaterEqual(min(y for _, y in yellow), 13)
        self.assertLess(max(y for _, y in yellow), 13 + 16)
        # The frame is grey.
        for x, y in ((0, 0), (3, h // 2), (w - 1, h - 1), (w // 2, 2)):
            r, g, b = rgb.getpixel((x, y))
            self.assertTrue(r == g == b and 0 < r < 255, (x, y, r, g, b))
        return image

    def assert_cells(self, image, digit_set, text):
        """The image holds exactly the digit set's cells for text, side by side."""
        self.assertEqual(image.size, digit_set.size(text))
        expected = digit_set.cells_rgb(text)
        self.assertEqual(list(image.convert("RGB").getdata()), list(expected.getdata()))

    # --- counting and drawing ---

    def test_counter_counts_and_is_drawn_with_the_digit_cells(self):
        first = self.get_image("/CNT_DRAW")
        self.assert_cells(first, self.digits["DEFAULT"], "000001")
        second = self.get_image("/cnt_draw")  # names are upper-cased
        self.assert_cells(second, self.digits["DEFAULT"], "000002")
        # The digit set's transparent colour stays transparent (no frame in DEFAULT).
        dset = self.digits["DEFAULT"]
        self.assertIsNotNone(dset.transparency)
        self.assertIn("transparency", second.info)
        self.assertEqual(second.convert("RGB").getpixel((0, 0)),
                         dset.image.convert("RGB").getpixel((dset.left[0], 0)))
        self.assertEqual(e2e.counters(self.port)["CNT_DRAW"][0], 2)

    def test_show_only_preset_and_nodisplay(self):
        self.get_image("/CNT_MODES")
        self.assert_cells(self.get_image("/CNT_MODES|INCR=N"), self.digits["DEFAULT"], "000001")
        hidden = self.get_image("/CNT_MODES|DONT=Y")
        self.assertEqual(hidden.size, (1, 1))
        self.assertEqual(hidden.info.get("transparency"), hidden.getpixel((0, 0)))
        # A preset needs the credentials: without them the 401 page, with them the value.
        refused = e2e.get(self.port, "/CNT_MODES|PRE=500")
        self.assertEqual(refused.status, 401)
        self.assertIn('WWW-Authenticate: Basic realm="Tallix:Preset"', refused.headers)
        preset = self.get_image("/CNT_MODES|PRE=500", auth=(LOGIN, PASSWORD))
        self.assert_cells(preset, self.digits["DEFAULT"], "000500")
        self.assertEqual(e2e.counters(self.port)["CNT_MODES"][0], 500)

    def test_styles_and_url_tags(self):
        odo, led, plain, lcd = (self.digits[n] for n in ("ODOMETER", "LED", "PLAIN", "LCD"))
        cases = [
            # path, expected size
            ("/CNT_TAGS|STY=ODO|INCR=N", odo.size("000000", frame=4)),
            ("/CNT_TAGS|STY=odo|INCR=N|FW=0", odo.size("000000")),
            ("/CNT_TAGS|STY=LEDS|INCR=N", led.size("0000")),
            ("/CNT_TAGS|STY=LEDS|INCR=N|DM=9|FW=10", led.size("0" * 9, frame=10)),
            ("/CNT_TAGS|INCR=N|DMAX=10", plain.size("0" * 9)),  # at most 9 digits
            ("/CNT_TAGS|INCR=N|DN=LCD|DM=3", lcd.size("000")),
            ("/CNT_TAGS|INCR=N|ROT=90|FW=2", plain.size("000000", frame=2, rotate=90)),
            ("/CNT_TAGS|STY=TURNED|INCR=N", plain.size("000000", rotate=90)),
            ("/CNT_TAGS|STY=TURNED|INCR=N|ROT=180", plain.size("000000")),
            ("/TURNED|INCR=N", plain.size("000000", rotate=90)),  # a counter named like a style
            ("/|STY=CLOCK", led.size("12:34")),
            ("/|MODE=TIME|DN=LED", led.size("12:34A")),
            ("/|MODE=DATE|FMT=D-M-C", plain.size("01-01-2000")),
            ("/|MODE=LITERAL|FMT=12:30-2045XY|DN=LCD", lcd.size("12:30-2045")),
        ]
        for path, size in cases:
            with self.subTest(path=path):
                self.assertEqual(self.get_image(path).size, size)

    def test_frame_negation_and_transparent_colour(self):
        plain = self.digits["PLAIN"]
        framed = self.get_image("/CNT_LOOK|INCR=N|FW=5|FCOLOR=0;0;255").convert("RGB")
        self.assertEqual(framed.size, plain.size("000000", frame=5))
        # The digits sit inside the frame, unchanged.
        inner = framed.crop((5, 5, 5 + plain.text_width("000000"), 5 + plain.height))
        self.assertEqual(list(inner.getdata()), list(plain.cells_rgb("000000").getdata()))
        # A framed image is opaque unless transparency is asked for.
        self.assertNotIn("transparency", self.get_image("/CNT_LOOK|INCR=N|FW=5").info)
        self.assertIn("transparency", self.get_image("/CNT_LOOK|INCR=N|FW=5|TRAN=Y").info)
        # Negation inverts every colour but the transparent one.
        plain_image = self.get_image("/CNT_LOOK|INCR=N")
        negated = self.get_image("/CNT_LOOK|INCR=N|NEG=Y")
        t = plain_image.info["transparency"]
        for (x, y) in ((0, 0), (plain.width[0] // 2, plain.height // 2), (3, 7)):
            before = plain_image.convert("RGB").getpixel((x, y))
            after = negated.convert("RGB").getpixel((x, y))
            if plain_image.getpixel((x, y)) == t:
                self.assertEqual(after, before)
            else:
                self.assertEqual(after, tuple(255 - c for c in before))

    def test_text_hits_line(self):
        image = self.get_image("/CNT_SINCE|MODE=THIT")
        self.assertEqual(image.size, (8 * len("Hits since Jan 01:") + 10, 26))
        self.assertIn("transparency", image.info)
        graphic = self.get_image("/CNT_SINCE|MODE=GHIT|HFMT=C")
        self.assertEqual(graphic.size, self.digits["DEFAULT"].size("2000"))

    # --- messages ---

    def test_message_images_carry_the_exact_texts(self):
        cases = [
            ("/X|XYZ=1", "Bad URL tag: [XYZ]"),
            ("/X|STY=NOPE", "Style [NOPE] does not exist"),
            ("/X|DM=11", "Exceeded Max digit size: 11"),
            ("/X|ROT=45", "Rotate must be 90,180,270; Not 45"),
            ("/X|MODE=clock", "Bad mode command: CLOCK"),
            ("/X|FCOLOR=rouge", "Bad frame color: rouge"),
            ("/X|INCR=N|DN=NOSUCH", "Error loading NOSUCH.gif"),
            ("/X||DM=4", "Bad URL tag: []"),
        ]
        for path, text in cases:
            with self.subTest(path=path):
                self.assert_message(path, text)

    def test_late_input_does_not_cost_the_answer(self):
        """A client that sends more after its request (the rest of its headers, a body) still
        receives the whole message image or 401 page: every answer ends with the lingering
        close, so the server's close never resets a connection with unread input."""
        cases = [
            ("/X|XYZ=1", lambda r: self.assertEqual(
                r.image().size, e2e.message_size("Bad URL tag: [XYZ]"))),
            ("/|MODE=CREP", lambda r: self.assertIn(
                "Authorization Required", r.body.decode("latin-1"))),
            ("/LATE", lambda r: self.assertEqual(
                r.image().size, self.digits["DEFAULT"].size("000001"))),
        ]
        for path, check in cases:
            with self.subTest(path=path):
                with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
                    s.sendall(f"GET {path} HTTP/1.0\r\n".encode())
                    self.assertTrue(answering(s), "no answer to the first line")
                    s.sendall(b"X-Late: " + b"y" * 4000 + b"\r\n\r\n")
                    # The window in which a server that closed on the unread input would
                    # reset the connection, discarding the answer before it is read.
                    time.sleep(0.1)
                    raw = e2e.read_all(s)
                response = e2e.Response(raw)
                check(response)

    # --- authorization and reports ---

    def test_401_page_and_both_reports(self):
        refused = e2e.get(self.port, "/|MODE=CREP")
        self.assertEqual(refused.raw, (
            b"HTTP/1.0 401 UnAuthorized\n"
            b"Server: Olvek's Tallix V2.0\n"
            b"MIME-Version: 1.0\n"
            b"Content-type: text/html\n"
            b'WWW-Authenticate: Basic realm="Tallix:Counter Report"\n\n'
            b"<HEAD><TITLE>Authorization Required</TITLE></HEAD>\n"
            b"<BODY><H1>Authorization Required</H1>\n"
            b"Browswer not authentication-capable</BODY>\n"))
        wrong_case = e2e.get(self.port, "/|MODE=PREP", auth=(LOGIN.upper(), PASSWORD))
        self.assertEqual(wrong_case.status, 401)
        self.assertIn('WWW-Authenticate: Basic realm="Tallix:Param Report"', wrong_case.headers)

        self.get_image("/CNT_REPORT")
        report = e2e.get(self.port, "/|MODE=CREP", auth=(LOGIN, PASSWORD))
        self.assertEqual(report.status_line, "HTTP/1.0 200 OK")
        self.assertEqual(report.headers, ["Content-type: text/html"])
        body = report.body.decode()
        self.assertTrue(body.startswith("<HTML><HEAD><TITLE>Counter Report</TITLE></HEAD>"))
        self.assertIn("<TR><th>Name</th><th>Count</th><th>Start Date</th></tr>\n", body)
        self.assertIn(f"<tr><td>CNT_REPORT</td><td>1</td><td>{e2e.today_stamp()}</td></tr>",
                      body)
        self.assertTrue(body.endswith("</TABLE></CENTER></BODY></HTML>"))

        params = e2e.get(self.port, "/|MODE=PREP", auth=(LOGIN, PASSWORD))
        self.assertEqual(params.status, 200)
        body = params.body.decode()
        self.assertIn("<tr><td>Number of Threads</td><td>4</th></tr>\n", body)
        # The port of the parameter file (the default, 81), not the command line's.
        self.assertIn("<tr><td>Socket Port</td><td>81</th></tr>\n", body)
        self.assertIn("<tr><td>Number Of Styles </td><td>5</th></tr>\n", body)
        self.assertIn("<td>ODO</th>\n", body)
        self.assertIn("<td nowrap>255 0 0<BR>#FF0000<BR>red</th>\n", body)
        self.assertTrue(body.endswith("</tr></Table></CENTER></BODY></HTML>\n"))

    # --- awkward requests ---

    def test_empty_request_and_method_only(self):
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            pass  # connect and close without a byte
        method_only = e2e.Response(e2e.exchange(self.port, b"GET\r\n\r\n"))
        self.assertEqual(method_only.status, 200)
        self.assertEqual(method_only.image().size, e2e.message_size("Bad request"))
        no_get = e2e.Response(e2e.exchange(self.port, b"HEAD /X HTTP/1.0\r\n\r\n"))
        self.assertEqual(no_get.image().size, e2e.message_size("Bad request"))
        # The server goes on serving.
        self.assertEqual(self.get_image("/CNT_AFTER_EMPTY").size,
                         self.digits["DEFAULT"].size("000001"))

    def test_long_first_line_is_cut(self):
        line = b"GET /" + b"B" * 595  # 600 bytes
        response = e2e.Response(e2e.exchange(self.port, line + b" HTTP/1.0\r\n\r\n"))
        self.assertEqual(response.status, 200)
        self.assertEqual(response.image().size, self.digits["DEFAULT"].size("000001"))
        # Only 500 bytes are read and the target is cut to 200 characters; a counter name
        # keeps 20 of them.
        self.assertEqual(e2e.counters(self.port)["B" * 20][0], 1)

    def test_request_sent_in_pieces(self):
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            s.sendall(b"GET /CNT_PIE")
            # The rest follows once the answer to the first piece has begun to come.
            answering(s)
            try:
                s.sendall(b"CE|DM=9 HTTP/1.0\r\nUser-Agent: slow\r\n\r\n")
            except OSError:
                pass  # the server may already have answered and closed
            response = e2e.Response(e2e.read_all(s))
        # Only the bytes of the first piece form the request.
        self.assertEqual(response.image().size, self.digits["DEFAULT"].size("000001"))
        found = e2e.counters(self.port)
        self.assertEqual(found["CNT_PIE"][0], 1)
        self.assertNotIn("CNT_PIECE", found)

    def test_long_request_headers_do_not_lose_the_response(self):
        # Far more than the 500 bytes the server reads: the rest must not make the
        # connection reset before the client has the image.
        headers = [f"X-Filler-{i}: " + "x" * 80 for i in range(60)]
        for _ in range(5):
            image = self.get_image("/CNT_LONGHEAD", extra_headers=headers)
            self.assertEqual(image.size, self.digits["DEFAULT"].size("000000"))
        self.assertEqual(e2e.counters(self.port)["CNT_LONGHEAD"][0], 5)

    def test_escaped_bars_are_tag_separators(self):
        image = self.get_image("/CNT_ESC%7CSTY=LEDS%7cINCR=N")
        self.assertEqual(image.size, self.digits["LED"].size("0000"))

    # --- many clients ---

    def test_sixteen_clients_make_exactly_400_hits(self):
        def client(n):
            sizes = set()
            for _ in range(25):
                response = e2e.get(self.port, "/CNT_LOAD")
                sizes.add(response.image().size)
            return sizes

        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            results = list(pool.map(client, range(16)))
        self.assertEqual(set().union(*results), {self.digits["DEFAULT"].size("000000")})
        self.assertEqual(e2e.counters(self.port)["CNT_LOAD"][0], 400)

    def test_second_server_on_the_same_port_exits_2(self):
        other = e2e.Server(port=self.port)
        try:
            status = other.run_to_end()
            stdout, stderr = other.output()
            self.assertEqual(status, 2, stderr)
            self.assertIn(f"Port = {self.port}\n", stdout)
            self.assertIn("Bind(): Address already in use\n", stderr)
        finally:
            other.cleanup()


if __name__ == "__main__":
    unittest.main()
