"""Repeat-visit screening (SCREEN = Y) of the counter-file store at scale: every counter of a
table of 258 is screened on its own (rows 256 apart are different counters), and 50,000
visitors named by a trusted proxy's X-Forwarded-For each count once on one counter, however
many of them come at once, while a second round of the same visitors counts nothing.

The screening window (SCRTIME, 30 minutes by default) outlasts each test.
"""

import unittest

import tallix_e2e as e2e

VISITORS = 50_000
# Connections open at once in the big test.
AT_ONCE = 32
IMAGE_HEAD = b"HTTP/1.0 200 OK\nContent-type: image/gif\n\n"


def request(path, visitor=None):
    """A GET of path, with an X-Forwarded-For line naming `visitor` when given."""
    lines = [f"GET {path} HTTP/1.0"]
    if visitor:
        lines.append(f"X-Forwarded-For: {visitor}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def is_image(raw):
    """True when raw is a whole image response."""
    return raw.startswith(IMAGE_HEAD) and raw[len(IMAGE_HEAD):].startswith(b"GIF8") and \
        raw.endswith(b";")


def shown_count(test, server, name, digits):
    """Asserts what an INCR=N request of counter `name` shows: the six digits of `digits`."""
    response = e2e.get(server.port, f"/{name}|INCR=N")
    test.assertEqual(response.status, 200)
    expected = e2e.DigitSet(server.path("dig", "DEFAULT.GIF")).cells_rgb(digits)
    shown = response.image().convert("RGB")
    test.assertEqual(shown.size, expected.size, digits)
    test.assertTrue(shown.tobytes() == expected.tobytes(), f"{name} does not show {digits}")


class ScreeningTest(unittest.TestCase):
    def start(self, counter_file=None, **settings):
        server = e2e.Server(parameters=e2e.with_settings(SCREEN="Y", **settings),
                            counter_file=counter_file)
        self.addCleanup(server.cleanup)
        return server.start()

    def test_counters_256_rows_apart_are_screened_apart(self):
        # Rows 0 to 257 from the counter file, in its order.
        names = [f"ROW{row:03d}" for row in range(258)]
        server = self.start(counter_file="".join(f"{name} 0\n" for name in names),
                            MAXCNTRS=300)
        # One visitor: each counter the first time, then each again (screened).
        rows = [1, 257, 0, 256]
        for row in rows + rows:
            raw = e2e.exchange(server.port, request(f"/{names[row]}"))
            self.assertTrue(is_image(raw), (names[row], raw[:80]))
        counts = e2e.counters(server.port)
        self.assertEqual({names[row]: counts[names[row]][0] for row in rows},
                         {names[row]: 1 for row in rows})
        self.assertEqual(server.stop(), 0)

    def test_fifty_thousand_visitors_count_once_each(self):
        server = self.start(SRECORDS=1000000, PROXY="127.0.0.1")
        # Visitors of the benchmarking range 198.18.0.0/15, all different.
        visits = [request("/CROWD", f"198.18.{i // 256}.{i % 256}") for i in range(VISITORS)]

        def round_of_visits():
            responses = e2e.exchange_many(server.port, visits, at_once=AT_ONCE)
            return sum(map(is_image, responses))

        self.assertEqual(round_of_visits(), VISITORS)
        shown_count(self, server, "CROWD", f"{VISITORS:06d}")
        self.assertEqual(round_of_visits(), VISITORS)
        shown_count(self, server, "CROWD", f"{VISITORS:06d}")
        self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
