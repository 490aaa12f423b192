// Update banner: shows, changes or removes the notice in the bottom-right corner that a newer
// release is available, downloading, or failed. The client calls this function expression
// with three literals: the version, the state ("hide", "downloading", "error"; anything else
// means ready) and the command URL that the links follow. Texts go in as plain text; styles
// are set through element.style, which a page's style-src policy does not block.
(function (v, st, trigger) {
  'use strict';

  var ID = 'tpn-app-update';
  var banner = document.getElementById(ID);
  if (st === 'hide') {
    if (banner && banner.parentNode) banner.parentNode.removeChild(banner);
    return;
  }
  var body = document.body;
  if (!body) return;

  if (!banner) {
    banner = document.createElement('div');
    banner.id = ID;
    banner.setAttribute('role', 'status');
    var s = banner.style;
    s.position = 'fixed';
    s.right = '20px';
    s.bottom = '20px';
    s.zIndex = '2147483647';
    s.display = 'flex';
    s.flexDirection = 'row';
    s.alignItems = 'center';
    s.gap = '12px';
    s.maxWidth = '440px';
    s.padding = '12px 14px';
    s.borderRadius = '14px';
    s.background = '#2563eb';
    s.color = '#fff';
    s.fontWeight = '600';
    s.fontSize = '14px';
    s.lineHeight = '1.4';
    s.fontFamily = '"Segoe UI", system-ui, sans-serif';
    s.boxShadow = '0 14px 36px -12px rgba(0,0,0,.55)';
    body.appendChild(banner);
  }
  while (banner.firstChild) banner.removeChild(banner.firstChild);

  var message = document.createElement('span');
  if (st === 'downloading') {
    message.textContent = 'Mengunduh update TPN ' + v + '. Aplikasi akan terbuka kembali otomatis.';
  } else if (st === 'error') {
    message.textContent = 'Update TPN ' + v + ' gagal. Periksa koneksi lalu coba lagi.';
  } else {
    message.textContent = 'Versi baru TPN ' + v + ' tersedia.';
  }
  banner.appendChild(message);
  if (st === 'downloading') return;

  var main = document.createElement('a');
  main.href = trigger;
  main.textContent = st === 'error' ? 'Coba lagi' : 'Update sekarang';
  var m = main.style;
  m.flex = 'none';
  m.padding = '8px 12px';
  m.borderRadius = '9px';
  m.background = '#fff';
  m.color = '#1d4ed8';
  m.fontWeight = '800';
  m.textDecoration = 'none';
  banner.appendChild(main);

  var later = document.createElement('a');
  later.href = trigger + '?later=1';
  later.textContent = 'Nanti';
  var l = later.style;
  l.flex = 'none';
  l.color = 'rgba(255,255,255,.85)';
  l.fontWeight = '700';
  l.textDecoration = 'none';
  l.background = 'none';
  banner.appendChild(later);
})
