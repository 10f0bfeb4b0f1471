"""The command line of tallix-digits: usage, the design list, info on pictures with and
without the width extension, and the error cases (one line on standard error, non-zero
exit, no output file left behind). Needs no independent decoder, so it runs in every
build, the sanitizer builds included."""

import os
import unittest

import interop


class CommandLineTest(interop.TempDirTest):
    def setUp(self):
        super().setUp()
        self.digits = interop.program("TALLIX_DIGITS")

    def tool(self, *args):
        return interop.run([self.digits, *args], check=False)

    def assert_error(self, result, *fragments, status=None):
        self.assertNotEqual(result.returncode, 0)
        if status is not None:
            self.assertEqual(result.returncode, status)
        self.assertEqual(result.stdout, "")
        for fragment in fragments:
            self.assertIn(fragment, result.stderr)

    def assert_one_line_error(self, result, *fragments, status=None):
        self.assert_error(result, *fragments, status=status)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertTrue(result.stderr.endswith("\n"))

    def make(self, design="odometer", name="digits.gif"):
        out = self.path(name)
        result = self.tool("make", design, out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return out

    def test_usage_on_missing_or_wrong_arguments(self):
        for args in ([], ["frob"], ["make"], ["make", "odometer"], ["make", "--list", "x"],
                     ["make", "--all"], ["make", "--all", "a", "b"], ["make", "--frob", "x"],
                     ["info"], ["info", "a.gif", "b.gif"], ["copy", "a.gif"],
                     ["copy", "a", "b", "c"]):
            with self.subTest(args=args):
                self.assert_error(self.tool(*args), "usage:")
        help_result = self.tool("--help")
        self.assertEqual(help_result.returncode, 0)
        self.assertIn("tallix-digits make DESIGN OUT.gif", help_result.stdout)

    def test_list_names_designs_that_make_accepts(self):
        result = self.tool("make", "--list")
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.split("\n")
        self.assertEqual(lines[-1], "")  # every line ends
        self.assertGreaterEqual(len(lines[:-1]), 16)
        for line in lines[:-1]:
            self.assertRegex(line, r"^[a-z][a-z0-9-]* +\d+x\d+ +(light|dark) +\S")
            name, size = line.split()[:2]
            gif = self.make(name, name + ".gif")
            info = interop.parse_info(self.tool("info", gif).stdout)
            self.assertEqual(size, f"{info['width'][0]}x{info['size'][1]}", name)

    def test_make_all_writes_every_design_under_the_name_the_server_looks_up(self):
        names = [line.split()[0] for line in self.tool("make", "--list").stdout.splitlines()]
        target = self.path("dig")  # made by the tool
        result = self.tool("make", "--all", target)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(sorted(os.listdir(target)),
                         sorted(name.upper() + ".GIF" for name in names))
        for name in names:
            with self.subTest(design=name):
                with open(os.path.join(target, name.upper() + ".GIF"), "rb") as f:
                    written = f.read()
                with open(self.make(name), "rb") as f:
                    self.assertEqual(written, f.read())
        # Into an existing directory, over the files there.
        self.assertEqual(self.tool("make", "--all", target).returncode, 0)

    def test_make_all_into_a_directory_that_cannot_be_made(self):
        blocker = self.path("file")
        with open(blocker, "w") as f:
            f.write("x")
        for target in (self.path("no/such"), blocker):
            with self.subTest(target=target):
                self.assert_one_line_error(self.tool("make", "--all", target), target, status=1)

    def test_info_of_a_made_picture(self):
        result = self.tool("info", self.make())
        self.assertEqual(result.returncode, 0, result.stderr)
        keys = [line.split(":")[0] for line in result.stdout.splitlines()]
        self.assertEqual(keys, ["size", "colors", "transparent", "interlaced", "cells", "left",
                                "width"])
        self.assertRegex(result.stdout, r"(?m)^left:( -?\d+){14}$")
        self.assertRegex(result.stdout, r"(?m)^width:( -?\d+){14}$")
        info = interop.parse_info(result.stdout)
        self.assertEqual(info["cells"], [14])
        self.assertEqual(info["left"], [sum(info["width"][:i]) for i in range(14)])
        self.assertEqual(sum(info["width"]), info["size"][0])

    def test_info_without_extension_gives_ten_equal_cells(self):
        dump = interop.program("GIF_DUMP")
        gif = self.path("plain.gif")
        interop.run([dump, "gen", "2", "0", "1", "205", "12", "1", gif, self.path("p.txt")])
        info = interop.parse_info(interop.run([self.digits, "info", gif]).stdout)
        self.assertEqual(info["size"], [205, 12])
        self.assertEqual(info["cells"], [10])
        self.assertEqual(info["left"], [20 * i for i in range(10)] + [0] * 4)
        self.assertEqual(info["width"], [20] * 10 + [0] * 4)
        self.assertGreaterEqual(info["transparent"][0], 0)

    def test_copy_keeps_what_info_reports(self):
        source = self.make("led")
        copy = self.path("copy.gif")
        result = self.tool("copy", source, copy)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.tool("info", copy).stdout, self.tool("info", source).stdout)

    def test_unknown_design(self):
        out = self.path("x.gif")
        self.assert_one_line_error(self.tool("make", "nosuch", out), "nosuch")
        self.assertFalse(os.path.exists(out))

    def test_missing_input(self):
        missing = self.path("missing.gif")
        self.assert_one_line_error(self.tool("info", missing), missing)
        out = self.path("out.gif")
        self.assert_one_line_error(self.tool("copy", missing, out), missing)
        self.assertFalse(os.path.exists(out))

    def test_output_that_cannot_be_created(self):
        out = self.path("no/such/dir/x.gif")
        self.assert_one_line_error(self.tool("make", "plain", out), out)
        self.assert_one_line_error(self.tool("copy", self.make(), out), out)

    def test_reader_errors_are_printed_with_status_1(self):
        not_gif = self.path("notes.txt")
        with open(not_gif, "w") as f:
            f.write("hello, this is not a picture\n")
        with open(self.make(), "rb") as f:
            good = f.read()
        short = self.path("short.gif")
        with open(short, "wb") as f:
            f.write(good[:4])
        version = self.path("version.gif")
        with open(version, "wb") as f:
            f.write(b"GIF88a" + good[6:])
        cut = self.path("cut.gif")
        with open(cut, "wb") as f:
            f.write(good[:len(good) // 2])
        cases = [(not_gif, "GIFRead::Decode- Not a GIF file"),
                 (short, "GIFRead::Decode- Error reading file"),
                 (version, "GIFRead::Decode- Not GIF87A or GIF89A"),
                 (cut, "GIFRead::GetDataBlock - Cannot read data block")]
        for source, text in cases:
            with self.subTest(text=text):
                out = self.path("out.gif")
                self.assert_one_line_error(self.tool("copy", source, out), text, source,
                                           status=1)
                self.assertFalse(os.path.exists(out))
                self.assert_one_line_error(self.tool("info", source), text, status=1)


if __name__ == "__main__":
    unittest.main()
