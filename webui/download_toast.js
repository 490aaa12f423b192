// The download toast: a notice at the bottom right that a download was saved (with links that
// open the file or show it in its folder) or that it failed. Each run replaces the toast before
// it; the latest stays for 6 seconds. The client evaluates this function called with its three
// values written as literals: (ok, name, trigger).
(function (ok, name, trigger) {
  var ID = 'tpn-app-dl-toast';
  var body = document.body;
  if (!body) return;
  var old = document.getElementById(ID);
  if (old && old.parentNode) old.parentNode.removeChild(old);

  function link(text, href, background, color) {
    var a = document.createElement('a');
    a.href = href;
    a.textContent = text;
    var s = a.style;
    s.flex = 'none';
    s.padding = '6px 10px';
    s.borderRadius = '8px';
    s.background = background;
    s.color = color;
    s.fontWeight = '700';
    s.textDecoration = 'none';
    return a;
  }

  var toast = document.createElement('div');
  toast.id = ID;
  toast.setAttribute('role', 'status');
  var s = toast.style;
  s.position = 'fixed';
  s.right = '20px';
  s.bottom = '76px';
  s.zIndex = '2147483647';
  s.display = 'flex';
  s.flexDirection = 'row';
  s.alignItems = 'center';
  s.gap = '10px';
  s.maxWidth = '460px';
  s.padding = '11px 14px';
  s.borderRadius = '12px';
  s.background = ok ? '#0f172a' : '#991b1b';
  s.border = '1px solid ' + (ok ? 'rgba(148,163,184,.28)' : 'rgba(248,113,113,.4)');
  s.color = '#f8fafc';
  s.fontWeight = '600';
  s.fontSize = '13px';
  s.lineHeight = '1.4';
  s.fontFamily = '"Segoe UI", system-ui, sans-serif';
  s.boxShadow = '0 14px 36px -12px rgba(0,0,0,.6)';

  var text = document.createElement('span');
  text.textContent = ok ? 'Tersimpan: ' + name : 'Gagal menyimpan file.';
  text.style.maxWidth = '260px';
  text.style.overflow = 'hidden';
  text.style.textOverflow = 'ellipsis';
  text.style.whiteSpace = 'nowrap';
  toast.appendChild(text);
  if (ok) {
    toast.appendChild(link('Buka', trigger, '#2563eb', '#fff'));
    toast.appendChild(link('Folder', trigger + '?dir=1', 'rgba(255,255,255,.12)', '#e2e8f0'));
  }
  body.appendChild(toast);

  clearTimeout(window.__tpnDlToastTimer);
  window.__tpnDlToastTimer = setTimeout(function () {
    var el = document.getElementById(ID);
    if (el && el.parentNode) el.parentNode.removeChild(el);
  }, 6000);
})
