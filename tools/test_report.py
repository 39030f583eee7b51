#!/usr/bin/env python3
"""The report of a test that is no GoogleTest program, in the form GoogleTest
writes (each case run, or skipped and why), at the path the environment's
ZPRT_TEST_REPORT names; nothing without it. The test command reads it as a
GoogleTest program's (scripts/test.sh, test_reports): a case skipped fails
there unless scripts/test-skips.txt allows it, and a test that passed without
its report fails, so that a program that ends early never passes unseen.
Written once the program has done all it does, never before.

As a module: write(cases) and unittest_main(). As a program, from a script:
  test_report.py <suite> <case>[=<why it skipped>]...
"""
import os
import sys
import unittest
import xml.etree.ElementTree as ET


def write(cases):
    """cases: (suite, case, why it skipped or None), in the order they ran.
    Case and suite names hold no space: scripts/test-skips.txt names them."""
    path = os.environ.get("ZPRT_TEST_REPORT")
    if not path:
        return
    root = ET.Element("testsuites", tests=str(len(cases)))
    suites = {}
    for suite, case, why in cases:
        if " " in suite + case:
            raise ValueError(f"a case's name holds a space: {suite}.{case}")
        if suite not in suites:
            suites[suite] = ET.SubElement(root, "testsuite", name=suite)
        element = ET.SubElement(suites[suite], "testcase", name=case, classname=suite, status="run",
                                result="completed" if why is None else "skipped")
        if why is not None:
            ET.SubElement(element, "skipped", message=why)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)


def unittest_main():
    """unittest.main, writing the report of its cases once every one passed
    (a skip too, which the report tells)."""
    cases = []

    class Result(unittest.TextTestResult):
        def addSuccess(self, test):
            super().addSuccess(test)
            cases.append((type(test).__name__, test._testMethodName, None))

        def addSkip(self, test, reason):
            super().addSkip(test, reason)
            cases.append((type(test).__name__, getattr(test, "_testMethodName", str(test)).replace(" ", "_"),
                          reason or "skipped"))

    program = unittest.main(testRunner=unittest.TextTestRunner(resultclass=Result, verbosity=1), exit=False)
    if not program.result.wasSuccessful():
        sys.exit(1)
    write(cases)
    sys.exit(0)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cases = []
    for word in argv[2:]:
        case, skipped, why = word.partition("=")
        cases.append((argv[1], case, (why or "skipped") if skipped else None))
    write(cases)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
