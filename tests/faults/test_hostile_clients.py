"""Clients that break off in the middle of a response, and requests of random bytes.

16 clients mix, in random order: requests of random bytes (wholly random, or a GET line with
a random target), each read to its end; requests whose client resets the connection (SO_LINGER
0) at once, or after reading part of the response, or closes it normally after part of it;
connections reset before sending anything. The responses are long ones (reports, large
framed images), so some of the breaks land while the server is still writing.

Afterwards the server still serves (a counter is drawn exactly from its digit cells), its
open descriptors come back to their count before the test, and its resident memory stops
growing: after the first half of the run, which warms up the allocator's arenas, the
threads' caches and the counter table, the second half may add at most MEMORY_SLACK_KIB.

10,000 random requests in the test command, 100,000 with TALLIX_LONG=1.
"""

import base64
import random
import socket
import threading
import time
import unittest

import faults_support as fs
from faults_support import e2e

CLIENTS = 16
RANDOM_REQUESTS = fs.pick(10_000, 100_000)
BREAKS = fs.pick(2_000, 20_000)
# Growth of the resident memory allowed over the second half of the run. The process keeps
# about 4 MiB; a leak of the smallest block (32 bytes with the allocator's header) per
# request would add more than 180 KiB over the second half's 6,000 requests, a leaked image
# or socket object far more. Measured growth is 0 to 16 KiB: page-granular noise of the
# allocator's arenas, which one worker's free list can tip by a few pages. Rarer leaks (on
# breaks only) are left to LeakSanitizer: in the AddressSanitizer build a leak turns the
# clean stop at the end into a failing exit status.
MEMORY_SLACK_KIB = 128
AUTH = "Authorization: Basic " + base64.b64encode(
    f"{e2e.LOGIN}:{e2e.PASSWORD}".encode()).decode()
# Long responses for the clients that break off.
LONG_RESPONSES = [
    f"GET /|MODE=CREP HTTP/1.0\r\n{AUTH}\r\n\r\n".encode(),
    f"GET /|MODE=PREP HTTP/1.0\r\n{AUTH}\r\n\r\n".encode(),
    fs.request("/HOSTILE_BIG|DM=10|FW=50|ROT=90|FRGB=SteelBlue|INCR=N"),
    fs.request("/HOSTILE_ODO|STY=ODO|DM=9|FW=20"),
]
# Pieces of random targets: real tags and values mixed with random bytes.
TARGET_PIECES = ["|", "=", "STY", "ODO", "LEDS", "DN", "DM", "10", "FW", "ROT", "90", "MODE",
                 "TIME", "DATE", "LIT", "FMT", "HFMT", "GHIT", "THIT", "RAND", "CREP", "PRE",
                 "NEG", "Y", "TRAN", "FRGB", "255;0;0", "red", "%7C", "%7c", "INCR", "N",
                 "CNT", "HOSTILE"]


def random_bytes_request(rng):
    if rng.random() < 0.5:
        return rng.randbytes(rng.randrange(1, 700))  # an empty one would be a silent client
    target = b"".join(rng.choice(TARGET_PIECES).encode() if rng.random() < 0.7
                      else rng.randbytes(rng.randrange(1, 4)) for _ in range(rng.randrange(12)))
    return b"GET /" + target + b" HTTP/1.0\r\n\r\n"


class HostileClients:
    """The work of the clients, shared out: RANDOM_REQUESTS random requests and BREAKS
    broken-off exchanges in random order."""

    def __init__(self, port):
        self.port = port
        self.lock = threading.Lock()
        self.work = ["random"] * RANDOM_REQUESTS + ["break"] * BREAKS
        random.Random(17).shuffle(self.work)
        self.done = {"random": 0, "break": 0}

    def take(self):
        with self.lock:
            return self.work.pop() if self.work else None

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=30)

    def random_request(self, rng):
        request = random_bytes_request(rng)
        raw = e2e.exchange(self.port, request)
        # An image (the counter, a mode, or the message of what was wrong), or the 401 page of
        # a target that asks for credentials (a preset, a report).
        if not (fs.is_gif_response(raw) or e2e.Response(raw).status == 401):
            raise AssertionError(f"{request[:100]!r} not answered with an image: {raw[:80]!r}")

    def break_off(self, rng):
        s = self.connect()
        how = rng.randrange(4)
        if how == 0:  # reset before sending anything
            fs.reset_close(s)
            return
        s.sendall(rng.choice(LONG_RESPONSES))
        if how == 1:  # reset at once
            fs.reset_close(s)
            return
        wanted = rng.randrange(1, 2000)
        got = 0
        while got < wanted:
            data = s.recv(wanted - got)
            if not data:
                break
            got += len(data)
        if how == 2:
            fs.reset_close(s)
        else:
            s.close()

    def client(self, index, rng):
        while (kind := self.take()) is not None:
            if kind == "random":
                self.random_request(rng)
            else:
                self.break_off(rng)
            with self.lock:
                self.done[kind] += 1


class HostileClientsTest(unittest.TestCase):
    def setUp(self):
        self.server = e2e.Server(extra_args=["-"]).start()  # verbose: send failures show
        self.addCleanup(self.server.cleanup)
        self.port = self.server.port
        self.pid = self.server.process.pid

    def test_breaks_and_random_bytes_leave_the_server_as_it_was(self):
        for request in LONG_RESPONSES:  # every long response is whole when read to its end
            raw = e2e.exchange(self.port, request)
            self.assertTrue(raw.startswith(b"HTTP/1.0 200 OK\n"), raw[:60])
        # Counted before the random targets fill the counter table.
        first = e2e.exchange(self.port, fs.request("/HOSTILE_AFTER"))
        self.assertTrue(fs.is_gif_response(first))
        fs.wait_no_connections(self.pid)
        fds_before = fs.fd_count(self.pid)

        sampler = fs.Sampler(self.pid)
        sampler.start()
        clients = HostileClients(self.port)
        started = time.monotonic()
        errors = fs.run_clients(CLIENTS, clients.client, started + 600)
        elapsed = time.monotonic() - started
        samples = sampler.stop()
        self.assertEqual(errors, [])
        self.assertEqual(clients.done, {"random": RANDOM_REQUESTS, "break": BREAKS})

        # Still serving, and exactly.
        digits = e2e.DigitSet(self.server.path("dig", "DEFAULT.GIF"))
        after = e2e.get(self.port, "/HOSTILE_AFTER")
        self.assertTrue(fs.same_picture(after.image(), digits.cells_rgb("000002")))

        fds_after = fs.wait_fd_count(self.pid, fds_before)
        self.assertEqual(fds_after, fds_before)

        growth = self.second_half_growth(samples)
        send_failures = self.server.read("stderr.txt").count("Cannot send")
        print(f"{RANDOM_REQUESTS} random requests and {BREAKS} breaks in {elapsed:.1f} s; "
              f"{send_failures} sends failed under a break; descriptors {fds_before} before, "
              f"{fds_after} after; resident memory {samples[0][1]} KiB at the start, "
              f"{samples[len(samples) // 2][1]} KiB halfway, {samples[-1][1]} KiB at the end "
              f"(second-half growth {growth} KiB)", flush=True)
        if fs.sanitizer():
            print(f"memory growth not judged under the {fs.sanitizer()} sanitizer, whose "
                  "quarantine and shadow memory grow by design", flush=True)
        else:
            self.assertLessEqual(growth, MEMORY_SLACK_KIB)
        self.assertEqual(self.server.stop(), 0)

    @staticmethod
    def second_half_growth(samples):
        """Highest resident size in the second half of the run less the size at its start
        (the lowest sample around the midpoint, so a passing peak there does not hide a
        later rise)."""
        assert len(samples) >= 10, f"only {len(samples)} memory samples"
        end = samples[-1][0]
        middle = [kib for t, kib in samples if abs(t - end / 2) <= end / 20] or \
            [samples[len(samples) // 2][1]]
        later = [kib for t, kib in samples if t >= end / 2]
        return max(later) - min(middle)


if __name__ == "__main__":
    unittest.main()
