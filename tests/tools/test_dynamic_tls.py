#!/usr/bin/python3
"""LeakSanitizer's tracer and dynamic TLS: the cause of its crash at exit, and the option that
removes it.

GCC 12's sanitizer runtime intercepts __tls_get_addr and, when a block of dynamic TLS starts 16
bytes past a page boundary, takes the 16 bytes before it for a header that glibc stopped writing
in 2.25 and reads a start and a size from them. With glibc 2.36 those bytes belong to the
allocator, so the leak check at exit scans a range that is not memory and the tracer dies
("Tracer caught signal 11"). Whether a block lands there depends on the heap's layout: that is
the crash seen once in a few hundred exits of our programs, whose GTK and GIO modules have
dynamic TLS. This program makes it land there every time.

Under `make test-sanitize` the options that every sanitized test runs with must keep the tracer
alive; without them the same program shows that the fault is real on this runtime."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "dynamic_tls")
TRACER_CRASH = re.compile(r"Tracer caught signal|LeakSanitizer has encountered a fatal error")


class DynamicTls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="plotloom-dynamic-tls-")
        cls.module = os.path.join(cls.work, "libmodule.so")
        cls.program = os.path.join(cls.work, "program")
        subprocess.run(["gcc", "-shared", "-fPIC", "-o", cls.module, os.path.join(SOURCES, "module.c")],
                       check=True)
        subprocess.run(["gcc", "-fsanitize=address", "-g", "-o", cls.program,
                        os.path.join(SOURCES, "program.c"), "-ldl", "-lpthread"], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def run_program(self, asan_options):
        environment = dict(os.environ, ASAN_OPTIONS=asan_options)
        environment.pop("LSAN_OPTIONS", None)
        result = subprocess.run([self.program, self.module, "20"], env=environment,
                                capture_output=True, text=True, timeout=120)
        return result.returncode, result.stdout + result.stderr

    def test_the_options_of_the_sanitized_tests_keep_the_tracer_alive(self):
        options = os.environ.get("ASAN_OPTIONS", "")
        if "intercept_tls_get_addr=0" not in options:
            self.skipTest("run by make test-sanitize, with its ASAN_OPTIONS")
        status, output = self.run_program(options)
        self.assertEqual(status, 0, output)
        self.assertIsNone(TRACER_CRASH.search(output), output)
        self.assertIn("threads ready", output)

    def test_without_the_option_the_tracer_crashes_on_this_runtime(self):
        # A runtime without the faulty guess (LLVM 17 and later, GCC 14 and later) passes either
        # way; this one must show the crash, or the reproduction no longer reproduces.
        status, output = self.run_program("detect_leaks=1")
        if not TRACER_CRASH.search(output):
            self.skipTest("this sanitizer runtime does not guess a header before dynamic TLS")
        self.assertNotEqual(status, 0, output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
