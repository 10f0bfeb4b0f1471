"""Clients that connect and send nothing hold a worker for the receive wait only, while
other clients wait for a free worker.
"""

import socket
import time
import unittest

import tallix_e2e as e2e


class IdleConnectionTest(unittest.TestCase):
    """Clients that connect and send nothing hold a worker for the receive wait only."""

    RECEIVE_WAIT = 10  # seconds, the server's kReceiveWaitMs

    def test_idle_connections_on_every_worker(self):
        server = e2e.Server(parameters=e2e.BASE_PARAMETERS.replace("THREAD = 4", "THREAD = 2"))
        self.addCleanup(server.cleanup)
        port = server.start().port
        idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(2)]
        for s in idle:
            self.addCleanup(s.close)
        time.sleep(0.5)  # both taken by the two workers

        started = time.monotonic()
        response = e2e.get(port, "/AFTER_IDLE")
        waited = time.monotonic() - started
        self.assertEqual(response.status, 200)
        self.assertEqual(e2e.counters(port)["AFTER_IDLE"][0], 1)
        # Served once a worker gave up on its silent client: not before, and not held for a
        # second wait (the upper bound leaves room for a slow sanitizer build on two cores).
        self.assertGreater(waited, self.RECEIVE_WAIT - 2)
        self.assertLess(waited, 2 * self.RECEIVE_WAIT)
        # The silent clients were closed without a response.
        for s in idle:
            self.assertEqual(e2e.read_all(s, timeout=5), b"")

        self.assertEqual(server.stop(), 0)
        urls = [e["url"] for e in e2e.request_log(server)]
        self.assertEqual(urls, ["/AFTER_IDLE", "/|MODE=CREP"])


if __name__ == "__main__":
    unittest.main()
