"""Several Tallix servers sharing one real redis-server (STORE = redis://...): exact totals,
MAXCNTRS and screening across servers, a Redis that dies while clients count (with and
without a stop of the servers meanwhile: no answered hit is lost), start-up without Redis, and the first-start copy
of a counter file."""

import concurrent.futures
import os
import threading
import time
import unittest

import tallix_e2e as e2e

TABLE_FULL = "Cannot create new counter, max reached"
# Seconds a test waits for held hits to reach Redis once it is back (the link's back-off is
# at most 5 s, the save pass runs every FLUSH seconds).
CATCH_UP_TIMEOUT = 40


class RedisStoreTest(unittest.TestCase):
    def setUp(self):
        self.redis = e2e.RedisServer().start()
        self.addCleanup(self.redis.cleanup)

    def server(self, counter_file=None, **settings):
        """A started Tallix server on this test's Redis."""
        server = e2e.Server(e2e.store_parameters(self.redis.url(), **settings),
                            counter_file=counter_file)
        self.addCleanup(server.cleanup)
        server.start()
        return server

    def hit(self, server, name):
        """One counted request; True when it was answered with a count, False for the
        table-full message image."""
        response = e2e.get(server.port, "/" + name)
        self.assertEqual(response.status, 200, response.raw[:200])
        return response.image().size != e2e.message_size(TABLE_FULL)

    def wait_for_count(self, servers, name, expected, twice=0):
        """Waits until every server's counter report shows the same count for `name`, from
        `expected` up to `expected` + `twice`: hits whose reply Redis never sent because it
        died just after applying them are held and applied again, so each request in flight
        at its death may count twice; none may be lost."""
        def counts():
            seen = [e2e.counters(s.port).get(name, (None,))[0] for s in servers]
            agreed = len(set(seen)) == 1 and seen[0] is not None
            return seen, agreed and expected <= seen[0] <= expected + twice

        e2e.poll(lambda: counts()[1], CATCH_UP_TIMEOUT, interval=0.5)
        seen, _ = counts()
        self.assertEqual(len(set(seen)), 1, seen)
        self.assertIsNotNone(seen[0], seen)
        self.assertGreaterEqual(seen[0], expected, seen)
        self.assertLessEqual(seen[0], expected + twice, seen)

    # --- counting across servers ---

    def test_three_servers_with_sixteen_clients_each_count_every_hit(self):
        servers = [self.server(FLUSH=5) for _ in range(3)]

        def client(server):
            return sum(self.hit(server, "TOTAL") for _ in range(25))

        with concurrent.futures.ThreadPoolExecutor(48) as pool:
            answered = sum(pool.map(client, [s for s in servers for _ in range(16)]))
        self.assertEqual(answered, 3 * 16 * 25)
        for server in servers:
            self.assertEqual(e2e.counters(server.port)["TOTAL"][0], answered)
        # The counter file of each server is a snapshot of the shared counters, written at
        # the stop.
        for server in servers:
            self.assertEqual(server.stop(), 0)
            rows = dict(line.split()[:2] for line in server.read("tqcount").splitlines())
            self.assertEqual(rows["TOTAL"], str(answered))

    def test_maxcntrs_holds_for_the_whole_store(self):
        servers = [self.server(MAXCNTRS=6) for _ in range(3)]
        names = [f"NEW{i}" for i in range(30)]

        def create(i):
            return names[i], self.hit(servers[i % 3], names[i])

        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            created = {name for name, ok in pool.map(create, range(30)) if ok}
        # The servers' new counter files are empty, so nothing was copied first.
        self.assertEqual(len(created), 6)
        for server in servers:
            report = e2e.counters(server.port)
            self.assertEqual(set(report), created)
            self.assertTrue(all(report[name][0] == 1 for name in created))

    def test_a_visitor_screened_by_one_server_is_screened_by_all(self):
        servers = [self.server(SCREEN="Y", SCRTIME=1) for _ in range(3)]
        for server in servers:
            self.hit(server, "SCR")
        self.hit(servers[1], "SCR_OTHER")  # another counter is another visit
        for server in servers:
            report = e2e.counters(server.port)
            self.assertEqual((report["SCR"][0], report["SCR_OTHER"][0]), (1, 1))

    # --- Redis away ---

    def count_while(self, servers, name, during):
        """Clients (4 per server) count `name` until `during(answered)` returns, where
        answered() tells the hits answered with a count so far; returns their number."""
        stop = threading.Event()
        lock = threading.Lock()
        answered = [0]

        def client(server):
            while not stop.is_set():
                counted = self.hit(server, name)
                with lock:
                    answered[0] += counted

        def so_far():
            with lock:
                return answered[0]

        with concurrent.futures.ThreadPoolExecutor(4 * len(servers)) as pool:
            futures = [pool.submit(client, s) for s in servers for _ in range(4)]
            try:
                during(so_far)
            finally:
                stop.set()
            for f in futures:
                f.result()
        return answered[0]

    def wait_for_hits(self, answered, more):
        """Waits until `more` hits beyond those answered so far are answered."""
        target = answered() + more
        self.assertTrue(e2e.poll(lambda: answered() >= target, CATCH_UP_TIMEOUT),
                        f"{answered()} hits answered, waited for {target}")

    def test_hits_answered_while_redis_is_down_are_counted_when_it_is_back(self):
        servers = [self.server(FLUSH=2) for _ in range(2)]
        self.assertTrue(self.hit(servers[0], "OUTAGE"))

        def outage(answered):
            self.wait_for_hits(answered, 20)
            self.redis.kill()
            self.wait_for_hits(answered, 20)
            # Down for some seconds on purpose: the links try again (their back-off) and
            # the save passes (FLUSH = 2) find Redis away.
            time.sleep(2)
            self.redis.start()
            self.wait_for_hits(answered, 20)

        answered = 1 + self.count_while(servers, "OUTAGE", outage)
        # At most one request of each client was in flight when Redis died.
        self.wait_for_count(servers, "OUTAGE", answered, twice=4 * len(servers))
        # The error log reaches its file at the save pass after the notices (FLUSH = 2),
        # which may come after the count is seen.
        read = lambda: servers[0].read("log", "TqError.log")
        e2e.poll(lambda: "/0 is back" in read(), CATCH_UP_TIMEOUT)
        errors = read()
        self.assertEqual(errors.count(" lost: "), 1, errors)
        self.assertEqual(errors.count("/0 is back"), 1, errors)

    def test_hits_held_at_a_stop_are_counted_after_the_next_start(self):
        servers = [self.server(FLUSH=2) for _ in range(2)]
        # Each server learns the counter while Redis is there: none creates one without it.
        for server in servers:
            self.assertTrue(self.hit(server, "JOURNAL"))
        self.redis.kill()
        answered = 2 + self.count_while(servers, "JOURNAL",
                                        lambda so_far: self.wait_for_hits(so_far, 20))
        self.assertGreater(answered, 2)
        for server in servers:
            self.assertEqual(server.stop(), 0)
            self.assertTrue(os.path.exists(server.path("tqcount.held")))
        self.redis.start()
        for server in servers:
            server.start()
        self.wait_for_count(servers, "JOURNAL", answered)
        for server in servers:
            self.assertFalse(os.path.exists(server.path("tqcount.held")))

    # --- start-up ---

    def test_start_up_fails_with_one_line_naming_the_store(self):
        refusing = e2e.ClosedPort()
        self.addCleanup(refusing.close)
        closed = refusing.number
        cases = [
            (f"redis://127.0.0.1:{closed}",
             f"Cannot reach the counter store redis://127.0.0.1:{closed}/0"),
            (f"redis://:pw@127.0.0.1:{closed}/3",
             f"Cannot reach the counter store redis://:********@127.0.0.1:{closed}/3"),
            ("redis://127.0.0.1:0", "STORE: "),
            ("memcache://127.0.0.1", "STORE: "),
        ]
        for store, expected in cases:
            with self.subTest(store=store):
                server = e2e.Server(e2e.store_parameters(store))
                self.addCleanup(server.cleanup)
                self.assertEqual(server.run_to_end(), 1)
                stdout, stderr = server.output()
                lines = [line for line in (stdout + stderr).splitlines()
                         if "STORE" in line or "counter store" in line]
                self.assertEqual(len(lines), 1, stdout + stderr)
                self.assertTrue(lines[0].startswith(expected), lines[0])
                self.assertNotIn("pw", lines[0])

    def test_first_start_copies_the_counter_file_once(self):
        first = self.server(counter_file="ALPHA 41 Jan 02 2020\nBETA 7\n")
        stdout, _ = first.output()
        self.assertIn(f"Copied 3 counters from tqcount into the counter store "
                      f"redis://127.0.0.1:{self.redis.port}/0", stdout)
        self.hit(first, "ALPHA")
        # A second server finds the namespace in use: its own file is not copied.
        second = self.server(counter_file="GAMMA 5\n")
        self.assertNotIn("Copied", second.output()[0])
        report = e2e.counters(second.port)
        self.assertEqual(list(report), ["ALPHA", "BETA", "DEFAULT"])
        self.assertEqual(report["ALPHA"], (42, "Jan 2  2020"))  # as the counter file reads it
        self.assertEqual(report["BETA"][0], 7)


if __name__ == "__main__":
    unittest.main()
