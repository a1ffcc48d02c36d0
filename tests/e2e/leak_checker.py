"""LeakSanitizer's own tracer crash at a program's exit, told apart from real failures.

In the sanitizer build, the leak checker's stop-the-world tracer can crash at a clean exit ("Tracer
caught signal 11 …", "LeakSanitizer has encountered a fatal error"), so a program that did all its
work exits 1. The tests raise `TracerCrashed` for exactly that; `run_tests` then says, in a line
scripts/retry-tracer-crash.sh knows, when every step passed and only the tracer crashed, so that
the test is run once more. Anything else stays a failure.
"""

import re
import sys
import unittest

EVERY_STEP_PASSED = "plotloom-tests: every step passed; only LeakSanitizer's tracer crashed"

_REPORT = re.compile(r"(ERROR|WARNING|SUMMARY): [A-Za-z]*Sanitizer|runtime error:|detected memory leaks")


class TracerCrashed(AssertionError):
    """A program did its work, then the leak checker's tracer crashed at its exit."""


def only_the_tracer_crashed(status, stderr):
    """Whether a program that exited with `status` and wrote `stderr` failed only through the
    leak checker's tracer crash: the crash's two lines once each, signal 11, no sanitizer report."""
    if status in (0, None):
        return False
    return (len(re.findall(r"Tracer caught signal 11(?!\d)", stderr)) == 1
            and stderr.count("Tracer caught signal") == 1
            and stderr.count("LeakSanitizer has encountered a fatal error") == 1
            and not _REPORT.search(stderr))


def check_exit(what, status, stderr):
    """Raises `TracerCrashed` when the exit failed only through the tracer crash."""
    if only_the_tracer_crashed(status, stderr):
        raise TracerCrashed("%s exited %r: LeakSanitizer's tracer crashed at its exit (the leak "
                            "checker's fault, no report of ours)\n%s" % (what, status, stderr))


class _Result(unittest.TextTestResult):
    """Remembers whether every failure and error was the tracer crash."""

    only_tracer_crashes = True

    def addFailure(self, test, err):
        self.only_tracer_crashes &= issubclass(err[0], TracerCrashed)
        super().addFailure(test, err)

    def addError(self, test, err):
        self.only_tracer_crashes &= issubclass(err[0], TracerCrashed)
        super().addError(test, err)

    def addSubTest(self, test, subtest, err):
        if err is not None:
            self.only_tracer_crashes &= issubclass(err[0], TracerCrashed)
        super().addSubTest(test, subtest, err)

    def addUnexpectedSuccess(self, test):
        self.only_tracer_crashes = False
        super().addUnexpectedSuccess(test)


def run_tests(argv, verbosity=1, warnings=None):
    """unittest.main, and the line saying that only the tracer crashed when that is so."""
    runner = unittest.TextTestRunner(resultclass=_Result, verbosity=verbosity, warnings=warnings)
    program = unittest.main(module="__main__", argv=argv, exit=False, testRunner=runner)
    result = program.result
    if not result.wasSuccessful() and result.only_tracer_crashes:
        print(EVERY_STEP_PASSED, flush=True)
    sys.exit(0 if result.wasSuccessful() else 1)
