// Frame announcer: runs at the start of every document in every frame of the main window, in a
// script world of its own, so page scripts can neither see nor call it.
//
// Before a navigation that this document starts is decided, it tells the client the URL and
// whether the navigation lands in the top frame:
//  - a click on a link (target, or <base target> when the link has none);
//  - a form submission (formaction, formmethod and formtarget of the submitter first; a GET
//    form's URL carries the form data as its query);
//  - where the engine has the page's `navigate` event: every navigation of this frame that a
//    document of the same origin starts (scripts setting location, meta refresh, form.submit()).
// Each report is one JSON text {"t":"go","url":..,"top":..,"self":..}; "self" says the
// announcing document is the top frame's, and "same":true is added when the top frame's link or
// form only moves within its own document (a fragment of it). When the page cancels the click,
// submission or navigation after all, a report with "t":"cancel" follows. A click on a download
// link is reported as {"t":"download","url":..,"self":..,"origin":..} instead, and so is a click
// on a download link outside the document that the page-world hook (download_link_hook.js)
// tells of. A navigation that a click or submission announced in the same task is not reported
// again by its `navigate` event (whose cancellation is still reported).
//
// Links and forms that open a new window (target=_blank, or a named target that is not a frame
// of this window) do not navigate this window's frames. The top frame's document reports them as
// {"t":"open","url":..,"top":false,"self":true} (a cancel then says "open":true), and so it does
// for the page's window.open that the desktop bridge tells of with the event "tpn-window-open"
// on the top frame's document: a new-window request that no such report matches was made by
// another frame. Sub-frames report no new windows.
(function () {
  'use strict';

  var HANDLER = 'tpnFrameNav';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers[HANDLER];
  if (!port || typeof port.postMessage !== 'function') return;

  // As little as possible happens at document start: the listeners are added, and what only
  // clicks and submissions need (URL, the form prototype) is looked up when they come, from
  // this world's own globals, which no page script can reach.
  var SELF_IS_TOP = window.top === window;

  // `flag` (optional) is the name of one more field set to true.
  function post(kind, url, top, flag) {
    try {
      var message = { t: kind, url: url, top: top, self: SELF_IS_TOP };
      if (flag) message[flag] = true;
      port.postMessage(JSON.stringify(message));
    } catch (e) {
      // Nothing to tell: the client then decides when the response arrives.
    }
  }

  // Reads a property through the prototype's own getter, so that a form control named
  // "action", "method" or "target" cannot stand in for it.
  function formProp(form, name) {
    var formProto = window.HTMLFormElement && window.HTMLFormElement.prototype;
    var d = formProto && Object.getOwnPropertyDescriptor(formProto, name);
    return d && d.get ? d.get.call(form) : form[name];
  }

  function isFrameWindow(w) {
    try {
      return !!w && w.window === w;
    } catch (e) {
      return false;
    }
  }

  // Whether a frame named `name` is anywhere below `win`.
  function hasFrameNamed(win, name, depth) {
    if (depth > 10) return false;
    try {
      var w = win[name];
      if (isFrameWindow(w) && w !== window.top) return true;
    } catch (e) {
      // A window of another origin without a frame of that name.
    }
    var n = 0;
    try {
      n = win.frames.length;
    } catch (e) {
      return false;
    }
    for (var i = 0; i < n; i++) {
      if (hasFrameNamed(win.frames[i], name, depth + 1)) return true;
    }
    return false;
  }

  // Where a navigation that this document starts towards the browsing context `target` lands:
  // 'top', 'sub', or null (a new window).
  function landing(target) {
    var lower = target.toLowerCase();
    if (target === '' || lower === '_self') return SELF_IS_TOP ? 'top' : 'sub';
    if (lower === '_top') return 'top';
    if (lower === '_parent') return window.parent === window.top ? 'top' : 'sub';
    if (lower === '_blank') return null;
    if (window.name === target) return SELF_IS_TOP ? 'top' : 'sub';
    if (hasFrameNamed(window.top, target, 0)) return 'sub';
    return null;
  }

  function baseTarget() {
    var base = document.querySelector('base[target]');
    return base ? base.getAttribute('target') || '' : '';
  }

  function isWebUrl(url) {
    return /^https?:/i.test(url);
  }

  // Whether a navigation of this document to `url` only moves within it: the same address but
  // for a fragment, which the new one has.
  function withinDocument(url) {
    var hash = url.indexOf('#');
    if (hash < 0) return false;
    var here = location.href;
    var cut = here.indexOf('#');
    return url.slice(0, hash) === (cut < 0 ? here : here.slice(0, cut));
  }

  // The click or submission announced in the task under way: the engine fires the `navigate`
  // event of the navigation it starts within the same task.
  var announcedNow = null;

  // `where` is what landing() says; `mayStay` that the navigation can be a move within the
  // document (a link, a GET form); `byNavigateEvent` that the page's navigate event tells of it.
  function announce(url, where, event, mayStay, byNavigateEvent) {
    if (!where) {
      if (!SELF_IS_TOP) return;
      post('open', url, false);
      setTimeout(function () {
        if (event.defaultPrevented) post('cancel', url, false, 'open');
      }, 0);
      return;
    }
    var top = where === 'top';
    var told = announcedNow;
    if (!byNavigateEvent || !told || told.url !== url || told.top !== top) {
      post('go', url, top, top && SELF_IS_TOP && mayStay && withinDocument(url) ? 'same' : null);
    }
    var mine = byNavigateEvent ? null : { url: url, top: top };
    if (mine) announcedNow = mine;
    setTimeout(function () {
      if (mine && announcedNow === mine) announcedNow = null;
      if (event.defaultPrevented) post('cancel', url, top);
    }, 0);
  }

  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (!el || el.nodeType !== 1) continue;
      var tag = el.localName;
      if ((tag === 'a' || tag === 'area') && el.hasAttribute('href')) return el;
    }
    return null;
  }

  // A download link's address and who clicked it: a data: address carries no trace of its
  // frame for the client, which saves only downloads of the member's own pages.
  function reportDownloadLink(url) {
    if (typeof url !== 'string') return;
    try {
      port.postMessage(
        JSON.stringify({ t: 'download', url: url, self: SELF_IS_TOP, origin: location.origin })
      );
    } catch (e) {
      // Unreported: the download then counts as an outside frame's unless its address says.
    }
  }

  // Capture phase on the window: before any listener of the page.
  window.addEventListener(
    'click',
    function (e) {
      try {
        var a = linkOf(e);
        if (a && a.hasAttribute('download')) {
          reportDownloadLink(a.href);
          return;
        }
        if (e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
        if (!a) return;
        var url = a.href;
        if (typeof url !== 'string' || /^javascript:/i.test(url)) return;
        var target = a.hasAttribute('target') ? a.getAttribute('target') : baseTarget();
        announce(url, landing(target), e, true);
      } catch (err) {
        // Unreported: the client decides when the response arrives.
      }
    },
    true
  );

  // A download link that is not in the document: the page-world hook (download_link_hook.js)
  // tells its address. Whose it is comes from this frame, whatever the page put in the event.
  window.addEventListener(
    'tpn-download-link',
    function (e) {
      try {
        if (typeof e.detail === 'string') reportDownloadLink(e.detail);
      } catch (err) {
        // Unreported: the download then counts as an outside frame's unless its address says.
      }
    },
    true
  );

  function submissionMethod(form, submitter) {
    var method =
      submitter && submitter.hasAttribute('formmethod')
        ? submitter.formMethod
        : formProp(form, 'method');
    return String(method || 'get').toLowerCase();
  }

  // The page's window.open, told of by the desktop bridge (top frame only): a request for a new
  // window that this document makes. What a page does with that event tells only of its own
  // frame, and only the top frame's is reported.
  window.addEventListener(
    'tpn-window-open',
    function (e) {
      try {
        if (SELF_IS_TOP && typeof e.detail === 'string' && e.detail !== '') post('open', e.detail, false);
      } catch (err) {
        // Unreported: the request then counts as another frame's.
      }
    },
    true
  );

  // The URL a form submission goes to, or null when it does not navigate to one.
  function submissionUrl(form, submitter) {
    var method = submissionMethod(form, submitter);
    if (method === 'dialog') return null;
    var action =
      submitter && submitter.hasAttribute('formaction')
        ? submitter.formAction
        : formProp(form, 'action');
    var url = new URL(action, document.baseURI);
    if (method !== 'get' || !isWebUrl(url.href)) return url.href;
    var data;
    try {
      data = new FormData(form, submitter || null);
    } catch (e) {
      data = new FormData(form);
      if (submitter && submitter.name) data.append(submitter.name, submitter.value);
    }
    var pairs = [];
    data.forEach(function (value, name) {
      pairs.push([name, typeof value === 'string' ? value : value.name]);
    });
    var query = new URLSearchParams(pairs).toString();
    var hash = url.hash;
    url.hash = '';
    url.search = '';
    return url.href.replace(/\?$/, '') + '?' + query + hash;
  }

  window.addEventListener(
    'submit',
    function (e) {
      try {
        var form = e.target;
        if (!form || form.localName !== 'form') return;
        var submitter = e.submitter || null;
        var url = submissionUrl(form, submitter);
        if (!url) return;
        var target =
          submitter && submitter.hasAttribute('formtarget')
            ? submitter.getAttribute('formtarget')
            : form.hasAttribute('target')
              ? form.getAttribute('target')
              : baseTarget();
        announce(url, landing(target), e, submissionMethod(form, submitter) === 'get');
      } catch (err) {
        // Unreported: the client decides when the response arrives.
      }
    },
    true
  );

  var nav = window.navigation;
  if (nav && typeof nav.addEventListener === 'function') {
    nav.addEventListener('navigate', function (e) {
      try {
        if (!e.destination || e.hashChange) return;
        if (e.downloadRequest !== null && e.downloadRequest !== undefined) return;
        announce(e.destination.url, SELF_IS_TOP ? 'top' : 'sub', e, false, true);
      } catch (err) {
        // Unreported: the client decides when the response arrives.
      }
    });
  }
})();
