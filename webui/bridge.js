// Desktop bridge: runs at the start of every document in the main window's top-level frame,
// before the page's own scripts.
//
// 1. Sets window.__TPN_DESKTOP__ so that pages can tell they are shown by the desktop client.
// 2. Keeps links and window.open calls that would open a service page in a new window or tab
//    inside the main window, by navigating the window itself (location.assign, which adds a
//    history entry). Everything else keeps the web view's ordinary behaviour.
// 3. Before a window.open call that it leaves to the web view, fires the event
//    "tpn-window-open" on the document with the absolute address as its detail: the frame
//    announcer (in a script world of its own) reports it as the top frame's own request for a
//    new window, the one kind of request that may hand the Google sign-in off.
//
// The page sees only the marker and the replaced window.open; all else lives in this function.
// The script never throws into the page.
(function () {
  'use strict';

  // Top-level frame only: sub-frames (embedded charts, videos, widgets) are left alone.
  if (window.top !== window) return;

  window.__TPN_DESKTOP__ = true;

  var SERVICE_DOMAIN = 'tirtapasarnusa.id';
  var SIGN_IN_PATH = '/auth/google';

  // Taken before any page script can replace them.
  var URLCtor = window.URL;
  var origOpen = window.open;
  var doc = document;
  var CustomEventCtor = window.CustomEvent;
  var dispatch = window.EventTarget && window.EventTarget.prototype.dispatchEvent;

  // Exact comparison on the parsed (already lower-cased) host name; "xtirtapasarnusa.id" is
  // not a service host.
  function isTpnHost(host) {
    return host === SERVICE_DOMAIN || host.endsWith('.' + SERVICE_DOMAIN);
  }

  // The parsed URL when `raw` is a link that stays in the window, otherwise null. Relative links
  // resolve against the current document. The Google sign-in start is never kept: it goes to
  // the client's navigation decision as the page would send it.
  function resolveTpnUrl(raw) {
    if (!raw) return null;
    var url;
    try {
      url = new URLCtor(raw, location.href);
    } catch (e) {
      return null;
    }
    if (url.protocol !== 'https:' || !isTpnHost(url.hostname)) return null;
    if (url.pathname === SIGN_IN_PATH) return null;
    return url;
  }

  // Capture phase on the document: sees each click before the page's handlers on the element.
  document.addEventListener(
    'click',
    function (e) {
      try {
        if (e.defaultPrevented || e.button !== 0) return;
        if (e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
        var t = e.target;
        if (!t || typeof t.closest !== 'function') return;
        var a = t.closest('a[href]');
        if (!a || a.hasAttribute('download')) return;
        var target = (a.getAttribute('target') || '').toLowerCase();
        if (target === '' || target === '_self') return;
        var url = resolveTpnUrl(a.getAttribute('href'));
        if (!url) return;
        // Propagation goes on: the page's own handlers still run and see the click prevented.
        e.preventDefault();
        location.assign(url.href);
      } catch (err) {
        // A link the script cannot handle keeps its ordinary behaviour.
      }
    },
    true
  );

  // Tells the frame announcer that this document asks for a new window at `raw`.
  function tellOpen(raw) {
    try {
      if (!raw || typeof CustomEventCtor !== 'function' || typeof dispatch !== 'function') return;
      var href = new URLCtor(raw, location.href).href;
      dispatch.call(doc, new CustomEventCtor('tpn-window-open', { detail: href }));
    } catch (e) {
      // Untold: the client then takes the request for another frame's.
    }
  }

  if (typeof origOpen !== 'function') return;

  window.open = function open(raw) {
    var url = resolveTpnUrl(raw);
    if (url) {
      location.assign(url.href);
      // Callers that test the result for success see a window.
      return window;
    }
    tellOpen(raw);
    return origOpen.apply(this, arguments);
  };
})();
