"""Kill -9 while clients count and the save thread writes the counter file every 5 seconds,
then restart on the same counter file, round after round.

After every kill the counter file must be complete (every line a counter line, the last one
ended), no count may be lower than one saved before (in an earlier round, or seen in the
file while the round ran), no count may exceed the hits that were sent, and a temporary file
left by a save that the kill interrupted must not stop the next start. Each round lasts long
enough for at least one save, so every round must also move the counts forward.

3 rounds in the test command, 20 with TALLIX_LONG=1; TALLIX_SEED fixes the random moments.
"""

import os
import random
import signal
import threading
import time
import unittest

import faults_support as fs
from faults_support import e2e

CLIENTS = 16
ROUNDS = fs.pick(3, 20)
# Seconds from "Server started" to the kill. The save thread first writes 5 s after it
# starts and then every 5 s (FLUSH = 5), so the earliest kill comes after one save and the
# window spans a whole save period: the kill falls at any phase of the save cycle.
KILL_AFTER = (6.5, 12.0)
TEMP_FILE = "tqcount.tmp"
# Longest pause of a client between two requests (seconds): the clients keep every worker
# busy without taking the machine from the other tests that run beside this one.
PAUSE = 0.02
# Counters and the address of each: different styles and modes that count.
COUNTERS = {
    "KILL_PLAIN": "/KILL_PLAIN",
    "KILL_ODO": "/KILL_ODO|STY=ODO",
    "KILL_LEDS": "/KILL_LEDS|STY=LEDS|NEG=Y",
    "KILL_TURNED": "/KILL_TURNED|STY=TURNED|FW=3",
    "KILL_WIDE": "/KILL_WIDE|DM=9|ROT=180",
    "KILL_ZERO": "/KILL_ZERO|DONT=Y",
}
PARAMETERS = e2e.BASE_PARAMETERS.replace("FLUSH = 15", "FLUSH = 5").replace(
    "THREAD = 4", "THREAD = 8")


class Round:
    """The clients of one round: they count until the server dies, and a watcher reads the
    counter file the whole time."""

    def __init__(self, server, sent, sent_lock):
        self.server, self.sent, self.sent_lock = server, sent, sent_lock
        self.killed = threading.Event()
        self.errors = []
        self.answered = 0
        self.seen = {}  # highest count of each counter in a file read during the round
        self.reads = 0

    def client(self, index, rng):
        port = self.server.port
        names = list(COUNTERS)
        while not self.killed.is_set():
            name = rng.choice(names)
            with self.sent_lock:
                self.sent[name] += 1
            try:
                raw = e2e.exchange(port, fs.request(COUNTERS[name]), timeout=20)
            except OSError:
                if self.killed.is_set():
                    return
                raise
            if self.killed.is_set():
                return
            if not fs.is_gif_response(raw):
                raise AssertionError(f"client {index}: not an image response: {raw[:80]!r}")
            with self.sent_lock:
                self.answered += 1
            time.sleep(rng.uniform(0, PAUSE))  # the pace of the load, not a wait

    def watch(self):
        """Reads the counter file every 20 ms: it must parse whenever it is read."""
        path = self.server.path("tqcount")
        while not self.killed.is_set():
            with open(path, encoding="latin-1") as f:
                text = f.read()
            try:
                counters = fs.parse_counter_file(text)
            except AssertionError as error:
                self.errors.append(AssertionError(f"while running: {error}"))
                return
            self.reads += 1
            for name, (count, _) in counters.items():
                self.seen[name] = max(self.seen.get(name, count), count)
            time.sleep(0.02)  # the pace of the reads, not a wait


class KillRestartTest(unittest.TestCase):
    def setUp(self):
        self.seed = int(os.environ.get("TALLIX_SEED", random.randrange(1 << 30)))
        self.rng = random.Random(self.seed)
        self.server = e2e.Server(parameters=PARAMETERS)
        self.addCleanup(self.server.cleanup)

    def note(self, text):
        print(f"[seed {self.seed}] {text}", flush=True)

    def kill(self):
        self.server.process.send_signal(signal.SIGKILL)
        self.server.process.wait()
        for f in (self.server.stdout, self.server.stderr, self.server.process.stdin):
            f.close()
        self.assertEqual(self.server.process.returncode, -signal.SIGKILL)

    def read_file(self):
        return fs.parse_counter_file(self.server.read("tqcount"))

    def start_and_check_loaded(self, saved):
        """Starts the server and checks that it took every saved count from the file."""
        self.server.start()
        report = e2e.counters(self.server.port)
        for name, count in saved.items():
            self.assertEqual(report[name][0], count, f"{name} after restart")

    def test_kill_during_counting_keeps_the_counter_file_whole(self):
        sent = {name: 0 for name in COUNTERS}
        sent_lock = threading.Lock()
        saved = {}  # name -> count in the file after the latest kill
        dates = {}  # name -> start date (month, day, year), which restarts keep
        strays = 0
        previous_total = 0
        for number in range(ROUNDS):
            self.start_and_check_loaded(saved)
            run = Round(self.server, sent, sent_lock)
            watcher = threading.Thread(target=run.watch, daemon=True)
            watcher.start()
            clients = threading.Thread(
                target=lambda: run.errors.extend(
                    fs.run_clients(CLIENTS, run.client, time.monotonic() + 60)),
                daemon=True)
            clients.start()
            wait = self.rng.uniform(*KILL_AFTER)
            time.sleep(wait)  # the kill falls at a random phase of the save cycle
            run.killed.set()
            self.kill()
            clients.join()
            watcher.join()
            self.assertEqual(run.errors, [], f"round {number}")

            counters = self.read_file()
            self.assertTrue(set(counters) <= set(COUNTERS) | {"DEFAULT"}, counters)
            for name in COUNTERS:
                count, date = counters.get(name, (0, None))
                before = saved.get(name, 0)
                self.assertGreaterEqual(count, before, f"{name} went back in round {number}")
                self.assertGreaterEqual(count, run.seen.get(name, 0),
                                        f"{name} below a count saved during round {number}")
                self.assertLessEqual(count, sent[name], f"{name} above the hits sent")
                if date is not None:
                    self.assertEqual(dates.setdefault(name, date), date, name)
                saved[name] = count
            # The round outlived a save: the hits before it are in the file.
            total = sum(saved.values())
            self.assertGreater(total, previous_total, f"nothing saved in round {number}")
            previous_total = total

            stray = os.path.exists(self.server.path(TEMP_FILE))
            strays += stray
            if number == 0 and not stray:
                # A save the kill cut short leaves a partial temporary file; make one, so
                # that the next start surely meets it.
                self.server.write(TEMP_FILE, "KILL_PLAIN              12 Dec 1")
            self.note(f"round {number}: killed after {wait:.1f} s, {run.answered} answered, "
                      f"{run.reads} reads of the file, saved {sum(saved.values())} hits"
                      f"{', temporary file left' if stray else ''}")

        # A last start on what the rounds left, and a normal stop that saves.
        self.start_and_check_loaded(saved)
        e2e.get(self.server.port, COUNTERS["KILL_PLAIN"])
        self.assertEqual(self.server.stop(), 0)
        final = self.read_file()
        self.assertEqual(final["KILL_PLAIN"][0], saved["KILL_PLAIN"] + 1)
        self.assertFalse(os.path.exists(self.server.path(TEMP_FILE)))
        self.note(f"{ROUNDS} rounds, {sum(sent.values())} hits sent, "
                  f"{sum(saved.values())} kept, {strays} temporary files left by kills")


if __name__ == "__main__":
    unittest.main()
