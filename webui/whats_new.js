// What's-new panel: lists the running version's changes in the bottom-left corner of a page
// until the member presses "Mengerti". The client calls this function expression with three
// literals: its own version, the list of changes and the acknowledgement URL. Whether the
// panel shows is decided here, from the version stored in this origin's local storage.
(function (v, items, trigger) {
  'use strict';

  var ID = 'tpn-app-whats-new';
  var KEY = 'tpnAppSeenVersion';
  var seen = null;
  try {
    seen = window.localStorage.getItem(KEY);
  } catch (e) {
    seen = null;
  }
  if (seen === v) return;
  var body = document.body;
  if (!body || document.getElementById(ID)) return;

  var FONT = '"Segoe UI", system-ui, sans-serif';
  var panel = document.createElement('div');
  panel.id = ID;
  panel.setAttribute('role', 'dialog');
  var p = panel.style;
  p.position = 'fixed';
  p.left = '20px';
  p.bottom = '20px';
  p.zIndex = '2147483647';
  p.maxWidth = '420px';
  p.padding = '16px 18px';
  p.borderRadius = '14px';
  p.background = '#0f172a';
  p.color = '#f8fafc';
  p.border = '1px solid rgba(59,130,246,.45)';
  p.fontWeight = '500';
  p.fontSize = '13px';
  p.lineHeight = '1.5';
  p.fontFamily = FONT;
  p.boxShadow = '0 18px 44px -14px rgba(0,0,0,.65)';

  var title = document.createElement('div');
  title.textContent = 'Yang baru di TPN Desktop ' + v;
  var t = title.style;
  t.fontWeight = '800';
  t.fontSize = '15px';
  t.lineHeight = '1.3';
  t.fontFamily = FONT;
  t.color = '#60a5fa';
  t.marginBottom = '8px';
  panel.appendChild(title);

  var list = document.createElement('ul');
  var u = list.style;
  u.margin = '0 0 12px 0';
  u.paddingLeft = '18px';
  u.color = '#e2e8f0';
  for (var i = 0; i < items.length; i++) {
    var li = document.createElement('li');
    li.textContent = String(items[i]);
    li.style.marginBottom = '4px';
    list.appendChild(li);
  }
  panel.appendChild(list);

  var button = document.createElement('a');
  button.href = trigger;
  button.textContent = 'Mengerti';
  var b = button.style;
  b.display = 'inline-block';
  b.padding = '7px 14px';
  b.borderRadius = '9px';
  b.background = '#2563eb';
  b.color = '#fff';
  b.fontWeight = '700';
  b.textDecoration = 'none';
  button.addEventListener('click', function () {
    try {
      window.localStorage.setItem(KEY, v);
    } catch (e) {
      // Storage blocked: the panel still closes, and the client stops offering it.
    }
    if (panel.parentNode) panel.parentNode.removeChild(panel);
  });
  panel.appendChild(button);

  body.appendChild(panel);
})
