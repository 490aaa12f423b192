"""What the system browser does with a sign-in hand-off address."""

import ssl
import urllib.error
import urllib.request

from . import namespace


def browser_fetch(url):
    """Asks the service for `url` as the system browser would and returns where the service's
    redirect leads (the "tpn-app" link that brings the sign-in back)."""
    ctx = ssl.create_default_context(cafile=namespace.SYSTEM_BUNDLE)

    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args, **kw):
            return None

    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=ctx), NoRedirect)
    try:
        opener.open(url, timeout=10)
    except urllib.error.HTTPError as e:
        if e.code == 302:
            return e.headers["Location"]
        raise
    raise AssertionError(f"the service did not redirect {url}")
