"""The fake service alone, in its own process (so its CPU time can be read), serving random bytes."""
import sys, os
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "e2e"))
from tpn_e2e.service import FakeService, Response
cert, key, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
s = FakeService(cert, key).start()
s.route("vip.tirtapasarnusa.id", "/files/data", Response(body=os.urandom(size), content_type="application/octet-stream"))
print("ready", flush=True)
import time
while True: time.sleep(3600)
