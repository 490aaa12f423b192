"""What run_case.py (or a bench) fills in before any World starts."""

import os

# The client executable under test.
CLIENT = None
# WebKitGTK's own browser, used to put cookies into the client's store and as a reference.
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
# Where screenshots and failure evidence go.
ARTIFACTS = os.path.abspath("tests/artifacts")
# The test CA and the service certificate (namespace.Identity), made once per process.
IDENTITY = None
# The file, in the client's data folder, where its web view keeps cookies.
COOKIE_DB_NAME = "cookies.sqlite"
