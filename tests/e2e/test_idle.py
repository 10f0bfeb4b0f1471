"""Idle clients: connections that send nothing wait for their request in the main thread's
epoll set, not on a worker, and a client that never reads its response holds a worker for
the send wait only.
"""

import os
import resource
import select
import signal
import socket
import statistics
import threading
import time
import unittest

import tallix_e2e as e2e

from PIL import Image

RECEIVE_WAIT = 10  # seconds, the server's kReceiveWaitMs, also its send wait
PER_ADDRESS = 256  # kWaitingPerAddress


def idle_connections(port, count, first_address=2, per_address=100):
    """Opens `count` connections that send nothing, `per_address` from each of the loopback
    addresses 127.0.0.<first_address>, ..."""
    sockets = []
    for i in range(count):
        s = socket.socket()
        # Its port, left in TIME_WAIT at the close, stays open to a later server's bind.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((f"127.0.0.{first_address + i // per_address}", 0))
        s.connect(("127.0.0.1", port))
        sockets.append(s)
    return sockets


def watched(server):
    """Descriptors that the server's epoll sets watch: besides a fixed number (the
    workers' listening socket and wake handle), the connections that wait in the waiter."""
    pid = server.process.pid
    total = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") != "anon_inode:[eventpoll]":
                continue
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                total += sum(line.startswith("tfd:") for line in f)
        except OSError:
            continue  # closed meanwhile
    return total


def wait_waiting(server, before, count):
    """Waits until the server's epoll sets watch `count` descriptors more than `before`:
    that many new silent connections wait in the waiter."""
    taken = e2e.poll(lambda: watched(server) >= before + count, e2e.START_TIMEOUT)
    assert taken, f"{watched(server) - before} of {count} connections wait in the waiter"


def closed_by_server(s, timeout):
    """True when the server closed s (without sending a byte) within timeout seconds."""
    readable, _, _ = select.select([s], [], [], timeout)
    if not readable:
        return False
    return s.recv(1) == b""


def request_time(port, path):
    started = time.monotonic()
    response = e2e.get(port, path)
    elapsed = time.monotonic() - started
    assert response.status == 200, response.status
    return elapsed


class IdleConnectionTest(unittest.TestCase):
    """Silent clients hold no worker: requests are answered while they wait."""

    def start(self, threads=2, extra=""):
        parameters = e2e.BASE_PARAMETERS.replace("THREAD = 4", f"THREAD = {threads}") + extra
        server = e2e.Server(parameters=parameters)
        self.addCleanup(server.cleanup)
        return server, server.start().port

    def test_requests_do_not_wait_for_idle_connections(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 1100 <= hard:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        server, port = self.start()
        times = {}
        before = watched(server)
        for count in (0, 100, 1000):
            idle = idle_connections(port, count)
            try:
                wait_waiting(server, before, count)
                times[count] = statistics.median(
                    request_time(port, f"/IDLE_{count}") for _ in range(5))
                # Every idle connection is still open, waiting for its request.
                readable, _, _ = select.select(idle, [], [], 0)
                self.assertEqual(readable, [])
            finally:
                for s in idle:
                    s.close()
            # The closed ones have left the waiter before the next round counts its own.
            self.assertTrue(e2e.poll(lambda: watched(server) <= before, e2e.START_TIMEOUT))
        print("request time (median of 5) with 0, 100, 1,000 idle connections: " +
              ", ".join(f"{times[c] * 1e3:.2f} ms" for c in (0, 100, 1000)))
        # Far below the receive wait that a worker would spend on an idle client.
        for count in (100, 1000):
            self.assertLess(times[count], 1.0, times)
        counts = e2e.counters(port)
        self.assertEqual([counts[f"IDLE_{c}"][0] for c in (0, 100, 1000)], [5, 5, 5])
        self.assertEqual(server.stop(), 0)

    def test_silent_client_is_closed_without_answer_after_the_wait(self):
        server, port = self.start()
        idle = idle_connections(port, 2)
        opened = time.monotonic()
        self.assertLess(request_time(port, "/AFTER_IDLE"), 1.0)
        for s in idle:
            self.assertTrue(closed_by_server(s, 2 * RECEIVE_WAIT))
            s.close()
        waited = time.monotonic() - opened
        self.assertGreater(waited, RECEIVE_WAIT - 1)
        self.assertEqual(server.stop(), 0)
        # Nothing is logged for the silent clients.
        urls = [e["url"] for e in e2e.request_log(server)]
        self.assertEqual(urls, ["/AFTER_IDLE"])

    def test_oldest_connections_of_an_address_make_room(self):
        server, port = self.start()
        extra = 4
        # The workers that accept connections hand the silent ones to the waiter within a
        # fraction of a millisecond, in the order in which they come to it; so the oldest
        # are opened, and wait in the waiter, before the rest come.
        before = watched(server)
        crowd = idle_connections(port, extra, first_address=3, per_address=PER_ADDRESS + extra)
        wait_waiting(server, before, extra)
        crowd += idle_connections(port, PER_ADDRESS, first_address=3,
                                  per_address=PER_ADDRESS + extra)
        other = idle_connections(port, 1, first_address=4)
        # The oldest of the crowded address are closed at once and without an answer; the
        # rest and the other address's connection still wait.
        for s in crowd[:extra]:
            self.assertTrue(closed_by_server(s, 5))
        readable, _, _ = select.select(crowd[extra:] + other, [], [], 0.5)
        self.assertEqual(readable, [])
        # A waiting connection that sends its request is still answered.
        crowd[-1].sendall(b"GET /CROWD HTTP/1.0\r\n\r\n")
        self.assertEqual(e2e.Response(e2e.read_all(crowd[-1])).status, 200)
        for s in crowd + other:
            s.close()
        self.assertEqual(server.stop(), 0)


def hold_workers(port, count):
    """Opens `count` clients that ask for the big image and never read; returns them once
    the workers are busy sending to them (the first bytes of each response have come)."""
    stuck = []
    for _ in range(count):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", port))
        s.sendall(b"GET /STUCK|STY=BIG HTTP/1.0\r\n\r\n")
        stuck.append(s)
    sending = e2e.poll(lambda: len(select.select(stuck, [], [], 0)[0]) == count,
                       e2e.RESPONSE_TIMEOUT)
    assert sending, "the workers did not start sending"
    return stuck


class SendLimitTest(unittest.TestCase):
    """A client that never reads a response larger than the socket buffers."""

    def test_client_that_never_reads_is_cut_off(self):
        # An operator's digit set of noise: an eight-digit counter is larger than what the
        # system buffers on both sides of a loopback connection (4 MiB at most).
        server = e2e.Server(parameters=e2e.BASE_PARAMETERS.replace("THREAD = 4", "THREAD = 2") +
                            "\n[BIG]\nDIGIT = NOISE\nDMAX = 8\n")
        self.addCleanup(server.cleanup)
        width, height = 12000, 800
        Image.frombytes("L", (width, height), os.urandom(width * height)).save(
            server.path("dig", "NOISE.GIF"))
        port = server.start().port
        whole = len(e2e.get(port, "/WHOLE|STY=BIG").body)
        self.assertGreater(whole, 6_000_000)

        stuck = hold_workers(port, 2)  # one for each worker
        # Both workers are held by the clients that do not read; the server answers others
        # once the send wait has cut them off.
        started = time.monotonic()
        self.assertEqual(e2e.get(port, "/OTHER").status, 200)
        self.assertLess(time.monotonic() - started, RECEIVE_WAIT + 5)

        for s in stuck:  # a new pair holds both workers again
            s.close()
        stuck = hold_workers(port, 2)
        stopping = time.monotonic()
        server.signal(signal.SIGTERM)
        self.assertEqual(server.wait(), 0)
        # The stop waits for the cut-off sends, not the full 15-second shutdown wait.
        self.assertLess(time.monotonic() - stopping, 14)
        for s in stuck:
            s.close()
        log = e2e.request_log(server)
        self.assertIn("/OTHER", [e["url"] for e in log])
        big = [e for e in log if e["url"].startswith("/STUCK")]
        self.assertEqual(len(big), 4)
        # The log counts the body bytes the socket took: a part of the image.
        self.assertTrue(all(0 < e["bytes"] < whole // 2 for e in big), big)


if __name__ == "__main__":
    unittest.main()
