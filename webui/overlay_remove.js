// Removes the loading overlay from the current page, if it has one.
(function () {
  var el = document.getElementById('tpn-app-loading');
  if (el && el.parentNode) el.parentNode.removeChild(el);
})();
