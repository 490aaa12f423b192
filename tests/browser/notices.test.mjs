// The update banner and the what's-new panel, built by the client's own builders
// (webui_script_dump) and run in Chromium as global code in pages that forbid inline styles.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launch } from './lib/browser.mjs';
import { built, HOSTILE_TEXTS } from './lib/built.mjs';

const UPDATE = 'https://tirtapasarnusa.id/__tpn_app_update__';
const WHATS_NEW_OK = 'https://tirtapasarnusa.id/__tpn_app_whats_new_ok__';

const banner = (v, st) => built('banner', v, st, UPDATE);
const panel = (v, items) => built('whatsnew', v, WHATS_NEW_OK, ...items);

let server;
let origin;
before(async () => {
  server = createServer((req, res) => {
    // The strictest style policy a service page may have: no inline style attributes.
    res.writeHead(200, {
      'content-type': 'text/html; charset=utf-8',
      'content-security-policy': "style-src 'self'",
    });
    res.end('<!doctype html><html><head><title>t</title></head><body><p>isi</p></body></html>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server && new Promise((r) => server.close(r)));

// A page of the test origin; command URLs are answered 204 (the page stays) and recorded.
async function withPage(fn, { initScript } = {}) {
  const b = await launch();
  try {
    const commands = [];
    await b.context.route('https://tirtapasarnusa.id/**', (route) => {
      commands.push(route.request().url());
      return route.fulfill({ status: 204 });
    });
    if (initScript) await b.context.addInitScript(initScript);
    const page = b.context.pages()[0] || (await b.context.newPage());
    await page.goto(`${origin}/halaman`);
    await fn(page, commands);
  } finally {
    await b.close();
  }
}

const run = (page, src) => page.evaluate((s) => { (0, eval)(s); }, src);

// The link's click handler removes the panel before its navigation reaches the route: waits up
// to 30 s for the first command there, then 200 ms more for any that should not follow.
async function commandsSettled(commands) {
  for (const end = Date.now() + 30_000; commands.length === 0 && Date.now() < end;) {
    await new Promise((r) => setTimeout(r, 20));
  }
  await new Promise((r) => setTimeout(r, 200));
}

// What a notice shows: its elements, texts, links and the styles that applied.
function describe(page, id) {
  return page.evaluate((id) => {
    const all = document.querySelectorAll('#' + id);
    const el = all[0];
    if (!el) return { count: 0 };
    const cs = getComputedStyle(el);
    return {
      count: all.length,
      role: el.getAttribute('role'),
      text: el.querySelector('span, div') ? el.querySelector('span, div').textContent : null,
      links: [...el.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href'),
        a.hasAttribute('target')]),
      items: [...el.querySelectorAll('li')].map((li) => li.textContent),
      lists: el.querySelectorAll('ul').length,
      position: cs.position,
      zIndex: cs.zIndex,
      background: cs.backgroundColor,
      corner: [cs.right, cs.bottom, cs.left],
      markup: el.querySelectorAll('b, i, img, script').length,
    };
  }, id);
}

test('banner states: ready, downloading, error, any other, hide', async () => {
  await withPage(async (page) => {
    await run(page, banner('1.4.0', 'hide'));
    assert.equal((await describe(page, 'tpn-app-update')).count, 0);

    await run(page, banner('1.4.0', 'ready'));
    const ready = await describe(page, 'tpn-app-update');
    assert.deepEqual(
      { ...ready, corner: ready.corner.slice(0, 2) },
      {
        count: 1, role: 'status', text: 'Versi baru TPN 1.4.0 tersedia.',
        links: [['Update sekarang', UPDATE, false], ['Nanti', UPDATE + '?later=1', false]],
        items: [], lists: 0, position: 'fixed', zIndex: '2147483647',
        background: 'rgb(37, 99, 235)', corner: ['20px', '20px'], markup: 0,
      },
    );

    // [state, message, links]
    const cases = [
      ['downloading', 'Mengunduh update TPN 1.4.0. Aplikasi akan terbuka kembali otomatis.', []],
      ['error', 'Update TPN 1.4.0 gagal. Periksa koneksi lalu coba lagi.',
        [['Coba lagi', UPDATE, false], ['Nanti', UPDATE + '?later=1', false]]],
      ['bogus', 'Versi baru TPN 1.4.0 tersedia.',
        [['Update sekarang', UPDATE, false], ['Nanti', UPDATE + '?later=1', false]]],
      ['', 'Versi baru TPN 1.4.0 tersedia.',
        [['Update sekarang', UPDATE, false], ['Nanti', UPDATE + '?later=1', false]]],
    ];
    for (const [st, text, links] of cases) {
      await run(page, banner('1.4.0', st));
      const now = await describe(page, 'tpn-app-update');
      assert.equal(now.count, 1, st);
      assert.equal(now.text, text, st);
      assert.deepEqual(now.links, links, st);
      assert.equal(now.background, 'rgb(37, 99, 235)', `${st}: the style stays in place`);
    }

    await run(page, banner('1.4.0', 'hide'));
    assert.equal((await describe(page, 'tpn-app-update')).count, 0);
  });
});

test('hostile versions and notes are shown as plain text, character for character', async () => {
  await withPage(async (page) => {
    for (const v of HOSTILE_TEXTS) {
      await run(page, banner(v, 'error'));
      const b = await describe(page, 'tpn-app-update');
      assert.equal(b.text, `Update TPN ${v} gagal. Periksa koneksi lalu coba lagi.`, v);
      assert.equal(b.markup, 0, v);
      await run(page, panel(v, [v]));
      const p = await describe(page, 'tpn-app-whats-new');
      assert.equal(p.text, `Yang baru di TPN Desktop ${v}`, v);
      assert.deepEqual(p.items, [v], v);
      assert.equal(p.markup, 0, v);
      await page.evaluate(() => document.getElementById('tpn-app-whats-new').remove());
    }
    // All of them in one list: one item each, in order.
    await run(page, panel('1.4.0', HOSTILE_TEXTS));
    assert.deepEqual((await describe(page, 'tpn-app-whats-new')).items, HOSTILE_TEXTS);
    assert.equal(await page.evaluate(() => window.hit), undefined);
  });
});

test('a page without a body: nothing is drawn, but hide still removes', async () => {
  await withPage(async (page) => {
    await run(page, banner('1.4.0', 'ready'));
    await page.evaluate(() => {
      // The banner now hangs off the root; the body is gone.
      document.documentElement.appendChild(document.getElementById('tpn-app-update'));
      document.body.remove();
    });
    await run(page, banner('1.4.0', 'error'));
    assert.equal((await describe(page, 'tpn-app-update')).text, 'Versi baru TPN 1.4.0 tersedia.');
    await run(page, panel('1.4.0', ['a']));
    assert.equal((await describe(page, 'tpn-app-whats-new')).count, 0);
    await run(page, banner('1.4.0', 'hide'));
    assert.equal((await describe(page, 'tpn-app-update')).count, 0);
  });
});

test('panel: shown unless this origin stored the version, once per page, in order', async () => {
  await withPage(async (page) => {
    // [stored version or null, shown]
    const cases = [[null, true], ['1.3.0', true], ['1.4.0', false], ['1.4.0 ', true]];
    for (const [stored, shown] of cases) {
      await page.evaluate((s) => {
        document.getElementById('tpn-app-whats-new')?.remove();
        if (s === null) localStorage.removeItem('tpnAppSeenVersion');
        else localStorage.setItem('tpnAppSeenVersion', s);
      }, stored);
      await run(page, panel('1.4.0', ['satu', 'dua', 'tiga', 'empat']));
      const p = await describe(page, 'tpn-app-whats-new');
      assert.equal(p.count, shown ? 1 : 0, String(stored));
    }
    await page.evaluate(() => localStorage.removeItem('tpnAppSeenVersion'));
    await run(page, panel('1.4.0', ['satu', 'dua', 'tiga', 'empat']));
    const p = await describe(page, 'tpn-app-whats-new');
    assert.deepEqual(
      { ...p, corner: [p.corner[2], p.corner[1]] },
      {
        count: 1, role: 'dialog', text: 'Yang baru di TPN Desktop 1.4.0',
        links: [['Mengerti', WHATS_NEW_OK, false]], items: ['satu', 'dua', 'tiga', 'empat'],
        lists: 1, position: 'fixed', zIndex: '2147483647', background: 'rgb(15, 23, 42)',
        corner: ['20px', '20px'], markup: 0,
      },
    );

    await page.evaluate(() => document.getElementById('tpn-app-whats-new').remove());
    await run(page, panel('1.4.0', []));
    const empty = await describe(page, 'tpn-app-whats-new');
    assert.deepEqual([empty.count, empty.text, empty.lists, empty.items, empty.links.length],
      [1, 'Yang baru di TPN Desktop 1.4.0', 1, [], 1]);
  });
});

test("this release's panel: its four changes, in order, under this version", async () => {
  await withPage(async (page) => {
    await run(page, built('whatsnew-release', WHATS_NEW_OK));
    const p = await describe(page, 'tpn-app-whats-new');
    assert.equal(p.count, 1);
    assert.match(p.text, /^Yang baru di TPN Desktop \d+\.\d+\.\d+$/);
    assert.equal(p.items.length, 4);
    const [affiliate, tutorial, captures, notices] = p.items;
    assert.match(affiliate, /afiliasi.*langsung di aplikasi/i);
    assert.match(tutorial, /tutorial akses pasar.*langsung di aplikasi/i);
    assert.match(captures, /grafik.*otomatis.*folder Downloads.*"Buka".*"Folder"/);
    assert.equal(notices, 'Pemberitahuan update kini menampilkan daftar perubahan tiap versi baru.');
    for (const item of p.items) assert.match(item, /^[A-Z].*\.$/, 'one sentence each');
  });
});

test('"Mengerti" stores the version, closes the panel and tells the client; page stays', async () => {
  await withPage(async (page, commands) => {
    await run(page, panel('1.4.0', ['satu']));
    await run(page, banner('1.4.0', 'ready'));
    await page.click('#tpn-app-whats-new a');
    await page.waitForFunction(() => !document.getElementById('tpn-app-whats-new'));
    assert.equal(await page.evaluate(() => localStorage.getItem('tpnAppSeenVersion')), '1.4.0');
    await commandsSettled(commands);
    assert.deepEqual(commands, [WHATS_NEW_OK]);
    assert.equal(page.url(), `${origin}/halaman`);
    assert.equal((await describe(page, 'tpn-app-update')).count, 1, 'the banner stays beside');
    await run(page, panel('1.4.0', ['satu']));
    assert.equal((await describe(page, 'tpn-app-whats-new')).count, 0);
  });
});

test('"Mengerti" with storage blocked still closes the panel and tells the client', async () => {
  const blockStorage = () => {
    const fail = () => { throw new DOMException('blocked', 'SecurityError'); };
    Storage.prototype.getItem = fail;
    Storage.prototype.setItem = fail;
  };
  await withPage(async (page, commands) => {
    await run(page, panel('1.4.0', ['satu']));
    assert.equal((await describe(page, 'tpn-app-whats-new')).count, 1, 'shown when reading throws');
    await page.click('#tpn-app-whats-new a');
    await page.waitForFunction(() => !document.getElementById('tpn-app-whats-new'));
    await commandsSettled(commands);
    assert.deepEqual(commands, [WHATS_NEW_OK]);
  }, { initScript: blockStorage });
});
