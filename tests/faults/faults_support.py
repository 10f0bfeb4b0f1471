"""Shared helpers of the fault tests: the end-to-end helpers (a server started from
build/tallix on a reserved test port in a temporary directory), plus what these tests watch
from the outside: the server's descriptors, connections and resident memory in /proc, the
counter file's lines, clients that misbehave, and the switches between the short and the
long variants.

Environment:
  TALLIX, TALLIX_DIGITS   the programs (set by CTest, as for the end-to-end tests)
  TALLIX_LONG=1           run the long variants (more rounds, more requests)
  TALLIX_SANITIZER        "address" or "thread" when the server is a sanitizer build (set by
                          CTest in those builds); tests lighten their load or skip checks
                          that the sanitizer's own bookkeeping makes meaningless
"""

import os
import random
import re
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import tallix_e2e as e2e  # noqa: E402,F401  (importable through the path above; re-exported)

# The server's receive wait and its linger after a response, in seconds (kReceiveWaitMs,
# kLingerMs): a connection the server holds is closed within their sum.
RECEIVE_WAIT = 10
LINGER = 1
# Seconds a test allows the server's descriptors to come back to their count: the receive
# wait and the linger, and some room for a loaded machine.
SETTLE_TIME = RECEIVE_WAIT + LINGER + 4

# One line of the counter file: the name (15 columns, longer names run on), the count right-
# aligned in 8 columns, and optionally the start date (month, day, year).
COUNTER_LINE = re.compile(
    r"^(?P<name>[^\s]+) +(?P<count>-?\d+)(?: (?P<month>[A-Z][a-z]{2}) (?P<day>[ \d]\d|\d ) +"
    r"(?P<year>\d{4}))?$")


def long_variant():
    return os.environ.get("TALLIX_LONG", "") not in ("", "0")


def sanitizer():
    return os.environ.get("TALLIX_SANITIZER", "")


def pick(short, long):
    """short in the test command, long with TALLIX_LONG=1."""
    return long if long_variant() else short


def fd_count(pid):
    """Open descriptors of the process."""
    return len(os.listdir(f"/proc/{pid}/fd"))


def rss_kib(pid):
    """Resident memory of the process in KiB (VmRSS)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS in /proc status")


def wait_fd_count(pid, target, timeout=SETTLE_TIME):
    """Waits until the process has at most target descriptors; returns the last count."""
    e2e.poll(lambda: fd_count(pid) <= target, timeout, interval=0.1)
    return fd_count(pid)


def open_connections(pid):
    """The TCP connections of the process (its sockets in /proc/net/tcp and tcp6 in any
    state but listening): those it serves and those it lingers on."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue  # closed meanwhile
        if link.startswith("socket:["):
            inodes.add(link[len("socket:["):-1])
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            listening = fields[3] == "0A"
            if fields[9] in inodes and not listening:
                count += 1
    return count


def wait_no_connections(pid, timeout=SETTLE_TIME):
    """Waits until the process holds no connection (every response sent, every lingering
    close done), so that its descriptors can be counted as they are at rest."""
    assert e2e.poll(lambda: open_connections(pid) == 0, timeout, interval=0.05), \
        f"the server still holds {open_connections(pid)} connections"


def parse_counter_file(text):
    """The counter file as {name: (count, (month, day, year) or None)}. Raises
    AssertionError naming the first line that is not a complete counter line."""
    assert text == "" or text.endswith("\n"), f"last line not complete: {text[-60:]!r}"
    counters = {}
    for number, line in enumerate(text.split("\n")[:-1], 1):
        m = COUNTER_LINE.match(line)
        assert m, f"line {number} is not a counter line: {line!r}"
        assert m["name"] not in counters, f"line {number}: {m['name']} twice"
        date = (m["month"], int(m["day"]), int(m["year"])) if m["month"] else None
        counters[m["name"]] = (int(m["count"]), date)
    return counters


def reset_close(sock):
    """Closes with a reset (SO_LINGER on, zero time) instead of a FIN."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def is_gif_response(raw):
    """True when raw is a complete image response: the status and header lines, then a GIF
    from its signature to its trailer."""
    head = b"HTTP/1.0 200 OK\nContent-type: image/gif\n\n"
    return (raw.startswith(head) and raw[len(head):len(head) + 4] == b"GIF8"
            and raw.endswith(b";"))


def request(path):
    return f"GET {path} HTTP/1.0\r\nUser-Agent: tallix-faults\r\n\r\n".encode("latin-1")


class Sampler(threading.Thread):
    """Samples the server's resident memory every interval seconds until stopped."""

    def __init__(self, pid, interval=0.1):
        super().__init__(daemon=True)
        self.pid, self.interval = pid, interval
        self.samples = []  # (seconds since start, KiB)
        self.halt = threading.Event()

    def run(self):
        start = time.monotonic()
        while not self.halt.is_set():
            try:
                self.samples.append((time.monotonic() - start, rss_kib(self.pid)))
            except (OSError, AssertionError):
                return  # the process has ended
            self.halt.wait(self.interval)

    def stop(self):
        self.halt.set()
        self.join()
        return self.samples


def run_clients(count, work, deadline):
    """Runs work(client_index, rng) in count threads and returns the exceptions they raised
    (in order of the clients). deadline is a time.monotonic() value after which a thread
    still running is reported as hung."""
    errors = [None] * count

    def body(i):
        try:
            work(i, random.Random(i * 7919 + 1))
        except Exception as error:  # noqa: BLE001 (reported to the test)
            errors[i] = error

    threads = [threading.Thread(target=body, args=(i,), daemon=True) for i in range(count)]
    for t in threads:
        t.start()
    for i, t in enumerate(threads):
        t.join(max(0.0, deadline - time.monotonic()))
        if t.is_alive():
            errors[i] = AssertionError(f"client {i} still running at the deadline")
    return [e for e in errors if e is not None]


def same_picture(image, expected):
    """True when image shows exactly the RGB pixels of expected (compared as bytes, so a
    mismatch is reported at once rather than diffed pixel by pixel)."""
    rgb = image.convert("RGB")
    return rgb.size == expected.size and rgb.tobytes() == expected.tobytes()
