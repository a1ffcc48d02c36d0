#!/usr/bin/python3
"""scripts/retry-tracer-crash.sh and the end-to-end runner: a test is run again once when, and only
when, it failed through LeakSanitizer's own tracer crash after all its steps passed."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
RETRY = os.path.join(REPOSITORY, "scripts", "retry-tracer-crash.sh")
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "e2e"))
import leak_checker  # noqa: E402

TRACER_CRASH = ("Tracer caught signal 11: addr=0x0 pc=0x4f5070 sp=0x7efd9a5dad30\n"
                "==8160==LeakSanitizer has encountered a fatal error.\n"
                "==8160==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1\n"
                "==8160==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)\n")
GTEST_PASSED = "[==========] 3 tests from 1 test suite ran. (12 ms total)\n[  PASSED  ] 3 tests.\n"
GTEST_FAILED = "[  PASSED  ] 2 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Suite.Case\n"
LEAK_REPORT = ("==8160==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 24 byte(s) in 1 object(s)\n"
               "SUMMARY: AddressSanitizer: 24 byte(s) leaked in 1 allocation(s).\n")
UB_REPORT = "src/core/text.cpp:12:5: runtime error: signed integer overflow\n"
ANOTHER_SIGNAL = TRACER_CRASH.replace("signal 11", "signal 7")
OUR_CRASH = "AddressSanitizer:DEADLYSIGNAL\n==8160==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000\n"


class RetryScript(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="plotloom-retry-test-")
        self.runs = os.path.join(self.work, "runs")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work], check=True)

    def program(self, *attempts):
        """A program that prints attempts[n] on its n-th run and exits with its status."""
        path = os.path.join(self.work, "program.py")
        with open(path, "w") as file:
            file.write(textwrap.dedent("""\
                import sys
                attempts = %r
                with open(%r, "a+") as runs:
                    runs.seek(0)
                    n = len(runs.read())
                    runs.write("x")
                text, status = attempts[min(n, len(attempts) - 1)]
                sys.stdout.write(text)
                sys.exit(status)
                """ % (list(attempts), self.runs)))
        return [sys.executable, path]

    def run_retry(self, *attempts):
        result = subprocess.run([RETRY, *self.program(*attempts)], capture_output=True, text=True, timeout=60)
        with open(self.runs) as file:
            return result.returncode, len(file.read()), result.stdout

    def test_only_the_tracer_crash_after_passing_steps_is_run_again_once(self):
        for what, first in [
            ("GoogleTest", GTEST_PASSED + TRACER_CRASH),
            ("the end-to-end runner", TRACER_CRASH + leak_checker.EVERY_STEP_PASSED + "\n"),
        ]:
            with self.subTest(what):
                os.path.exists(self.runs) and os.remove(self.runs)
                status, runs, output = self.run_retry((first, 1), (GTEST_PASSED, 0))
                self.assertEqual((status, runs), (0, 2), output)
                self.assertIn("LeakSanitizer's tracer crashed at exit after the test passed", output)
                self.assertIn(first, output)  # the first run's output is kept
                with self.subTest(what + ", crashing again"):
                    os.remove(self.runs)
                    status, runs, output = self.run_retry((first, 1))
                    self.assertEqual((status, runs), (1, 2), output)

    def test_everything_else_stays_a_failure(self):
        cases = [
            ("a leak report beside the crash", GTEST_PASSED + LEAK_REPORT + TRACER_CRASH, 23),
            ("undefined behaviour beside the crash", GTEST_PASSED + UB_REPORT + TRACER_CRASH, 1),
            ("a failed assertion", GTEST_FAILED + TRACER_CRASH, 1),
            ("another signal", GTEST_PASSED + ANOTHER_SIGNAL, 1),
            ("two tracer crashes in one run", GTEST_PASSED + TRACER_CRASH + TRACER_CRASH, 1),
            ("a crash of our own", GTEST_PASSED + OUR_CRASH, 1),
            ("steps that never said they passed", TRACER_CRASH, 1),
            ("an end-to-end failure", TRACER_CRASH + "FAILED (failures=1)\n", 1),
            ("a plain failure", "[  FAILED  ] Suite.Case\n", 1),
        ]
        for what, text, code in cases:
            with self.subTest(what):
                os.path.exists(self.runs) and os.remove(self.runs)
                status, runs, output = self.run_retry((text, code), (GTEST_PASSED, 0))
                self.assertEqual((status, runs), (code, 1), output)
                self.assertNotIn("running it once more", output)

    def test_a_pass_is_not_run_again(self):
        status, runs, _ = self.run_retry((GTEST_PASSED, 0))
        self.assertEqual((status, runs), (0, 1))


class EndToEndRunner(unittest.TestCase):
    """leak_checker.run_tests prints its line only when every failure was the tracer crash."""

    def run_module(self, body):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "module.py")
            with open(path, "w") as file:
                file.write("import sys, unittest\nsys.path.insert(0, %r)\n" % os.path.dirname(leak_checker.__file__)
                           + "from leak_checker import check_exit, run_tests\nCRASH = %r\n" % TRACER_CRASH
                           + textwrap.dedent(body) + "\nrun_tests([sys.argv[0]])\n")
            result = subprocess.run([sys.executable, path], capture_output=True, text=True, timeout=60)
            return result.returncode, leak_checker.EVERY_STEP_PASSED in result.stdout

    def test_the_line_only_when_the_tracer_crash_was_all(self):
        passing = "    def test_fine(self):\n        pass\n"
        crashed = "    def test_crashed(self):\n        check_exit('plotloom', 1, CRASH)\n"
        failing = "    def test_failing(self):\n        self.assertEqual(1, 2)\n"
        reported = "    def test_reported(self):\n        check_exit('plotloom', 1, CRASH + %r)\n" % LEAK_REPORT
        cases = [
            ("passing", passing, (0, False)),
            ("only the crash", passing + crashed, (1, True)),
            ("the crash and a failure", crashed + failing, (1, False)),
            ("the crash beside a report is no tracer crash", reported, (0, False)),
        ]
        for what, tests, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.run_module("class Case(unittest.TestCase):\n" + tests), expected)

    def test_a_clean_or_other_exit_is_left_to_the_test(self):
        leak_checker.check_exit("plotloom", 0, TRACER_CRASH)  # exited 0: nothing to say
        leak_checker.check_exit("plotloom", 1, "something else went wrong\n")
        leak_checker.check_exit("plotloom", -11, OUR_CRASH)
        with self.assertRaises(leak_checker.TracerCrashed):
            leak_checker.check_exit("plotloom", 1, TRACER_CRASH)


if __name__ == "__main__":
    unittest.main(verbosity=2)
