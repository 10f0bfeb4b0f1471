"""A mixed load against a ThreadSanitizer build of the server, stopped by SIGTERM while the
clients are still sending.

24 clients, from 8 loopback addresses so the repeat-visit screen both counts and screens,
mix counters in several styles, new counters, presets, the time, date, literal, random and
start-date modes, both reports, a digit set loaded while serving, random bytes and
connections reset in the middle of a response. The save thread writes every 5 seconds
(FLUSH = 5) and purges the screen. ThreadSanitizer runs with halt_on_error=1 and exit status
66: the test fails on any report, naming the first lines of it.

TALLIX must be a ThreadSanitizer build. TALLIX_TSAN_SECONDS sets the load time (default 30).
"""

import base64
import os
import signal
import socket
import subprocess
import threading
import time
import unittest

import faults_support as fs
from faults_support import e2e

CLIENTS = 24
SOURCES = [f"127.0.0.{n}" for n in range(1, 9)]
SECONDS = float(os.environ.get("TALLIX_TSAN_SECONDS", "30"))
# How long the clients go on after SIGTERM: the stop meets requests in flight.
AFTER_STOP = 2.0
TSAN_EXIT = 66
AUTH = "Authorization: Basic " + base64.b64encode(
    f"{e2e.LOGIN}:{e2e.PASSWORD}".encode()).decode()
PARAMETERS = (e2e.BASE_PARAMETERS
              .replace("THREAD = 4", "THREAD = 8")
              .replace("FLUSH = 15", "FLUSH = 5\nSCREEN = Y\nSCRTIME = 1\nSRECORDS = 50")
              .replace("MAXCNTRS = 50", "MAXCNTRS = 200"))

PATHS = [
    "/TSAN_A", "/TSAN_B|STY=ODO", "/TSAN_C|STY=LEDS|NEG=Y", "/TSAN_D|STY=TURNED|FW=4",
    "/TSAN_E|DM=9|ROT=270|TRAN=Y", "/TSAN_F|DONT=Y", "/TSAN_A|INCR=N",
    "/|STY=CLOCK", "/|MODE=TIME", "/|MODE=DATE|FMT=C-M-D", "/|MODE=LIT|FMT=12:34A",
    "/|MODE=RAND", "/TSAN_A|MODE=GHIT|HFMT=M-D-Y", "/TSAN_B|MODE=THIT",
    "/TSAN_G|DN=LCD", "/TSAN_H|DN=MISSING", "/TSAN_I|FRGB=SteelBlue|FW=2|BAD=1",
]
AUTHORIZED = ["/|MODE=CREP", "/|MODE=PREP", "/TSAN_P|PRE=1000"]


class Load:
    def __init__(self, port, deadline):
        self.port, self.deadline = port, deadline
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.done = 0

    def connect(self, rng):
        s = socket.socket()
        s.settimeout(60)
        s.bind((rng.choice(SOURCES), 0))
        s.connect(("127.0.0.1", self.port))
        return s

    def one(self, rng):
        roll = rng.random()
        s = self.connect(rng)
        try:
            if roll < 0.05:  # random bytes
                s.sendall(rng.randbytes(rng.randrange(1, 600)))
            elif roll < 0.10:  # a break in the middle of a report
                s.sendall(f"GET /|MODE=PREP HTTP/1.0\r\n{AUTH}\r\n\r\n".encode())
                s.recv(rng.randrange(1, 500))
                fs.reset_close(s)
                return
            elif roll < 0.20:
                s.sendall(f"GET {rng.choice(AUTHORIZED)} HTTP/1.0\r\n{AUTH}\r\n\r\n".encode())
            elif roll < 0.25:  # a new counter
                s.sendall(fs.request(f"/TSAN_NEW{rng.randrange(150)}"))
            else:
                s.sendall(fs.request(rng.choice(PATHS)))
            raw = e2e.read_all(s)
        finally:
            s.close()
        if not raw.startswith(b"HTTP/1.0 ") and not self.stopping.is_set():
            raise AssertionError(f"no response: {raw[:80]!r}")

    def client(self, index, rng):
        while time.monotonic() < self.deadline:
            try:
                self.one(rng)
            except OSError:
                if self.stopping.is_set():
                    return
                raise
            with self.lock:
                self.done += 1


class ThreadSanitizerLoadTest(unittest.TestCase):
    def setUp(self):
        os.environ["TSAN_OPTIONS"] = (f"halt_on_error=1:exitcode={TSAN_EXIT}:"
                                      "allocator_may_return_null=1:second_deadlock_stack=1")
        self.server = e2e.Server(parameters=PARAMETERS)
        self.addCleanup(self.server.cleanup)

    def test_mixed_load_and_stop_without_a_report(self):
        # A program without ThreadSanitizer would pass without proving anything.
        probe = subprocess.run([e2e.program("TALLIX")], capture_output=True, text=True,
                               env={**os.environ, "TSAN_OPTIONS": "help=1"}, timeout=60)
        self.assertIn("ThreadSanitizer", probe.stderr, "TALLIX is not a ThreadSanitizer build")
        self.server.start()
        load = Load(self.server.port, time.monotonic() + SECONDS + AFTER_STOP)
        errors = []
        clients = threading.Thread(target=lambda: errors.extend(
            fs.run_clients(CLIENTS, load.client, load.deadline + 120)))
        clients.start()
        time.sleep(SECONDS)  # the length of the load
        load.stopping.set()
        self.server.signal(signal.SIGTERM)
        clients.join()
        status = self.server.wait(timeout=60)
        stderr = self.server.read("stderr.txt")
        report = stderr[stderr.find("WARNING: ThreadSanitizer"):][:3000]
        self.assertNotIn("ThreadSanitizer", stderr, report)
        self.assertEqual(status, 0, stderr[-3000:])
        self.assertEqual(errors, [])
        fs.parse_counter_file(self.server.read("tqcount"))
        print(f"{load.done} requests in {SECONDS + AFTER_STOP:.0f} s, stopped by SIGTERM, "
              "no ThreadSanitizer report", flush=True)


if __name__ == "__main__":
    unittest.main()
