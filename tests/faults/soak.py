#!/usr/bin/python3
"""Soak run, on demand (not part of the test command): one million requests over mixed
modes and styles from 64 clients against one server, then the server's resident memory and
open descriptors at the start and at the end, and the counts checked against the hits sent.

    /usr/bin/python3 tests/faults/soak.py [--requests N] [--clients N] [--build DIR]

The clients are spread over 8 processes (Python threads alone cannot keep the server busy)
and connect from 32 loopback addresses. Counting is exact here (SCREEN = N), so every
counter's count must equal the hits sent to it. Exits non-zero on any failure.
"""

import argparse
import base64
import multiprocessing
import os
import random
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import faults_support as fs  # noqa: E402
from faults_support import e2e  # noqa: E402

PROCESSES = 8
SOURCES = [f"127.0.0.{n}" for n in range(2, 34)]
AUTH = "Authorization: Basic " + base64.b64encode(
    f"{e2e.LOGIN}:{e2e.PASSWORD}".encode()).decode()
PARAMETERS = (e2e.BASE_PARAMETERS.replace("THREAD = 4", "THREAD = 16")
              .replace("FLUSH = 15", "FLUSH = 5"))
# What the clients ask for: (path, counter it counts or None). Counters in every style,
# every drawing mode, message images and the two reports.
COUNTING = [("/SOAK_A", "SOAK_A"), ("/SOAK_B|STY=ODO", "SOAK_B"),
            ("/SOAK_C|STY=LEDS|NEG=Y", "SOAK_C"), ("/SOAK_D|STY=TURNED|FW=4", "SOAK_D"),
            ("/SOAK_E|DM=9|ROT=270|TRAN=Y|FRGB=SteelBlue", "SOAK_E"),
            ("/SOAK_F|DONT=Y", "SOAK_F"), ("/SOAK_G|DN=LCD|ROT=90", "SOAK_G")]
SHOWING = ["/SOAK_A|INCR=N", "/|STY=CLOCK", "/|MODE=TIME", "/|MODE=DATE|FMT=C-M-D",
           "/|MODE=LIT|FMT=12:34A", "/|MODE=RAND", "/SOAK_B|MODE=GHIT|HFMT=M-D-Y",
           "/SOAK_C|MODE=THIT", "/SOAK_X|BAD=1", "/SOAK_X|DN=MISSING", "/SOAK_X|DM=99"]
REPORTS = ["/|MODE=CREP", "/|MODE=PREP"]


def choose(rng):
    roll = rng.random()
    if roll < 0.6:
        path, counter = rng.choice(COUNTING)
        return fs.request(path), counter
    if roll < 0.98:
        return fs.request(rng.choice(SHOWING)), None
    return f"GET {rng.choice(REPORTS)} HTTP/1.0\r\n{AUTH}\r\n\r\n".encode(), None


def exchange(port, request, rng):
    for attempt in range(5):
        s = socket.socket()
        s.settimeout(60)
        try:
            s.bind((rng.choice(SOURCES), 0))
            s.connect(("127.0.0.1", port))
        except OSError:
            # A busy source address ran out of free ports for the moment: another one.
            s.close()
            if attempt == 4:
                raise
            time.sleep(0.05)  # a moment for the source address's ports to come free
            continue
        try:
            s.sendall(request)
            return e2e.read_all(s, timeout=60)
        finally:
            s.close()


def worker_process(port, requests, threads, seed, results):
    """One client process: threads clients share requests; puts (hits per counter,
    failures, answered) on results."""
    hits = {counter: 0 for _, counter in COUNTING}
    failures = []
    lock = threading.Lock()
    left = [requests]

    def client(index):
        rng = random.Random(seed * 1000 + index)
        while True:
            with lock:
                if left[0] == 0:
                    return
                left[0] -= 1
            request, counter = choose(rng)
            try:
                raw = exchange(port, request, rng)
            except OSError as error:
                with lock:
                    failures.append(f"{request[:40]!r}: {error}")
                continue
            if not raw.startswith(b"HTTP/1.0 200 OK\n") or (
                    b"image/gif" in raw[:60] and not raw.endswith(b";")):
                with lock:
                    failures.append(f"{request[:40]!r}: {raw[:60]!r}")
                continue
            if counter:
                with lock:
                    hits[counter] += 1

    pool = [threading.Thread(target=client, args=(i,)) for i in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    results.put((hits, failures[:20], len(failures)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--requests", type=int, default=1_000_000)
    parser.add_argument("--clients", type=int, default=64)
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--build", default=os.path.join(root, "build"))
    args = parser.parse_args()
    os.environ.setdefault("TALLIX", os.path.join(args.build, "tallix"))
    os.environ.setdefault("TALLIX_DIGITS", os.path.join(args.build, "tallix-digits"))

    server = e2e.Server(parameters=PARAMETERS).start()
    try:
        port, pid = server.port, server.process.pid
        e2e.get(port, "/SOAK_WARM|INCR=N")
        fs.wait_no_connections(pid)
        start_rss, start_fds = fs.rss_kib(pid), fs.fd_count(pid)
        print(f"start: VmRSS {start_rss} KiB, {start_fds} descriptors", flush=True)

        sampler = fs.Sampler(pid, interval=2)
        sampler.start()
        results = multiprocessing.Queue()
        share = [args.requests // PROCESSES + (i < args.requests % PROCESSES)
                 for i in range(PROCESSES)]
        threads = [args.clients // PROCESSES + (i < args.clients % PROCESSES)
                   for i in range(PROCESSES)]
        started = time.monotonic()
        procs = [multiprocessing.Process(target=worker_process,
                                         args=(port, share[i], threads[i], i + 1, results))
                 for i in range(PROCESSES)]
        for p in procs:
            p.start()
        totals = {counter: 0 for _, counter in COUNTING}
        failures, failure_count = [], 0
        for _ in procs:
            hits, some, count = results.get()
            for counter, n in hits.items():
                totals[counter] += n
            failures += some
            failure_count += count
        for p in procs:
            p.join()
        elapsed = time.monotonic() - started
        samples = sampler.stop()

        end_fds = fs.wait_fd_count(pid, start_fds)
        end_rss = fs.rss_kib(pid)
        counts = e2e.counters(port)
        wrong = {c: (counts.get(c, (0,))[0], n) for c, n in totals.items()
                 if counts.get(c, (0,))[0] != n}
        peak = max([end_rss] + [kib for _, kib in samples])
        print(f"{args.requests} requests from {args.clients} clients in {elapsed:.0f} s "
              f"({args.requests / elapsed:.0f}/s); {failure_count} failed")
        print(f"end: VmRSS {end_rss} KiB (peak {peak} KiB while running), "
              f"{end_fds} descriptors")
        print("VmRSS every 2 s (KiB): " + " ".join(str(k) for _, k in samples))
        for line in failures:
            print("failure:", line)
        if wrong:
            print("counts differ from the hits sent (counted, sent):", wrong)
        status = server.stop()
        ok = failure_count == 0 and not wrong and end_fds == start_fds and status == 0
        print("soak " + ("passed" if ok else "FAILED") + f" (server exit status {status})")
        return 0 if ok else 1
    finally:
        server.cleanup()


if __name__ == "__main__":
    sys.exit(main())
