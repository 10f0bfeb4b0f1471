"""A save that fails under load: while 8 clients count, read reports and fill the logs, a
directory named like the save's temporary file (tqcount.tmp) makes the next save fail. The
server must print the message, stop its threads, try a last save, close the logs and end
with status 1, every time: no crash, no hang, whole log lines. 20 rounds (FLUSH = 5), four
servers at a time.
"""

import os
import concurrent.futures
import random
import socket
import threading
import time
import unittest

import faults_support as fs
from faults_support import e2e

ROUNDS = 20
# Rounds run at the same time, each with its own server.
PARALLEL = 4
CLIENTS = 8
PARAMETERS = e2e.BASE_PARAMETERS.replace("FLUSH = 15", "FLUSH = 5").replace(
    "THREAD = 4", "THREAD = 8")
PATHS = ["/SAVE_A", "/SAVE_B|STY=ODO", "/SAVE_C|STY=LEDS|NEG=Y", "/|MODE=CREP", "/%7F\x01x"]
# Seconds the failed save may take to come (FLUSH) and the stop to end (the shutdown's wait
# for busy workers), with room for a loaded machine.
END_TIMEOUT = 5 + 15 + 10
SAVE_FAILED = "Cannot open counter file for writing tqcount\n"


def load(port, stop_at):
    """Requests until the server is gone or stop_at (time.monotonic()) has passed."""
    def work(index, rng):
        while time.monotonic() < stop_at:
            path = PATHS[rng.randrange(len(PATHS))]
            try:
                e2e.exchange(port, f"GET {path} HTTP/1.0\r\n\r\n".encode("latin-1"), timeout=20)
            except (ConnectionError, socket.timeout, OSError):
                return  # the server has stopped
    return work


class SaveFailureTest(unittest.TestCase):

    def test_failed_save_under_load_ends_with_status_1_every_time(self):
        seed = int(os.environ.get("TALLIX_SEED", "13"))
        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            problems = list(pool.map(lambda n: run_round(random.Random(seed * 1000 + n)),
                                     range(ROUNDS)))
        for round_number, problem in enumerate(problems):
            with self.subTest(round=round_number):
                self.assertEqual(problem, "")


def run_round(rng):
    """One round; returns "" when the server ended as it should, else what went wrong."""
    server = e2e.Server(parameters=PARAMETERS)
    try:
        server.start()
        deadline = time.monotonic() + END_TIMEOUT + 5
        clients = threading.Thread(
            target=lambda: fs.run_clients(CLIENTS, load(server.port, deadline), deadline + 25),
            daemon=True)
        clients.start()
        time.sleep(rng.uniform(0.2, 5.0))  # the fault comes at a random moment of the load
        os.mkdir(server.path("tqcount.tmp"))
        status = server.wait(timeout=END_TIMEOUT)
        clients.join(30)
        out, err = server.output()
        if status != 1:
            return f"exit status {status}: {err[-2000:]}"
        if SAVE_FAILED not in err:
            return f"no save message: {err[-2000:]}"
        if not err.endswith("\n.........Tallix closed\n"):
            return f"not closed: {err[-500:]}"
        with open(server.path("log", "Tallix.log"), "rb") as f:
            text = f.read()
        if not (text == b"" or text.endswith(b"\n")):
            return "request log ends in a cut line"
        for line in text.decode("ascii").splitlines():
            if not e2e.re.fullmatch(e2e.REQUEST_LOG_LINE, line):
                return f"bad request-log line: {line!r}"
        return ""
    finally:
        server.cleanup()


if __name__ == "__main__":
    unittest.main()
