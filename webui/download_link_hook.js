// Download link hook: runs at the start of every document in every frame of the main window, in
// the page's own script world, beside the frame announcer (which runs in a world of its own).
//
// A click on a download link that is not in the document (a script makes a link, sets
// `download` and calls click() without inserting it: how pages save a canvas as an image) never
// reaches the document, so the announcer cannot see it. This script wraps the page's click()
// and dispatchEvent() and, before such a click goes ahead, fires the event "tpn-download-link"
// on its own document with the link's address as its detail. The announcer of the same document
// reports it with the facts it takes from its own frame (top or not, origin); what a page does to
// this script or that event can therefore only tell about its own frame.
(function () {
  'use strict';

  var EVENT = 'tpn-download-link';
  var elementProto = window.HTMLElement && window.HTMLElement.prototype;
  var targetProto = window.EventTarget && window.EventTarget.prototype;
  if (!elementProto || !targetProto || typeof window.CustomEvent !== 'function') return;

  var doc = document;
  var NodeCtor = window.Node;
  var CustomEventCtor = window.CustomEvent;
  var nativeClick = elementProto.click;
  var dispatch = targetProto.dispatchEvent;
  var getRootNode = NodeCtor.prototype.getRootNode;

  // The link a click on `node` follows: `node` or the nearest link around it.
  function linkAround(node) {
    for (var depth = 0; node && depth < 64; depth++, node = node.parentNode) {
      if (node.nodeType !== 1) continue;
      var tag = node.localName;
      if ((tag === 'a' || tag === 'area') && node.hasAttribute('href')) return node;
    }
    return null;
  }

  function tell(node) {
    try {
      if (!(node instanceof NodeCtor)) return;
      var link = linkAround(node);
      if (!link || !link.hasAttribute('download')) return;
      // A link in the document itself: the announcer sees the click.
      if (getRootNode.call(link) === doc) return;
      var href = link.href;
      if (typeof href !== 'string' || href === '') return;
      dispatch.call(doc, new CustomEventCtor(EVENT, { detail: href }));
    } catch (e) {
      // Untold: the download then counts as an outside frame's unless its address says.
    }
  }

  // Methods keep their names and, like the engine's own, cannot be called with `new`.
  var wrappers = {
    click() {
      tell(this);
      return nativeClick.apply(this, arguments);
    },
    dispatchEvent(event) {
      try {
        if (event && event.type === 'click') tell(this);
      } catch (e) {
        // An event the page made strange: dispatch it as it is.
      }
      return dispatch.apply(this, arguments);
    },
  };
  elementProto.click = wrappers.click;
  targetProto.dispatchEvent = wrappers.dispatchEvent;
})();
