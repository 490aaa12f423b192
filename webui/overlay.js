// Loading overlay: covers the page that is being left with a dimmed, blurred layer and a
// localised loading word while the next page loads. Evaluated in the current page (wrapped by
// the client in a page-marker test, so it must stay valid as the body of a block).
//
// The layer is inserted transparent and only fades in after 120 ms (a style transition, no
// timers), so quick page changes show nothing. It removes itself when the page comes back from
// the back-forward cache, and after 20 s in any case.
(function () {
  'use strict';

  var ID = 'tpn-app-loading';
  if (document.getElementById(ID)) return;
  var root = document.documentElement;
  if (!root) return;

  // Language: local storage "tpnLang", then cookie "tpnLang", then the root's lang, then "id".
  var code = '';
  try {
    code = window.localStorage.getItem('tpnLang') || '';
  } catch (e) {
    code = '';
  }
  if (!code) {
    var cookies = '';
    try {
      cookies = document.cookie || '';
    } catch (e) {
      cookies = '';
    }
    // The first "tpnLang=" at the start or after "; " with a non-empty value; taken undecoded.
    var m = /(?:^|; )tpnLang=([^;]+)/.exec(cookies);
    if (m) code = m[1];
  }
  if (!code) code = root.getAttribute('lang') || '';
  if (!code) code = 'id';
  code = String(code).toLowerCase();

  var word = 'Memuat';
  if (code.indexOf('zh') === 0) {
    word = '\u52a0\u8f7d\u4e2d';
  } else if (code.indexOf('en') === 0) {
    word = 'Loading';
  }

  // One below the in-page notices (2147483647), which stay visible above it.
  var overlay = document.createElement('div');
  overlay.id = ID;
  overlay.setAttribute('role', 'status');
  overlay.style.cssText =
    'position:fixed;inset:0;z-index:2147483646;display:flex;align-items:center;' +
    'justify-content:center;background:rgba(5,8,15,.35);' +
    '-webkit-backdrop-filter:blur(6px);backdrop-filter:blur(6px);opacity:0;' +
    'transition:opacity .15s ease .12s;cursor:progress';

  var box = document.createElement('div');
  box.style.cssText =
    'padding:14px 28px;border-radius:14px;background:rgba(11,17,29,.88);color:#e8eef8;' +
    'font-weight:700;font-size:17px;line-height:1.3;' +
    'font-family:"Segoe UI","Microsoft YaHei",system-ui,sans-serif;letter-spacing:.02em;' +
    'box-shadow:0 18px 40px -16px rgba(0,0,0,.6)';
  box.textContent = word;
  overlay.appendChild(box);

  (document.body || root).appendChild(overlay);

  requestAnimationFrame(function () {
    overlay.style.opacity = '1';
  });

  // Removes whatever carries the id when it runs, which may be a later run's overlay.
  function hide() {
    var el = document.getElementById(ID);
    if (el && el.parentNode) el.parentNode.removeChild(el);
  }

  window.addEventListener('pageshow', function (e) {
    if (e.persisted) hide();
  });
  setTimeout(hide, 20000);
})();
