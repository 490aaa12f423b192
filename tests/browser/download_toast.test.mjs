// The download toast, run in Chromium exactly as the client builds it (the script dump prints the
// builder's output) and evaluates it: as global code in the page on screen. The test page has a
// content security policy that forbids inline style attributes, as service pages may.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launch } from './lib/browser.mjs';
import { built, HOSTILE_TEXTS } from './lib/built.mjs';

const ID = 'tpn-app-dl-toast';
const COMMAND = '/__tpn_app_open_download__';

let server;
let origin;
let commands = [];
before(async () => {
  server = createServer((req, res) => {
    if (req.url.startsWith(COMMAND)) {
      commands.push(req.url);
      res.writeHead(204);
      res.end();
      return;
    }
    res.writeHead(200, {
      'content-type': 'text/html; charset=utf-8',
      'content-security-policy': "style-src 'self'",
    });
    res.end('<!doctype html><html><head><title>halaman</title></head><body><p>isi</p></body></html>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => new Promise((r) => server.close(r)));

// The script the client evaluates for these values.
function toast(ok, name, trigger = origin + COMMAND) {
  return built('toast', ok ? 'ok' : 'failed', name, trigger);
}

function run(page, src) {
  return page.evaluate((s) => {
    (0, eval)(s);
  }, src);
}

// What the page shows of the toast: null without one.
function shown(page) {
  return page.evaluate((id) => {
    const all = document.querySelectorAll('#' + id);
    if (all.length === 0) return null;
    const el = all[0];
    const span = el.querySelector('span');
    const cs = getComputedStyle(el);
    const links = [...el.querySelectorAll('a')].map((a) => {
      const ls = getComputedStyle(a);
      return {
        text: a.textContent, href: a.getAttribute('href'), target: a.getAttribute('target'),
        background: ls.backgroundColor, color: ls.color, weight: ls.fontWeight, padding: ls.padding,
        radius: ls.borderRadius, underline: ls.textDecorationLine, shrink: ls.flexShrink,
      };
    });
    return {
      count: all.length, role: el.getAttribute('role'), parent: el.parentNode === document.body,
      children: [...el.children].map((c) => c.tagName), text: span.textContent,
      position: cs.position, right: cs.right, bottom: cs.bottom, z: cs.zIndex, display: cs.display,
      align: cs.alignItems, gap: cs.columnGap, maxWidth: cs.maxWidth, padding: cs.padding,
      radius: cs.borderRadius, background: cs.backgroundColor, border: cs.border, color: cs.color,
      font: [cs.fontWeight, cs.fontSize, cs.lineHeight, cs.fontFamily], shadow: cs.boxShadow,
      span: [getComputedStyle(span).maxWidth, getComputedStyle(span).overflow,
        getComputedStyle(span).textOverflow, getComputedStyle(span).whiteSpace],
      links,
    };
  }, ID);
}

async function withPage(fn) {
  const b = await launch();
  try {
    const page = b.context.pages()[0] || (await b.context.newPage());
    // A paused clock: only runFor moves the page's timers.
    const start = new Date('2026-05-04T03:00:00Z').getTime();
    await page.clock.install({ time: start });
    await page.goto(origin + '/halaman');
    await page.clock.pauseAt(start + 60_000);
    await fn(page);
  } finally {
    await b.close();
  }
}

test('a saved download: name, two links, the look of the notice', async () => {
  await withPage(async (page) => {
    await run(page, toast(true, 'chart.png'));
    const t = await shown(page);
    assert.equal(t.text, 'Tersimpan: chart.png');
    assert.deepEqual([t.count, t.role, t.parent, t.children], [1, 'status', true, ['SPAN', 'A', 'A']]);
    assert.deepEqual([t.position, t.right, t.bottom, t.z, t.display, t.align, t.gap, t.maxWidth],
      ['fixed', '20px', '76px', '2147483647', 'flex', 'center', '10px', '460px']);
    assert.deepEqual([t.padding, t.radius, t.background, t.border, t.color],
      ['11px 14px', '12px', 'rgb(15, 23, 42)', '1px solid rgba(148, 163, 184, 0.28)', 'rgb(248, 250, 252)']);
    assert.deepEqual(t.font, ['600', '13px', '18.2px', '"Segoe UI", system-ui, sans-serif']);
    assert.equal(t.shadow, 'rgba(0, 0, 0, 0.6) 0px 14px 36px -12px');
    assert.deepEqual(t.span, ['260px', 'hidden', 'ellipsis', 'nowrap']);
    const common = { target: null, weight: '700', padding: '6px 10px', radius: '8px', underline: 'none', shrink: '0' };
    assert.deepEqual(t.links, [
      { ...common, text: 'Buka', href: origin + COMMAND, background: 'rgb(37, 99, 235)', color: 'rgb(255, 255, 255)' },
      { ...common, text: 'Folder', href: origin + COMMAND + '?dir=1', background: 'rgba(255, 255, 255, 0.12)',
        color: 'rgb(226, 232, 240)' },
    ]);

    // The links are plain navigations of the page to the command URL.
    commands = [];
    await page.click(`#${ID} a >> text=Folder`);
    const deadline = Date.now() + 30_000;
    while (commands.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(commands, [COMMAND + '?dir=1']);
  });
});

test('a failed download: red, the failure text, no links', async () => {
  await withPage(async (page) => {
    await run(page, toast(true, 'a.pdf'));
    await run(page, toast(false, ''));
    const t = await shown(page);
    assert.equal(t.count, 1);
    assert.equal(t.text, 'Gagal menyimpan file.');
    assert.deepEqual(t.children, ['SPAN']);
    assert.deepEqual([t.background, t.border], ['rgb(153, 27, 27)', '1px solid rgba(248, 113, 113, 0.4)']);
  });
});

test('two toasts within 6000 ms: one toast, the second name, gone 6000 ms after the second', async () => {
  await withPage(async (page) => {
    await run(page, toast(true, 'pertama.png'));
    await page.clock.runFor(4000);
    await run(page, toast(true, 'kedua.png'));
    assert.deepEqual([(await shown(page)).count, (await shown(page)).text], [1, 'Tersimpan: kedua.png']);
    await page.clock.runFor(2500); // the first toast's 6000 ms have passed
    assert.equal((await shown(page)).text, 'Tersimpan: kedua.png');
    await page.clock.runFor(3499);
    assert.notEqual(await shown(page), null);
    await page.clock.runFor(1);
    assert.equal(await shown(page), null);
  });
});

test('names are shown character for character, as text', async () => {
  await withPage(async (page) => {
    for (const text of HOSTILE_TEXTS) {
      const name = text + '.png';
      await run(page, toast(true, name));
      const t = await shown(page);
      assert.equal(t.text, 'Tersimpan: ' + name, name);
      assert.deepEqual(t.children, ['SPAN', 'A', 'A'], name);
      assert.equal(await page.evaluate((id) => document.querySelectorAll(`#${id} *`).length, ID), 3, name);
      // A failed download shows its fixed text whatever the name.
      await run(page, toast(false, name));
      assert.deepEqual([(await shown(page)).text, (await shown(page)).children],
        ['Gagal menyimpan file.', ['SPAN']], name);
    }
    assert.equal(await page.evaluate(() => window.hit), undefined);
  });
});

test('a long name stays on one line, cut with an ellipsis', async () => {
  await withPage(async (page) => {
    const name = 'laporan-analisis-teknikal-saham-perbankan-kuartal-pertama-'.repeat(4) + '.pdf';
    await run(page, toast(true, name));
    const box = await page.evaluate((id) => {
      const span = document.querySelector('#' + id + ' span');
      const toastBox = document.getElementById(id).getBoundingClientRect();
      const links = [...document.querySelectorAll('#' + id + ' a')].map((a) => a.getBoundingClientRect());
      return {
        width: span.getBoundingClientRect().width, height: span.getBoundingClientRect().height,
        scroll: span.scrollWidth, lineHeight: parseFloat(getComputedStyle(span).lineHeight),
        toastWidth: toastBox.width, linksInside: links.every((r) => r.right <= toastBox.right && r.width > 20),
      };
    }, ID);
    assert.ok(box.width <= 260 && box.width > 200, JSON.stringify(box));
    assert.ok(box.scroll > box.width, 'the text overflows and is cut');
    assert.ok(box.height < box.lineHeight * 1.5, 'one line');
    assert.ok(box.toastWidth <= 460);
    assert.ok(box.linksInside, 'the links keep their size inside the toast');
  });
});

test('a page without a body: nothing changes, an earlier toast stays', async () => {
  await withPage(async (page) => {
    await run(page, toast(true, 'tetap.png'));
    await page.evaluate((id) => {
      document.documentElement.appendChild(document.getElementById(id));
      document.documentElement.removeChild(document.body);
    }, ID);
    await run(page, toast(true, 'baru.png'));
    assert.equal(await page.evaluate((id) => document.querySelectorAll('#' + id).length, ID), 1);
    assert.equal(await page.evaluate((id) => document.getElementById(id).textContent, ID), 'Tersimpan: tetap.pngBukaFolder');
  });
});
