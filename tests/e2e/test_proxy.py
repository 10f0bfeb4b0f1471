"""Tallix behind a proxy: X-Forwarded-For from a trusted proxy names the visitor for
repeat-visit screening and the request log, from any other address it is ignored, and
NOCACHE = Y adds the no-cache lines to every response.

DirectTest plays the proxy itself (it connects from 127.0.0.1 and writes the header);
NginxTest runs Debian's nginx in front of Tallix with examples/nginx-proxy.conf, readers
connecting to nginx from different loopback addresses (127.0.0.2, 127.0.0.3, ...).
"""

import os
import shutil
import socket
import subprocess
import tempfile
import unittest

import tallix_e2e as e2e
from tallix_e2e import LOGIN, PASSWORD

NO_CACHE_LINES = [
    "Cache-Control: max-age=0, no-cache, no-store, must-revalidate",
    "Pragma: no-cache",
    "Expires: Thu, 01 Jan 1970 00:00:00 GMT",
]

SCREENED = e2e.BASE_PARAMETERS.replace("ONTHEFLY = Y\n", "ONTHEFLY = Y\nSCREEN = Y\n")


def forwarded(port, path, header_lines):
    """A GET of path carrying the given X-Forwarded-For lines (their values)."""
    return e2e.get(port, path, extra_headers=[f"X-Forwarded-For: {v}" for v in header_lines])


def count_of(port, name):
    return e2e.counters(port)[name][0]


class DirectTest(unittest.TestCase):
    """The test connects from 127.0.0.1, which PROXY trusts (or, in one case, not)."""

    def run_server(self, parameters):
        server = e2e.Server(parameters=parameters).start()
        self.addCleanup(server.cleanup)
        return server

    def stop_and_read_log(self, server):
        self.assertEqual(server.stop(), 0)
        return e2e.request_log(server)

    def test_trusted_proxy_names_the_visitor_for_screening_and_the_log(self):
        server = self.run_server(SCREENED + "PROXY = 10.0.0.0/8, 127.0.0.1\n")
        port = server.port
        requests = [
            ("/PX_TWO", ["198.51.100.1"]),                  # visitor A
            ("/PX_TWO", ["203.0.113.7, 10.0.0.3"]),         # visitor B behind two proxies
            ("/PX_TWO", ["1.1.1.1, 198.51.100.1"]),         # A again: what A wrote is not read
            ("/PX_TWO", ["9.9.9.9", "203.0.113.7"]),        # B again, in a second header line
        ]
        for path, values in requests:
            self.assertEqual(forwarded(port, path, values).status, 200)
        self.assertEqual(count_of(port, "PX_TWO"), 2)

        # Malformed headers leave the connecting address as the visitor: one more visitor,
        # screened as one however it wrote its header.
        for values in (["unknown"], ["198.51.100.1:4711"], ["2001:db8::1"], [""]):
            response = forwarded(port, "/PX_BAD", values)
            self.assertEqual(response.status, 200, values)
        self.assertEqual(count_of(port, "PX_BAD"), 1)

        # Without NOCACHE the header is exactly as before.
        self.assertEqual(forwarded(port, "/PX_HEAD", ["198.51.100.1"]).headers,
                         ["Content-type: image/gif"])

        addresses = [(e["url"], e["address"]) for e in self.stop_and_read_log(server)
                     if e["url"].startswith("/PX_")]
        self.assertEqual(addresses, [
            ("/PX_TWO", "198.51.100.1"), ("/PX_TWO", "203.0.113.7"),
            ("/PX_TWO", "198.51.100.1"), ("/PX_TWO", "203.0.113.7"),
            ("/PX_BAD", "127.0.0.1"), ("/PX_BAD", "127.0.0.1"),
            ("/PX_BAD", "127.0.0.1"), ("/PX_BAD", "127.0.0.1"),
            ("/PX_HEAD", "198.51.100.1"),
        ])

    def test_header_from_an_untrusted_address_is_ignored(self):
        server = self.run_server(SCREENED + "PROXY = 10.0.0.1\n")
        for visitor in ("198.51.100.1", "203.0.113.7"):
            self.assertEqual(forwarded(server.port, "/PX_UNTRUSTED", [visitor]).status, 200)
        self.assertEqual(count_of(server.port, "PX_UNTRUSTED"), 1)  # both are 127.0.0.1
        log = self.stop_and_read_log(server)
        self.assertEqual({e["address"] for e in log}, {"127.0.0.1"})

    def test_no_cache_lines_on_images_reports_and_the_401_page(self):
        server = self.run_server(e2e.BASE_PARAMETERS + "NOCACHE = Y\n")
        port = server.port
        image = e2e.get(port, "/PX_NOCACHE")
        message = e2e.get(port, "/PX_NOCACHE|DM=99")
        report = e2e.get(port, "/|MODE=PREP", auth=(LOGIN, PASSWORD))
        refusal = e2e.get(port, "/|MODE=CREP")
        for response, content_type in ((image, "image/gif"), (message, "image/gif"),
                                       (report, "text/html")):
            self.assertEqual(response.status_line, "HTTP/1.0 200 OK")
            self.assertEqual(response.headers, [f"Content-type: {content_type}"] + NO_CACHE_LINES)
        self.assertEqual(image.image().format, "GIF")
        self.assertIn("<tr><td>No-Cache Headers</td><td>Yes</th></tr>", report.body.decode())
        self.assertEqual(refusal.status, 401)
        self.assertEqual(refusal.headers[2:6], ["Content-type: text/html"] + NO_CACHE_LINES)
        self.assertTrue(refusal.headers[6].startswith("WWW-Authenticate: Basic realm="))
        self.assertEqual(server.stop(), 0)


def nginx_program():
    path = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.access(path, os.X_OK):
        raise unittest.SkipTest("Debian's nginx is not installed")
    return path


class Nginx:
    """Debian's nginx in a temporary directory (its own configuration, pid file, logs),
    serving examples/nginx-proxy.conf on 127.0.0.1:port in front of Tallix's port. The port
    is a reserved test port; should another program hold it after all, nginx is started
    again on another one."""

    def __init__(self, tallix_port):
        self.dir = tempfile.mkdtemp(prefix="tallix-nginx-")
        os.chmod(self.dir, 0o755)  # the workers may run as an unprivileged user
        os.makedirs(os.path.join(self.dir, "tmp"))
        self.reserved = e2e.ReservedPort()
        self.port = self.reserved.number
        self.tallix_port = tallix_port
        with open(os.path.join(os.environ["TALLIX_EXAMPLES"], "nginx-proxy.conf")) as f:
            self.example = f.read()
        self.check_example(self.example)
        self.conf = os.path.join(self.dir, "nginx.conf")
        self.process = None

    def write_conf(self):
        server_block = (self.example.replace("listen 80;", f"listen 127.0.0.1:{self.port};")
                        .replace("127.0.0.1:8081", f"127.0.0.1:{self.tallix_port}"))
        d = self.dir
        with open(self.conf, "w") as f:
            f.write(f"""worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log {d}/access.log;
    client_body_temp_path {d}/tmp;
    proxy_temp_path {d}/tmp;
    fastcgi_temp_path {d}/tmp;
    uwsgi_temp_path {d}/tmp;
    scgi_temp_path {d}/tmp;
{server_block}
}}
""")

    @staticmethod
    def check_example(example):
        for needed in ("listen 80;", "proxy_pass http://127.0.0.1:8081;",
                       "proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;"):
            assert needed in example, f"examples/nginx-proxy.conf lacks {needed!r}"

    def start(self):
        while True:
            self.write_conf()
            error_log = os.path.join(self.dir, "error.log")
            if os.path.exists(error_log):
                os.remove(error_log)  # only this attempt's lines
            self.process = subprocess.Popen(
                [nginx_program(), "-e", error_log, "-p", self.dir,
                 "-c", self.conf, "-g", "daemon off;"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if e2e.poll(self.listening_or_ended, e2e.START_TIMEOUT, interval=0.05) == "up":
                return self
            if self.process.poll() is None:
                raise AssertionError("nginx did not start:\n" + self.error_log())
            if e2e.ADDRESS_IN_USE not in self.error_log():
                raise AssertionError(f"nginx exited {self.process.returncode}:\n"
                                     + self.error_log())
            self.port = self.reserved.move()

    def listening_or_ended(self):
        """"up" when nginx accepts connections, "ended" when its process has ended. nginx
        writes its pid file once it has bound its port, so a connection accepted before
        that is another program's."""
        if self.process.poll() is not None:
            return "ended"
        if not os.path.exists(os.path.join(self.dir, "nginx.pid")):
            return ""
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return "up"
        except OSError:
            return ""

    def error_log(self):
        try:
            with open(os.path.join(self.dir, "error.log")) as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        """Stops nginx by its process id (SIGTERM: fast shutdown)."""
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=e2e.STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reserved.release()
        shutil.rmtree(self.dir, ignore_errors=True)


def get_from(source, port, path, extra_headers=()):
    """A GET of path sent from the loopback address source; nginx answers with CR LF
    line ends. Returns (status, header lines, body)."""
    lines = [f"GET {path} HTTP/1.0", "User-Agent: tallix-e2e", *extra_headers]
    with socket.create_connection(("127.0.0.1", port), timeout=e2e.RESPONSE_TIMEOUT,
                                  source_address=(source, 0)) as s:
        s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        raw = e2e.read_all(s)
    head, _, body = raw.partition(b"\r\n\r\n")
    status_line, *headers = head.decode("latin-1").split("\r\n")
    return int(status_line.split()[1]), headers, body


class NginxTest(unittest.TestCase):
    def setUp(self):
        nginx_program()
        self.tallix = e2e.Server(parameters=SCREENED + "PROXY = 127.0.0.1\nNOCACHE = Y\n")
        self.addCleanup(self.tallix.cleanup)
        self.tallix.start()
        self.nginx = Nginx(self.tallix.port)
        self.addCleanup(self.nginx.stop)
        self.nginx.start()

    def test_screening_by_visitor_through_nginx(self):
        port = self.nginx.port
        visits = [
            ("127.0.0.2", ()),
            ("127.0.0.3", ()),
            ("127.0.0.2", ()),                                 # a repeat visit
            ("127.0.0.3", ("X-Forwarded-For: 198.51.100.9",)),  # a made-up header: nginx
        ]                                                        # appends the real address
        for source, headers in visits:
            status, lines, body = get_from(source, port, "/PX_NGINX", headers)
            self.assertEqual(status, 200, lines)
            self.assertIn("Content-Type: image/gif", lines)
            for line in NO_CACHE_LINES:  # passed on by nginx
                self.assertIn(line, lines)
            self.assertEqual(e2e.decode_gif(body).format, "GIF")
        self.assertEqual(e2e.counters(self.tallix.port)["PX_NGINX"][0], 2)

        # The same through nginx for a third reader: counted, then screened.
        for _ in range(2):
            self.assertEqual(get_from("127.0.0.4", port, "/PX_NGINX")[0], 200)
        self.assertEqual(e2e.counters(self.tallix.port)["PX_NGINX"][0], 3)

        self.nginx.stop()
        self.assertEqual(self.tallix.stop(), 0)
        addresses = [e["address"] for e in e2e.request_log(self.tallix)
                     if e["url"] == "/PX_NGINX"]
        self.assertEqual(addresses, ["127.0.0.2", "127.0.0.3", "127.0.0.2", "127.0.0.3",
                                     "127.0.0.4", "127.0.0.4"])


if __name__ == "__main__":
    unittest.main()
