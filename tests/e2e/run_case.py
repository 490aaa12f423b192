#!/usr/bin/env python3
"""Runs one end-to-end case file (a unittest module under cases/) inside the test namespaces.

    python3 tests/e2e/run_case.py --client build/tpn-desktop --artifacts build/tests/artifacts \
        tests/e2e/cases/first_run.py [-k name]
"""

import argparse
import importlib.util
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tpn_e2e import namespace, settings  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client", required=True, help="the client executable under test")
    ap.add_argument("--artifacts", default=os.path.abspath("tests/artifacts"))
    ap.add_argument("--minibrowser", default=settings.MINIBROWSER)
    ap.add_argument("-k", dest="pattern", action="append", help="run only tests matching this")
    ap.add_argument("case", help="a case file, e.g. tests/e2e/cases/first_run.py")
    args = ap.parse_args()

    namespace.enter()
    settings.IDENTITY = namespace.prepare()
    settings.CLIENT = os.path.abspath(args.client)
    settings.MINIBROWSER = args.minibrowser
    settings.ARTIFACTS = os.path.abspath(args.artifacts)

    path = os.path.abspath(args.case)
    spec = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    loader = unittest.TestLoader()
    if args.pattern:
        loader.testNamePatterns = [f"*{p}*" for p in args.pattern]
    suite = loader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)


if __name__ == "__main__":
    main()
