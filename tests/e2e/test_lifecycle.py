"""The server's life from start to end: the counter file and the logs after Q and after
SIGTERM, the console keys on a pipe and on a terminal, and the exit statuses of failed
starts.
"""

import fcntl
import os
import pty
import re
import signal
import socket
import subprocess
import termios
import time
import unittest

import tallix_e2e as e2e

# A counter file as an operator might have written it: a dated row in lower case, a row
# without a date, and no DEFAULT row.
COUNTER_FILE = "home 42 Mar 5 1996\nvisits 7\n"


def expected_counter_file(visits, new):
    today = e2e.today_stamp()
    return (f"{'HOME':<15} {43:>8} Mar 5  1996\n"
            f"{'VISITS':<15} {visits:>8} {today}\n"
            f"{'DEFAULT':<15} {0:>8} {today}\n"
            f"{'NEW':<15} {new:>8} {today}\n")


class StopTest(unittest.TestCase):
    """Counts, stops, and reads what the server left behind."""

    def setUp(self):
        self.server = e2e.Server(counter_file=COUNTER_FILE)
        self.addCleanup(self.server.cleanup)

    def serve_some(self, after=0, **start):
        """Serves a few requests, starting `after` seconds after the server started (a
        moment the test places in the save thread's cycle on purpose: the save leaves no
        trace to wait for when nothing has changed)."""
        port = self.server.start(**start).port
        time.sleep(after)
        # The message image of an unknown tag, one that is also error-logged, the 401 page.
        paths = ("/VISITS", "/visits", "/VISITS", "/HOME", "/NEW", "/X|XYZ=1",
                 "/X|INCR=N|DN=NOSUCH", "/|MODE=CREP")
        self.paths = paths
        self.responses = [e2e.get(port, path) for path in paths]
        self.assertEqual([r.status for r in self.responses], [200] * 7 + [401])

    def assert_left_behind(self):
        self.assertEqual(self.server.read("tqcount"), expected_counter_file(visits=10, new=1))
        self.assertFalse(os.path.exists(self.server.path("tqcount.tmp")))

        entries = e2e.request_log(self.server)
        self.assertEqual({e["address"] for e in entries}, {"127.0.0.1"})
        # One line per request with its status and bytes: the GIF after the header lines; for
        # the 401 page every line sent. A style failure writes its line after it has closed the
        # connection, so the next request's line may come first: compare without the order.
        expected = [(path, r.status, len(r.raw) if r.status == 401 else len(r.body))
                    for path, r in zip(self.paths, self.responses)]
        self.assertEqual(sorted((e["url"], e["status"], e["bytes"]) for e in entries),
                         sorted(expected))

        error_log = self.server.read("log", "TqError.log")
        self.assertRegex(error_log, re.compile(
            r"^-{48}\nThread [1-9]\d*, \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\]\n"
            r"Detected at line \d+ within file 'creatgif\.cpp'\.\nError loading NOSUCH\.gif\n\Z"))

    def test_q_saves_counters_and_closes_logs(self):
        # After the save thread's first pass (5 s after the start) it saves again only
        # 15 s later: the counts of these requests reach the file by main's final save.
        self.serve_some(after=6)
        self.server.press("lcq")
        self.assertEqual(self.server.wait(), 0)
        stdout, stderr = self.server.output()
        self.assertEqual(stdout, f"Port = {self.server.port}\n"
                                 "---------------------------------------------------------\n\n"
                                 + "\n" * 54 + "Preparing to quit..\n")
        self.assertIn("Ending threads .....\nSaving counters ....\n", stderr)
        self.assertTrue(stderr.endswith("\n.........Tallix closed\n"))
        self.assert_left_behind()

    def test_sigterm_stops_in_order(self):
        # Without a console (standard input at its end at once) the server goes on serving.
        self.serve_some(stdin=subprocess.DEVNULL)
        started = time.monotonic()
        self.server.signal(signal.SIGTERM)
        self.assertEqual(self.server.wait(), 0)
        # The save thread notices the stop after its current five-second tick at most.
        self.assertLess(time.monotonic() - started, 12)
        self.assertTrue(self.server.output()[1].endswith("\n.........Tallix closed\n"))
        self.assert_left_behind()

    def test_sigint_also_stops_in_order(self):
        port = self.server.start().port
        self.assertEqual(e2e.get(port, "/VISITS").status, 200)
        self.server.signal(signal.SIGINT)
        self.assertEqual(self.server.wait(), 0)
        self.assertIn(f"{'VISITS':<15} {8:>8} ", self.server.read("tqcount"))


class FailedStartTest(unittest.TestCase):
    """Start-ups that end the process with status 1 or 2."""

    def server(self, **kwargs):
        server = e2e.Server(**kwargs)
        self.addCleanup(server.cleanup)
        return server

    def test_usage(self):
        server = self.server()
        server.args = server.args[:1]
        self.assertEqual(server.run_to_end(), 1)
        program = server.args[0]
        self.assertEqual(server.output(), ("", f"Usage: {program} <parameter file>\n"
                                               f"Usage: {program} <parameter file> <port>\n"))

    def test_missing_parameter_file(self):
        server = self.server()
        server.args[1] = "no-such-file.txt"
        self.assertEqual(server.run_to_end(), 1)
        self.assertTrue(server.output()[1].endswith("Cannot open parameter file"))

    def test_missing_counter_file_that_may_not_be_created(self):
        server = self.server(parameters=e2e.BASE_PARAMETERS.replace("NEWCFILE = Y",
                                                                     "NEWCFILE = N"))
        self.assertEqual(server.run_to_end(), 1)
        self.assertTrue(server.output()[1].endswith(
            "\nError - Not allowed to create new counter file\n"))
        self.assertFalse(os.path.exists(server.path("tqcount")))
        self.assertRegex(server.read("log", "TqError.log"), re.compile(
            r"^-{48}\nThread 1, \[[^]]+\]\nDetected at line \d+ within file 'Server\.cpp'\.\n"
            r"Not allowed to create new counter file\n\Z"))

    def test_missing_log_directory_and_open_reports(self):
        parameters = re.sub(r"^(LOGIN|PASSWORD) = .*$", "", e2e.BASE_PARAMETERS, flags=re.M)
        server = self.server(make_logs=False, parameters=parameters)
        server.start()
        # Without LOGIN and PASSWORD the reports need no credentials.
        self.assertEqual(e2e.get(server.port, "/|MODE=PREP").status, 200)
        self.assertEqual(server.stop(), 0)
        stderr = server.output()[1]
        self.assertIn("Cannot create error log file [log/TqError.log]\n", stderr)
        self.assertIn("Warning: LOGIN and PASSWORD are empty", stderr)

    def test_port_in_use(self):
        with socket.socket() as taken:
            taken.bind(("0.0.0.0", 0))
            taken.listen(1)
            server = self.server(port=taken.getsockname()[1], extra_args=["-"])
            self.assertEqual(server.run_to_end(), 2)
        stderr = server.output()[1]
        self.assertIn("First Catch block..\nERROR: Bind(): Address already in use\n", stderr)
        # Nothing was started, so nothing was saved or written.
        self.assertNotIn("Starting threads", stderr)


class TerminalTest(unittest.TestCase):
    """On a terminal the keys work without Enter and without echo, Ctrl-C still stops the
    server, and the terminal gets its mode back however the server ends."""

    def start_on_terminal(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        # Read before the server starts: it may switch to key mode as soon as it runs.
        before = termios.tcgetattr(slave)
        server = e2e.Server()
        self.addCleanup(server.cleanup)
        self.addCleanup(os.close, slave)

        def make_controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        server.start(stdin=slave, start_new_session=True,
                     preexec_fn=make_controlling_terminal)
        return server, master, slave, before

    def assert_key_mode(self, slave, before, on):
        """Key mode on: no canonical input, no echo, signal keys kept. Off: the terminal
        exactly as it was before the server started."""
        def in_key_mode():
            return not termios.tcgetattr(slave)[3] & (termios.ICANON | termios.ECHO)

        e2e.poll(lambda: in_key_mode() == on, 5)
        if on:
            self.assertTrue(in_key_mode())
            self.assertTrue(termios.tcgetattr(slave)[3] & termios.ISIG)
        else:
            self.assertEqual(termios.tcgetattr(slave), before)

    def test_q_key(self):
        server, master, slave, before = self.start_on_terminal()
        self.assert_key_mode(slave, before, on=True)
        os.write(master, b"l")
        os.write(master, b"Q")
        self.assertEqual(server.wait(), 0)
        self.assertTrue(server.output()[0].endswith(
            "-" * 57 + "\n\nPreparing to quit..\n"))
        self.assert_key_mode(slave, before, on=False)

    def test_ctrl_c(self):
        server, master, slave, before = self.start_on_terminal()
        self.assert_key_mode(slave, before, on=True)
        os.write(master, b"\x03")
        self.assertEqual(server.wait(), 0)
        self.assertTrue(server.output()[1].endswith("\n.........Tallix closed\n"))
        self.assert_key_mode(slave, before, on=False)


if __name__ == "__main__":
    unittest.main()
