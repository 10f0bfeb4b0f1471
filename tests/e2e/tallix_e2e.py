"""Shared helpers of the end-to-end tests: a Tallix server started from build/tallix in a
temporary directory (its own parameter file, counter file, digit sets and logs) on a port
reserved for the test, raw HTTP over sockets, digit-set metrics and GIF decoding with Pillow
(Debian's python3-pil), which is independent of our own GIF code, and polling with a
deadline for what a test waits for.

CTest passes the programs through the environment: TALLIX (build/tallix), TALLIX_DIGITS
(build/tallix-digits) and TALLIX_EXAMPLES (the examples folder of the sources).
"""

import base64
import errno
import io
import os
import random
import re
import selectors
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

# Seconds a test waits for the server to come up and to end.
START_TIMEOUT = 20
STOP_TIMEOUT = 30
# Seconds a client waits for a response before the test fails.
RESPONSE_TIMEOUT = 30

# The parameter file of most tests: digit sets made by tallix-digits, LOGIN/PASSWORD set.
LOGIN = "admin"
PASSWORD = "s3cret"
BASE_PARAMETERS = f"""\
THREAD = 4
MAXCNTRS = 50
MAXDIG = 10
FLUSH = 15
CFILE = tqcount
NEWCFILE = Y
DPATH = dig
LPATH = log
LOGREQ = Y
LOGERR = Y
ALLOWNEW = Y
ONTHEFLY = Y
LOGIN = {LOGIN}
PASSWORD = {PASSWORD}

[DEFAULT]
DIGIT = DEFAULT
DMAX = 6

[ODO]
DIGIT = ODOMETER
FWIDTH = 4
FCOLOR = 255;0;0

[LEDS]
DIGIT = LED
DMAX = 4

[CLOCK]
MODE = TIME
FORMAT = 24
DIGIT = LED

[TURNED]
DIGIT = PLAIN
ROTATE = 90
"""

# Digit-set file name in the test's digit directory -> tallix-digits design.
DIGIT_SETS = {"DEFAULT": "plain", "PLAIN": "plain", "ODOMETER": "odometer", "LED": "led",
              "LCD": "lcd"}


def program(name):
    path = os.environ.get(name)
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest(f"{name} is not set to an executable")
    return path


def poll(condition, timeout, interval=0.02):
    """Calls condition() until it returns a true value or `timeout` seconds have passed;
    returns its last value, so the caller asserts on what it saw."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


# Ports of the servers that tests start (Tallix, nginx, redis-server). They lie outside the
# system's ephemeral range (the ports that connect() and a bind to port 0 hand out), so no
# client connection of any test holds one, and a server restarted on its port finds it free.
# A port is reserved by an abstract Unix socket named after it, which every test program of
# this project takes before it uses the port (tests/net/TestPort.h does the same in C++), so
# two tests never choose the same one; the system frees the name when its holder ends.
PORT_LOCK_NAME = "tallix-test-port-{}"
ADDRESS_IN_USE = "Address already in use"


def port_range():
    """The range (first, last) that test ports are chosen from: below the ephemeral range
    when there is room, else above it."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
    except (OSError, ValueError):
        low, high = 32768, 60999
    if low - 1 - 20000 >= 1000:
        return 20000, low - 1
    if 65535 - (high + 1) >= 1000:
        return high + 1, 65535
    return 1024, 65535


class ReservedPort:
    """A TCP port reserved for one test until release(); `number` is the port. On a
    reservation nothing listened on the port (on any address); a program of another
    project may still take it first, so who starts a server on it retries with another
    port (move()) when the bind is refused."""

    def __init__(self):
        self.lock = None
        self.number = None
        self.move()

    def move(self):
        """Gives up the port and reserves another."""
        self.release()
        first, last = port_range()
        rng = random.Random()
        for _ in range(1000):
            number = rng.randint(first, last)
            lock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                lock.bind(b"\0" + PORT_LOCK_NAME.format(number).encode())
            except OSError:
                lock.close()
                continue  # another test holds it
            if self.bindable(number):
                self.lock, self.number = lock, number
                return number
            lock.close()
        raise AssertionError(f"no free test port in {first}..{last}")

    @staticmethod
    def bindable(number):
        """True when a listening socket could bind the port now, as the servers do (any
        address, the address reusable, so connections of an earlier run in TIME_WAIT do
        not count)."""
        with socket.socket() as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind(("0.0.0.0", number))
            except OSError:
                return False
        return True

    def release(self):
        if self.lock is not None:
            self.lock.close()
            self.lock = None


class ClosedPort:
    """A port of 127.0.0.1 where every connection is refused, as long as the object is
    open: a socket bound to it that does not listen keeps anyone else from taking it."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.number = self.socket.getsockname()[1]

    def close(self):
        self.socket.close()


def make_digit_sets(directory):
    """Draws the digit sets with tallix-digits into directory (NAME.GIF each)."""
    os.makedirs(directory, exist_ok=True)
    digits = program("TALLIX_DIGITS")
    for name, design in DIGIT_SETS.items():
        subprocess.run([digits, "make", design, os.path.join(directory, name + ".GIF")],
                       check=True, capture_output=True, timeout=60)


class DigitSet:
    """The cells of a digit GIF as the server lays them out: widths and left edges from
    the width extension (read by tallix-digits info), the picture decoded by Pillow."""

    CELL_OF = {**{str(d): d for d in range(10)}, "-": 10, ":": 11, "A": 12, "P": 13}

    def __init__(self, path):
        from PIL import Image
        out = subprocess.run([program("TALLIX_DIGITS"), "info", path], check=True,
                             capture_output=True, text=True, timeout=60).stdout
        fields = dict(line.split(": ", 1) for line in out.splitlines())
        self.left = [int(v) for v in fields["left"].split()]
        self.width = [int(v) for v in fields["width"].split()]
        with open(path, "rb") as f:
            self.image = Image.open(io.BytesIO(f.read()))
            self.image.load()
        self.height = self.image.size[1]
        self.transparency = self.image.info.get("transparency")

    def text_width(self, text):
        return sum(self.width[self.CELL_OF[c]] for c in text[:10] if c in self.CELL_OF)

    def size(self, text, frame=0, rotate=0):
        """Size of the composed image of text (at most 10 characters drawn)."""
        w, h = self.text_width(text) + 2 * frame, self.height + 2 * frame
        return (h, w) if rotate in (90, 270) else (w, h)

    def cells_rgb(self, text):
        """The cells of text side by side as one RGB image."""
        from PIL import Image
        rgb = self.image.convert("RGB")
        out = Image.new("RGB", (self.text_width(text), self.height))
        x = 0
        for c in text:
            i = self.CELL_OF[c]
            cell = rgb.crop((self.left[i], 0, self.left[i] + self.width[i], self.height))
            out.paste(cell, (x, 0))
            x += self.width[i]
        return out


def message_size(text):
    """Size of the message image of text: 8-pixel frame, 8x16 font cells, margins."""
    return 8 * len(text) + 26, 42


def decode_gif(body):
    from PIL import Image
    image = Image.open(io.BytesIO(body))
    image.load()
    return image


def decode_png_size(data):
    """Size of a PNG as Pillow reads it."""
    from PIL import Image
    return Image.open(io.BytesIO(data)).size


class Response:
    """A raw HTTP response: status line, header lines (bare LF or CR LF), body."""

    def __init__(self, raw):
        self.raw = raw
        head, sep, self.body = raw.partition(b"\n\n")
        if not sep:
            head, self.body = raw, b""
        lines = head.decode("latin-1").split("\n")
        self.status_line = lines[0] if lines else ""
        self.headers = lines[1:]
        parts = self.status_line.split()
        self.status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None

    @property
    def content_type(self):
        for line in self.headers:
            if line.lower().startswith("content-type:"):
                return line.split(":", 1)[1].strip()
        return None

    def image(self):
        return decode_gif(self.body)


def read_all(sock, timeout=RESPONSE_TIMEOUT):
    """Reads until the server closes the connection."""
    sock.settimeout(timeout)
    chunks = []
    while True:
        data = sock.recv(65536)
        if not data:
            return b"".join(chunks)
        chunks.append(data)


def exchange(port, request_bytes, timeout=RESPONSE_TIMEOUT):
    """Sends request_bytes on a new connection and returns everything the server sent."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request_bytes)
        return read_all(s, timeout)


def exchange_many(port, requests, at_once=32, timeout=RESPONSE_TIMEOUT):
    """Sends each of `requests` on a connection of its own, `at_once` connections open at a
    time, and returns everything the server sent on each, in the order of the requests.
    One thread drives them all through non-blocking sockets, so the client spends its time
    on the connections rather than on switching threads. Fails when no connection moves for
    `timeout` seconds."""
    selector = selectors.DefaultSelector()
    responses = [None] * len(requests)
    following = iter(range(len(requests)))

    def open_next():
        index = next(following, None)
        if index is None:
            return
        s = socket.socket()
        s.setblocking(False)
        error = s.connect_ex(("127.0.0.1", port))
        if error not in (0, errno.EINPROGRESS):
            s.close()
            raise OSError(error, os.strerror(error))
        # [request index, bytes still to send, bytes received]
        selector.register(s, selectors.EVENT_WRITE, [index, requests[index], []])

    for _ in range(at_once):
        open_next()
    while selector.get_map():
        events = selector.select(timeout)
        if not events:
            raise AssertionError(f"no connection moved for {timeout} s")
        for key, _ in events:
            s, state = key.fileobj, key.data
            if state[1]:
                state[1] = state[1][s.send(state[1]):]
                if not state[1]:
                    selector.modify(s, selectors.EVENT_READ, state)
                continue
            data = s.recv(65536)
            if data:
                state[2].append(data)
                continue
            selector.unregister(s)
            s.close()
            responses[state[0]] = b"".join(state[2])
            open_next()
    selector.close()
    return responses


def get(port, path, auth=None, extra_headers=()):
    """A browser-like GET of path; auth is (user, password) for Basic credentials."""
    lines = [f"GET {path} HTTP/1.0", "User-Agent: tallix-e2e", "Accept: image/gif, */*"]
    if auth:
        token = base64.b64encode(f"{auth[0]}:{auth[1]}".encode()).decode()
        lines.append(f"Authorization: Basic {token}")
    lines.extend(extra_headers)
    request = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
    return Response(exchange(port, request))


COUNTER_ROW = re.compile(r"<tr><td>([^<]*)</td><td>(-?\d+)</td><td>([^<]*)</td></tr>")


def counters(port, auth=(LOGIN, PASSWORD)):
    """The counter report as {name: (count, start date)}."""
    response = get(port, "/|MODE=CREP", auth=auth)
    assert response.status == 200, response.raw[:200]
    text = response.body.decode("latin-1")
    return {m.group(1): (int(m.group(2)), m.group(3)) for m in COUNTER_ROW.finditer(text)}


class Server:
    """One build/tallix process in its own temporary directory.

    The directory holds params.txt, the digit sets in dig/ (drawn by tallix-digits, or
    copied from digit_dir), the logs in log/ and the counter file tqcount. Standard input
    is a pipe, so the test can press keys.

    Without a `port` the server gets a reserved test port; should another program hold it
    after all (the server prints "Bind(): Address already in use" and exits 2), it is
    started again on another one, so `port` is known only once it has started. A given
    `port` is used as it is.
    """

    def __init__(self, parameters=BASE_PARAMETERS, counter_file=None, extra_args=(),
                 port=None, make_logs=True, digit_dir=None):
        self.dir = tempfile.mkdtemp(prefix="tallix-e2e-")
        self.reserved = None if port else ReservedPort()
        self.port = port or self.reserved.number
        if digit_dir:
            shutil.copytree(digit_dir, self.path("dig"))
        else:
            make_digit_sets(self.path("dig"))
        if make_logs:
            os.makedirs(self.path("log"))
        self.write("params.txt", parameters)
        if counter_file is not None:
            self.write("tqcount", counter_file)
        self.args = [program("TALLIX"), "params.txt", str(self.port), *extra_args]
        self.process = None
        self.returncode = None

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def read(self, *names):
        with open(self.path(*names), encoding="latin-1") as f:
            return f.read()

    def start(self, wait=True, stdin=subprocess.PIPE, **popen_args):
        """Starts the server; stdin=subprocess.DEVNULL runs it without a console, as a
        service manager does. popen_args go to subprocess.Popen as they are."""
        self.launch = dict(stdin=stdin, **popen_args)
        self._launch()
        if wait:
            self.wait_started()
        return self

    def _launch(self):
        self.stdout = open(self.path("stdout.txt"), "wb")
        self.stderr = open(self.path("stderr.txt"), "wb")
        self.process = subprocess.Popen(self.args, cwd=self.dir, stdout=self.stdout,
                                        stderr=self.stderr, **self.launch)

    def _port_was_taken(self, status):
        """True when the server ended because another program held its reserved port;
        it is then started again on another port."""
        if self.reserved is None or status != 2:
            return False
        if f"Bind(): {ADDRESS_IN_USE}" not in self.read("stderr.txt"):
            return False
        self._close_files()
        old = self.port
        self.port = self.reserved.move()
        self.args = [str(self.port) if a == str(old) else a for a in self.args]
        self._launch()
        return True

    def wait_started(self):
        def started():
            if "Server started" in self.read("stderr.txt"):
                return True
            status = self.process.poll()
            if status is not None and not self._port_was_taken(status):
                raise AssertionError(f"server exited {status} at start:\n"
                                     + self.read("stderr.txt"))
            return False

        if not poll(started, START_TIMEOUT, interval=0.05):
            raise AssertionError("server did not start:\n" + self.read("stderr.txt"))

    def press(self, keys):
        self.process.stdin.write(keys.encode())
        self.process.stdin.flush()

    def signal(self, signum):
        self.process.send_signal(signum)

    def wait(self, timeout=STOP_TIMEOUT):
        """Waits for the process to end and returns its exit status."""
        try:
            self.returncode = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("server did not end:\n" + self.read("stderr.txt"))
        self._close_files()
        return self.returncode

    def _close_files(self):
        for f in (self.stdout, self.stderr, self.process.stdin):
            if f:
                f.close()

    def stop(self):
        """Quits with Q and returns the exit status."""
        if self.process.poll() is None:
            self.press("q")
        return self.wait()

    def run_to_end(self, timeout=STOP_TIMEOUT):
        """Runs the server and waits for it to end by itself (a start-up failure)."""
        self.start(wait=False, stdin=subprocess.DEVNULL)
        while True:
            status = self.wait(timeout)
            if not self._port_was_taken(status):
                return status

    def output(self):
        return self.read("stdout.txt"), self.read("stderr.txt")

    def cleanup(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.reserved is not None:
            self.reserved.release()
        shutil.rmtree(self.dir, ignore_errors=True)


class SharedServerTest(unittest.TestCase):
    """Tests that share one server, `cls.server`, which the subclass's setUpClass starts.
    After the last test the server is stopped, and must end with exit status 0, and its
    directory removed."""

    @classmethod
    def tearDownClass(cls):
        try:
            status = cls.server.stop()
            assert status == 0, f"exit status {status}"
        finally:
            cls.server.cleanup()


def today_stamp():
    """Today's date as the server stamps a new counter ("%b %d %Y", English months)."""
    months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
    t = time.localtime()
    return f"{months[t.tm_mon - 1]} {t.tm_mday:02d} {t.tm_year}"


REQUEST_LOG_LINE = re.compile(
    r'^(?P<address>\S+) - - \[(?P<time>\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4})\] '
    r'"(?P<url>[^"]*)" (?P<status>\d+) (?P<bytes>\d+)$')


def request_log(server):
    """The request-log lines as dicts (address, time, url, status, bytes)."""
    lines = server.read("log", "Tallix.log").splitlines()
    entries = []
    for line in lines:
        m = REQUEST_LOG_LINE.match(line)
        assert m, f"not a request-log line: {line!r}"
        entries.append({**m.groupdict(), "status": int(m["status"]), "bytes": int(m["bytes"])})
    return entries


REDIS_READY = "Ready to accept connections"


class RedisServer:
    """Debian's redis-server on a reserved test port of 127.0.0.1 in a temporary directory,
    with the append-only file on, written before every reply (appendfsync always), and no
    snapshots. kill() ends it at once (SIGKILL, like a crash or a pulled cable: nothing it
    had not written is kept; with the file written before each reply, every command it
    answered is kept); start() brings it back on the same port with the same data. Should
    another program hold the port at the first start, it moves to another one; later starts
    keep the port, which the reservation keeps for it meanwhile."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tallix-redis-")
        self.reserved = ReservedPort()
        self.port = self.reserved.number
        self.process = None
        self.started = False

    def log_path(self):
        return os.path.join(self.dir, "redis.log")

    def log(self):
        try:
            with open(self.log_path()) as f:
                return f.read()
        except OSError:
            return ""

    def start(self):
        while True:
            if not self.started and os.path.exists(self.log_path()):
                os.remove(self.log_path())  # only this attempt's lines
            self.ready_lines = self.log().count(REDIS_READY)
            self.process = subprocess.Popen(
                ["redis-server", "--port", str(self.port), "--bind", "127.0.0.1",
                 "--dir", self.dir, "--save", "", "--appendonly", "yes",
                 "--appendfsync", "always", "--logfile", self.log_path()],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            answered = poll(self.answers, START_TIMEOUT, interval=0.05)
            if answered == "+PONG":
                self.started = True
                return self
            if (self.started or self.process.poll() is None
                    or ADDRESS_IN_USE not in self.log()):
                raise AssertionError("redis-server did not start:\n" + self.log()[-2000:])
            self.port = self.reserved.move()

    def answers(self):
        """"+PONG" when the server answers; "ended" when its process has ended. Only a
        server that has logged that it is ready counts: an answer before that is another
        program's."""
        if self.process.poll() is not None:
            return "ended"
        if self.log().count(REDIS_READY) <= self.ready_lines:
            return ""
        try:
            reply = self.command("PING")
            return reply if reply == "+PONG" else ""
        except OSError:
            return ""

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def command(self, *args):
        """Sends one command and returns its reply's first line (enough for the tests)."""
        request = f"*{len(args)}\r\n" + "".join(f"${len(a)}\r\n{a}\r\n" for a in args)
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
            s.sendall(request.encode())
            s.settimeout(5)
            reply = b""
            while not reply.endswith(b"\r\n"):
                data = s.recv(4096)
                if not data:
                    break
                reply += data
        return reply.decode("latin-1").split("\r\n")[0]

    def url(self):
        return f"redis://127.0.0.1:{self.port}"

    def cleanup(self):
        self.kill()
        self.reserved.release()
        shutil.rmtree(self.dir, ignore_errors=True)


def with_settings(base=BASE_PARAMETERS, **settings):
    """`base` with the given settings replaced or, when it has none of that name, added at
    the top, among the server's own settings (MAXCNTRS=300, SCREEN="Y"...)."""
    text = base
    for name, value in settings.items():
        line = re.compile(rf"^{name} = .*$", re.M)
        if line.search(text):
            text = line.sub(f"{name} = {value}", text, count=1)
        else:
            text = f"{name} = {value}\n" + text
    return text


def store_parameters(store, key="tallix", **settings):
    """BASE_PARAMETERS with STORE and STOREKEY set and the given settings replaced or added
    (MAXCNTRS=6, FLUSH=5, SCREEN="Y"...)."""
    return with_settings(f"STORE = {store}\nSTOREKEY = {key}\n" + BASE_PARAMETERS, **settings)
