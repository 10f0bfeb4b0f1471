"""Connections that stall while other clients make requests.

50 clients connect and send nothing; 50 send half a request line and then neither send
more nor close. Meanwhile 16 other clients make 1,000 requests. Every one of the 1,000 is
answered with an image and counted once. A silent client holds no worker: it waits for its
request in the main thread's epoll set and sees its connection closed without a response
after the receive wait. A half line is a request: the server takes what one receive
delivers, answers it at once and closes the connection, although that client never
finishes its line.

The test command runs 100 workers; with TALLIX_LONG=1 the server has only 6, far fewer
than the silent clients, and the 1,000 requests still do not wait for them.
"""

import selectors
import socket
import threading
import time
import unittest

import faults_support as fs
from faults_support import e2e

SILENT = 50
HALF_LINES = 50
CLIENTS = 16
REQUESTS = 1000
THREADS = fs.pick(100, 6)
COUNTER_PATHS = ["/STALL_A", "/STALL_B|STY=ODO", "/STALL_C|STY=LEDS|ROT=90"]


def watch_closings(sockets, closed, deadline):
    """Records, for each socket, everything it received and the moment the server closed
    it (or reset it), until all are closed or the deadline has passed."""
    selector = selectors.DefaultSelector()
    received = {}
    for i, s in enumerate(sockets):
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ, i)
        received[i] = b""
    while len(closed) < len(sockets) and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=0.1):
            i = key.data
            try:
                data = key.fileobj.recv(65536)
            except ConnectionResetError:
                data = b""
            if data:
                received[i] += data
                continue
            closed[i] = (received[i], time.monotonic())
            selector.unregister(key.fileobj)
    selector.close()


class StalledClientsTest(unittest.TestCase):
    def setUp(self):
        parameters = e2e.BASE_PARAMETERS.replace("THREAD = 4", f"THREAD = {THREADS}")
        self.server = e2e.Server(parameters=parameters).start()
        self.addCleanup(self.server.cleanup)
        self.port = self.server.port
        self.digits = e2e.DigitSet(self.server.path("dig", "DEFAULT.GIF"))
        e2e.get(self.port, "/STALL_WARM|INCR=N")
        self.pid = self.server.process.pid
        fs.wait_no_connections(self.pid)
        self.fds_before = fs.fd_count(self.pid)

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        self.addCleanup(s.close)
        return s

    def test_stalled_connections_do_not_stop_the_others(self):
        silent = []
        for _ in range(SILENT):
            silent.append((self.connect(), time.monotonic()))
        closed = {}  # silent client -> (what it received, when its connection closed)
        closings = threading.Thread(
            target=watch_closings, args=([s for s, _ in silent], closed,
                                         time.monotonic() + fs.RECEIVE_WAIT + 10))
        closings.start()
        halves = []
        for i in range(HALF_LINES):
            s = self.connect()
            s.sendall(f"GET /STALL_HALF{i % 5} HTT".encode())
            halves.append(s)

        answered = []
        lock = threading.Lock()

        def client(index, rng):
            for n in range(index, REQUESTS, CLIENTS):
                path = COUNTER_PATHS[n % len(COUNTER_PATHS)]
                raw = e2e.exchange(self.port, fs.request(path),
                                   timeout=fs.RECEIVE_WAIT + 30)
                if not fs.is_gif_response(raw):
                    raise AssertionError(f"{path}: {raw[:80]!r}")
                with lock:
                    answered.append(time.monotonic())

        errors = []
        started = time.monotonic()
        load = threading.Thread(target=lambda: errors.extend(
            fs.run_clients(CLIENTS, client, started + fs.RECEIVE_WAIT + 60)))
        load.start()

        # Every half line is answered without waiting for the rest of the line.
        for s in halves:
            raw = e2e.read_all(s, timeout=fs.RECEIVE_WAIT + 5)
            self.assertTrue(fs.is_gif_response(raw), raw[:80])

        load.join()
        self.assertEqual(errors, [])
        self.assertEqual(len(answered), REQUESTS)
        busy = max(answered) - started

        # The silent clients: closed without a byte, after the receive wait, however few
        # the workers.
        closings.join()
        self.assertEqual(sorted(closed), list(range(SILENT)), "silent clients still open")
        for data, _ in closed.values():
            self.assertEqual(data, b"")
        waited = [when - silent[i][1] for i, (_, when) in closed.items()]
        self.assertGreater(min(waited), fs.RECEIVE_WAIT - 1)
        self.assertLess(max(waited), fs.RECEIVE_WAIT + 10)  # room for slow builds
        # The 1,000 did not wait for the silent clients.
        self.assertLess(busy, fs.RECEIVE_WAIT - 1)

        counts = e2e.counters(self.port)
        for i, path in enumerate(COUNTER_PATHS):
            name = path[1:].split("|")[0]
            expected = len(range(i, REQUESTS, len(COUNTER_PATHS)))
            self.assertEqual(counts[name][0], expected, name)
        self.assertEqual(sum(counts[f"STALL_HALF{i}"][0] for i in range(5)), HALF_LINES)
        after = e2e.get(self.port, "/STALL_AFTER")
        self.assertTrue(fs.same_picture(after.image(), self.digits.cells_rgb("000001")))

        # Every connection of the test is gone again.
        self.assertEqual(fs.wait_fd_count(self.pid, self.fds_before), self.fds_before)
        self.assertEqual(self.server.stop(), 0)
        # Nothing is logged for a silent client; everyone else has a line.
        self.assertEqual(len(e2e.request_log(self.server)),
                         1 + HALF_LINES + REQUESTS + 2)
        print(f"THREAD = {THREADS}: 1,000 requests answered in {busy:.1f} s; silent clients "
              f"closed after {min(waited):.1f} to {max(waited):.1f} s", flush=True)


if __name__ == "__main__":
    unittest.main()
