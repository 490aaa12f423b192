// The loading overlay and its removal script, run in Chromium the way the client evaluates them:
// as global code in the page that is on screen. The pages forbid inline style attributes, as
// service pages may.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/browser.mjs';
import { built } from './lib/built.mjs';

const SOURCE_DIR = process.env.TPN_SOURCE_DIR || process.cwd();
const OVERLAY = readFileSync(join(SOURCE_DIR, 'webui/overlay.js'), 'utf8');
const REMOVAL = readFileSync(join(SOURCE_DIR, 'webui/overlay_remove.js'), 'utf8');

const ID = 'tpn-app-loading';

// Pages by path. "?lang=" sets the root element's lang attribute.
function pageFor(url) {
  const lang = url.searchParams.get('lang');
  const langAttr = lang === null ? '' : ` lang="${lang}"`;
  if (url.pathname === '/parsing') {
    // The overlay script runs while the parser has not reached <body> yet.
    return `<!doctype html><html${langAttr}><head><script>${OVERLAY}</script></head>` +
      '<body><p>isi</p></body></html>';
  }
  // The page's own look comes from a style sheet of its origin, the one kind its policy allows.
  return `<!doctype html><html${langAttr}><head><title>${url.pathname}</title>` +
    '<link rel="stylesheet" href="/page.css"></head>' +
    '<body><button id="b">klik</button></body></html>';
}

let server;
let origin;
before(async () => {
  server = createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/page.css') {
      res.writeHead(200, { 'content-type': 'text/css' });
      res.end('#b { width: 100vw; height: 100vh; }');
      return;
    }
    res.writeHead(200, {
      'content-type': 'text/html; charset=utf-8',
      'content-security-policy': "style-src 'self'",
    });
    res.end(pageFor(url));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => new Promise((r) => server.close(r)));

// Evaluates a script text as global code, as the client's evaluate does.
function run(page, src) {
  return page.evaluate((s) => {
    (0, eval)(s);
  }, src);
}

function overlays(page) {
  return page.evaluate((id) => document.querySelectorAll('#' + id).length, ID);
}

function word(page) {
  return page.evaluate((id) => {
    const el = document.getElementById(id);
    return el ? el.textContent : null;
  }, ID);
}

async function withPage(fn, options = {}) {
  const b = await launch(options);
  try {
    const page = b.context.pages()[0] || (await b.context.newPage());
    await fn(page, b.context);
  } finally {
    await b.close();
  }
}

test('language: storage, then cookie, then the root lang, then Indonesian', async () => {
  // [storage item or null, document.cookie assignments, root lang or null, expected word]
  const cases = [
    ['EN-GB', [], null, 'Loading'],
    ['zh-TW', [], null, '加载中'],
    ['id', [], null, 'Memuat'],
    ['fr', [], 'en', 'Memuat'],
    [null, ['tpnLang=en'], null, 'Loading'],
    [null, ['a=1', 'tpnLang=zh-CN'], 'en', '加载中'],
    ['', ['tpnLang=en'], null, 'Loading'],
    ['id', ['tpnLang=en'], 'en', 'Memuat'],
    [null, ['tpnLang='], 'en-US', 'Loading'],
    [null, ['xtpnLang=en'], null, 'Memuat'],
    [null, ['mytpnLang=zh'], 'EN', 'Loading'],
    [null, ['tpnLang=%65n'], null, 'Memuat'],
    [null, [], 'en-US', 'Loading'],
    [null, [], 'zh-Hant', '加载中'],
    [null, [], '', 'Memuat'],
    [null, [], null, 'Memuat'],
  ];
  await withPage(async (page, context) => {
    for (const [stored, cookies, lang, expected] of cases) {
      await context.clearCookies();
      const q = lang === null ? '' : `?lang=${encodeURIComponent(lang)}`;
      await page.goto(`${origin}/page${q}`);
      await page.evaluate(
        ([stored, cookies]) => {
          localStorage.clear();
          if (stored !== null) localStorage.setItem('tpnLang', stored);
          for (const c of cookies) document.cookie = c + '; path=/';
        },
        [stored, cookies],
      );
      await run(page, OVERLAY);
      assert.equal(await word(page), expected, JSON.stringify({ stored, cookies, lang }));
    }
  });
});

test('language: storage that throws counts as empty', async () => {
  await withPage(async (page, context) => {
    await context.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', {
        configurable: true,
        get() {
          throw new DOMException('denied', 'SecurityError');
        },
      });
    });
    await page.goto(`${origin}/page?lang=zh`);
    await page.evaluate(() => {
      document.cookie = 'tpnLang=en; path=/';
    });
    await run(page, OVERLAY);
    assert.equal(await word(page), 'Loading');

    await context.clearCookies();
    await page.goto(`${origin}/page?lang=zh`);
    await run(page, OVERLAY);
    assert.equal(await word(page), '加载中');
  });
});

test('a document whose storage and cookie both refuse access still gets the overlay', async () => {
  await withPage(async (page) => {
    await page.goto('data:text/html,<!doctype html><html lang="en"><body>x</body></html>');
    const refused = await page.evaluate(() => {
      const r = {};
      try {
        void localStorage;
      } catch {
        r.storage = true;
      }
      try {
        void document.cookie;
      } catch {
        r.cookie = true;
      }
      return r;
    });
    assert.deepEqual(refused, { storage: true, cookie: true });
    await run(page, OVERLAY);
    assert.equal(await word(page), 'Loading');
  });
});

test('the overlay: one per page, covers the page, fades in after a frame', async () => {
  await withPage(async (page) => {
    await page.goto(`${origin}/page`);
    await page.evaluate(() => {
      window.clicks = 0;
      document.getElementById('b').addEventListener('click', () => window.clicks++);
      // Count the timers and listeners the overlay script sets up.
      window.timers = [];
      window.pageshowListeners = 0;
      const st = window.setTimeout;
      window.setTimeout = function (fn, ms, ...rest) {
        window.timers.push(ms);
        return st.call(this, fn, ms, ...rest);
      };
      const ael = window.addEventListener;
      window.addEventListener = function (type, ...rest) {
        if (type === 'pageshow') window.pageshowListeners++;
        return ael.call(this, type, ...rest);
      };
    });

    const first = await page.evaluate((src) => {
      (0, eval)(src);
      const el = document.getElementById('tpn-app-loading');
      return { opacity: el.style.opacity, parent: el.parentNode === document.body };
    }, OVERLAY);
    assert.deepEqual(first, { opacity: '0', parent: true });
    await run(page, OVERLAY);
    assert.equal(await overlays(page), 1);
    assert.deepEqual(
      await page.evaluate(() => [window.timers, window.pageshowListeners]),
      [[20000], 1],
    );

    const look = await page.evaluate(async (id) => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const el = document.getElementById(id);
      const cs = getComputedStyle(el);
      const box = getComputedStyle(el.firstElementChild);
      return {
        role: el.getAttribute('role'),
        opacity: el.style.opacity,
        position: cs.position,
        zIndex: cs.zIndex,
        rect: [el.getBoundingClientRect().width, el.getBoundingClientRect().height],
        viewport: [innerWidth, innerHeight],
        transition: [
          cs.transitionProperty,
          cs.transitionDuration,
          cs.transitionTimingFunction,
          cs.transitionDelay,
        ],
        backdrop: cs.backdropFilter,
        cursor: cs.cursor,
        background: cs.backgroundColor,
        boxText: el.firstElementChild.textContent,
        boxPadding: box.padding,
        boxRadius: box.borderRadius,
        boxColor: box.color,
        boxFont: [box.fontWeight, box.fontSize, box.fontFamily],
      };
    }, ID);
    assert.deepEqual(look, {
      role: 'status',
      opacity: '1',
      position: 'fixed',
      zIndex: '2147483646',
      rect: look.viewport,
      viewport: look.viewport,
      transition: ['opacity', '0.15s', 'ease', '0.12s'],
      backdrop: 'blur(6px)',
      cursor: 'progress',
      background: 'rgba(5, 8, 15, 0.35)',
      boxText: 'Memuat',
      boxPadding: '14px 28px',
      boxRadius: '14px',
      boxColor: 'rgb(232, 238, 248)',
      boxFont: ['700', '17px', '"Segoe UI", "Microsoft YaHei", system-ui, sans-serif'],
    });

    // The page beneath cannot be clicked while the overlay is there.
    await page.mouse.click(200, 200);
    assert.equal(await page.evaluate(() => window.clicks), 0);
    await run(page, REMOVAL);
    assert.equal(await overlays(page), 0);
    await page.mouse.click(200, 200);
    assert.equal(await page.evaluate(() => window.clicks), 1);
  });
});

test('a page without a body gets the overlay on its root element', async () => {
  await withPage(async (page) => {
    await page.goto(`${origin}/parsing?lang=en`);
    const where = await page.evaluate((id) => {
      const el = document.getElementById(id);
      return { parent: el.parentNode === document.documentElement, text: el.textContent };
    }, ID);
    assert.deepEqual(where, { parent: true, text: 'Loading' });
  });
});

test('the removal script removes the overlay and is harmless without one', async () => {
  await withPage(async (page) => {
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(`${origin}/page`);
    const before = await page.content();
    await run(page, REMOVAL);
    assert.equal(await page.content(), before);
    await run(page, OVERLAY);
    assert.equal(await overlays(page), 1);
    await run(page, REMOVAL);
    await run(page, REMOVAL);
    assert.equal(await overlays(page), 0);
    assert.deepEqual(errors, []);
  });
});

test('the overlay timer removes whatever overlay is up 20000 ms after insertion', async () => {
  await withPage(async (page) => {
    await page.clock.install({ time: 1_000_000 });
    await page.goto(`${origin}/page`);
    await page.clock.pauseAt(2_000_000);
    await run(page, OVERLAY);
    await page.clock.runFor(19999);
    assert.equal(await overlays(page), 1);
    await page.clock.runFor(1);
    assert.equal(await overlays(page), 0);

    // A later overlay is taken away by the earlier run's timer, as it finds the id then.
    await run(page, OVERLAY); // t = 20000, its own timer fires at 40000
    await page.clock.runFor(5000);
    await run(page, REMOVAL);
    await run(page, OVERLAY); // t = 25000, its own timer fires at 45000
    await page.clock.runFor(14999);
    assert.equal(await overlays(page), 1);
    await page.clock.runFor(1);
    assert.equal(await overlays(page), 0);
  });
});

test('a page restored from the back-forward cache loses its overlay', async () => {
  await withPage(
    async (page) => {
      await page.goto(`${origin}/first`);
      await page.evaluate(() => {
        window.addEventListener('pageshow', (e) => {
          window.restored = e.persisted;
        });
      });
      await run(page, OVERLAY);
      // A pageshow that is not a restore leaves it.
      await page.evaluate(() =>
        window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: false })),
      );
      assert.equal(await overlays(page), 1);

      await page.goto(`${origin}/second`);
      await page.goBack({ waitUntil: 'commit' });
      await page.waitForFunction(() => window.restored !== undefined);
      assert.equal(await page.evaluate(() => window.restored), true, 'not restored from cache');
      assert.equal(await overlays(page), 0);
    },
    { ignoreDefaultArgs: ['--disable-back-forward-cache'] },
  );
});

// The client marks every page that finished loading with its load count, and raises the
// overlay for a navigation only while the page it started on is still on screen.
test('mark and guarded overlay: raised only over the page that carries the marker', async () => {
  const mark = (n) => built('mark', n);
  const guarded = (n) => built('guarded', n);
  await withPage(async (page) => {
    await page.goto(`${origin}/first`);
    // A page that has not been marked matches no counter value, 0 included.
    for (const n of [0, 1]) await run(page, guarded(n));
    assert.equal(await overlays(page), 0);

    await run(page, mark(7));
    for (const n of [6, 8, 70, 0]) await run(page, guarded(n));
    assert.equal(await overlays(page), 0, 'another page\'s marker');
    await run(page, guarded(7));
    await run(page, guarded(7));
    assert.equal(await overlays(page), 1);
    assert.equal(await word(page), 'Memuat');

    // The next finished load takes the overlay away and marks the page anew.
    await run(page, mark(8));
    assert.equal(await overlays(page), 0);
    await run(page, guarded(7));
    assert.equal(await overlays(page), 0);

    // A new document: a late overlay for the page that was left does not cover it.
    await page.goto(`${origin}/second`);
    await run(page, guarded(8));
    assert.equal(await overlays(page), 0);
    await run(page, mark(9));
    await run(page, guarded(9));
    assert.equal(await overlays(page), 1);

    // The largest counter value is written whole on both sides.
    await run(page, mark('18446744073709551615'));
    assert.equal(await overlays(page), 0);
    await run(page, guarded('18446744073709551615'));
    assert.equal(await overlays(page), 1);
  });
});
