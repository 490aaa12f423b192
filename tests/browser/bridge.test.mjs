// The desktop bridge in Chromium: injected at document start as the client embeds it, with every
// request fulfilled locally so that service hosts, look-alikes and external hosts all load.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './lib/browser.mjs';
import { built } from './lib/built.mjs';

const BRIDGE = built('bridge');

const PAGE = 'https://www.tirtapasarnusa.id/forum/t/1?x=1';

let browser;
let context;

before(async () => {
  browser = await launch();
  context = browser.context;
  await context.route('**/*', (route) =>
    route.fulfill({
      status: 200,
      contentType: 'text/html; charset=utf-8',
      body:
        '<!doctype html><html><head><script>window.seenMarker = window.__TPN_DESKTOP__;' +
        '</script></head><body><main></main></body></html>',
    }),
  );
});
after(() => browser.close());

// A fresh page with the bridge, optionally preceded by other init scripts (which then run
// before it, as page state the bridge finds).
async function openPage(url = PAGE, initBefore = null) {
  const page = await context.newPage();
  if (initBefore) await page.addInitScript(initBefore);
  await page.addInitScript(BRIDGE);
  await page.goto(url);
  return page;
}

// Runs `body` with a fresh page from openPage(url, initBefore) and closes the page after it,
// whatever happens.
async function withPage(body, url = PAGE, initBefore = null) {
  const page = await openPage(url, initBefore);
  try {
    return await body(page);
  } finally {
    await page.close();
  }
}

// Records, without letting anything leave the page: whether the click reached the window with
// its default prevented, and every navigation of this window that was started (cancelled).
function installProbe(page) {
  return page.evaluate(() => {
    window.probe = { clicks: [], navigations: [] };
    window.addEventListener('click', (e) => {
      window.probe.clicks.push(e.defaultPrevented);
      e.preventDefault();
    });
    navigation.addEventListener('navigate', (e) => {
      window.probe.navigations.push(e.destination.url);
      e.preventDefault();
    });
  });
}

function readProbe(page) {
  return page.evaluate(() => window.probe);
}

async function addLink(page, attrs, inner = 'tautan') {
  await page.evaluate(
    ([attrs, inner]) => {
      const a = document.createElement('a');
      for (const [k, v] of Object.entries(attrs)) a.setAttribute(k, v);
      a.id = 'l';
      a.innerHTML = inner;
      a.style.display = 'inline-block';
      a.style.padding = '20px';
      document.querySelector('main').replaceChildren(a);
    },
    [attrs, inner],
  );
}

test('link clicks: new-window service links stay in the window, the rest are left alone', async () => {
  // [anchor attributes, the URL the window is sent to, or null when the bridge stays out]
  const cases = [
    [{ href: '/saham/BBCA', target: '_blank' }, 'https://www.tirtapasarnusa.id/saham/BBCA'],
    [{ href: 'balas?id=2#r', target: '_BLANK' }, 'https://www.tirtapasarnusa.id/forum/t/balas?id=2#r'],
    [{ href: 'https://vip.tirtapasarnusa.id/dashboard', target: 'grafik' }, 'https://vip.tirtapasarnusa.id/dashboard'],
    [{ href: '//tirtapasarnusa.id/harga', target: '_top' }, 'https://tirtapasarnusa.id/harga'],
    [{ href: 'HTTPS://News.TirtaPasarNusa.ID/a', target: '_Parent' }, 'https://news.tirtapasarnusa.id/a'],
    [{ href: '/auth/google/selesai', target: '_blank' }, 'https://www.tirtapasarnusa.id/auth/google/selesai'],
    [{ href: '/saham/BBCA', target: '_self' }, null],
    [{ href: '/saham/BBCA', target: '_SELF' }, null],
    [{ href: '/saham/BBCA', target: '' }, null],
    [{ href: '/saham/BBCA' }, null],
    [{ href: '/laporan.pdf', target: '_blank', download: '' }, null],
    [{ href: '/laporan.pdf', target: '_blank', download: 'laporan.pdf' }, null],
    [{ href: 'http://www.tirtapasarnusa.id/x', target: '_blank' }, null],
    [{ href: 'https://example.org/x', target: '_blank' }, null],
    [{ href: 'https://eviltirtapasarnusa.id/x', target: '_blank' }, null],
    [{ href: 'https://tirtapasarnusa.id.example.org/x', target: '_blank' }, null],
    [{ href: '/auth/google', target: '_blank' }, null],
    [{ href: 'https://vip.tirtapasarnusa.id/auth/google?next=%2F', target: '_blank' }, null],
    [{ href: 'mailto:cs@tirtapasarnusa.id', target: '_blank' }, null],
    [{ href: '', target: '_blank' }, null],
    [{ href: 'https://[tirtapasarnusa.id/x', target: '_blank' }, null],
  ];
  await withPage(async (page) => {
    for (const [attrs, expected] of cases) {
      await page.goto(PAGE);
      await installProbe(page);
      await addLink(page, attrs);
      await page.click('#l');
      const probe = await readProbe(page);
      const label = JSON.stringify(attrs);
      if (expected) {
        assert.deepEqual(probe, { clicks: [true], navigations: [expected] }, label);
      } else {
        assert.deepEqual(probe, { clicks: [false], navigations: [] }, label);
      }
    }
  });
});

// The bridge's own copy of the service domain must be the one the rest of the client is built
// for; the cases above are written out for the domain of today.
test('the bridge keeps links of the domain the client is built for, and of no other', async () => {
  const domain = built('domain');
  const kept = [`https://${domain}/harga`, `https://www.${domain}/saham/BBCA`, `https://vip.${domain}/x?y=1`];
  const left = [`https://x${domain}/`, `https://${domain}.example.org/`, `http://www.${domain}/`,
    `https://${domain.split('.')[0]}.com/`];
  await withPage(async (page) => {
    for (const href of [...kept, ...left]) {
      const expected = kept.includes(href) ? [new URL(href).href] : [];
      await page.goto(PAGE);
      await installProbe(page);
      await addLink(page, { href, target: '_blank' });
      await page.click('#l');
      assert.deepEqual((await readProbe(page)).navigations, expected, `link ${href}`);
      await page.goto(PAGE);
      await installProbe(page);
      const same = await page.evaluate((href) => {
        const w = window.open(href);
        const r = w === window;
        if (w && !r) w.close();
        return r;
      }, href);
      assert.equal(same, expected.length === 1, `window.open ${href}`);
      assert.deepEqual((await readProbe(page)).navigations, expected, `window.open ${href}`);
    }
  });
});

test('a click on an element inside the anchor counts as a click on the anchor', async () => {
  await withPage(async (page) => {
    await installProbe(page);
    await addLink(
      page,
      { href: '/saham/TLKM', target: '_blank' },
      '<span><b id="inner">TLKM</b> <svg width="10" height="10"><rect width="10" height="10"/></svg></span>',
    );
    await page.click('#inner');
    await page.click('#l svg rect');
    assert.deepEqual(await readProbe(page), {
      clicks: [true, true],
      navigations: ['https://www.tirtapasarnusa.id/saham/TLKM', 'https://www.tirtapasarnusa.id/saham/TLKM'],
    });
  });
});

test('modified, non-primary and already prevented clicks are left alone', async () => {
  await withPage(async (page) => {
    await installProbe(page);
    await addLink(page, { href: '/saham/BBCA', target: '_blank' });
    for (const modifier of ['Control', 'Shift', 'Alt', 'Meta']) {
      await page.click('#l', { modifiers: [modifier] });
    }
    // Chromium sends middle and right buttons as other events; a click event carrying them is
    // made here.
    await page.evaluate(() => {
      const a = document.getElementById('l');
      for (const button of [1, 2]) {
        a.dispatchEvent(new MouseEvent('click', { button, bubbles: true, cancelable: true }));
      }
    });
    assert.deepEqual(await readProbe(page), { clicks: Array(6).fill(false), navigations: [] });

    // A page listener that captures on the window runs before the bridge and cancels the click.
    await page.evaluate(() => {
      window.addEventListener('click', (e) => e.preventDefault(), true);
      window.probe.clicks = [];
    });
    await page.click('#l');
    assert.deepEqual(await readProbe(page), { clicks: [true], navigations: [] });
  });
});

test('a real middle click does not move the window', async () => {
  await withPage(async (page) => {
    await addLink(page, { href: '/saham/BBCA', target: '_blank' });
    await page.evaluate(() => {
      window.stayed = true;
      navigation.addEventListener('navigate', () => {
        window.navigated = true;
      });
    });
    // The web view's own way: the link opens in a new tab.
    const [tab] = await Promise.all([
      context.waitForEvent('page'),
      page.click('#l', { button: 'middle' }),
    ]);
    await tab.close();
    assert.deepEqual(await page.evaluate(() => [window.stayed, window.navigated]), [true, undefined]);
    assert.equal(page.url(), PAGE);
  });
});

test('the page\'s own handlers still see the click, prevented', async () => {
  await withPage(async (page) => {
    await installProbe(page);
    await addLink(page, { href: '/saham/BBCA', target: '_blank' }, '<span id="s">x</span>');
    await page.evaluate(() => {
      window.seen = [];
      document.getElementById('s').addEventListener('click', (e) => window.seen.push(['span', e.defaultPrevented]));
      document.getElementById('l').addEventListener('click', (e) => window.seen.push(['a', e.defaultPrevented]));
    });
    await page.click('#s');
    assert.deepEqual(await page.evaluate(() => window.seen), [['span', true], ['a', true]]);
  });
});

test('end to end: a "_blank" service link loads in the same window with a history entry', async () => {
  await withPage(async (page) => {
    await addLink(page, { href: '/saham/BBCA?tab=1', target: '_blank' });
    let popups = 0;
    const onPage = () => popups++;
    context.on('page', onPage);
    await Promise.all([page.waitForURL('https://www.tirtapasarnusa.id/saham/BBCA?tab=1'), page.click('#l')]);
    assert.equal(await page.evaluate(() => window.seenMarker), true);
    await page.goBack();
    assert.equal(page.url(), PAGE);
    context.off('page', onPage);
    assert.equal(popups, 0);
  });
});

test('end to end: a "_blank" link elsewhere opens as the web view would, the page stays', async () => {
  await withPage(async (page) => {
    await addLink(page, { href: 'https://eviltirtapasarnusa.id/promo', target: '_blank' });
    const want = 'https://eviltirtapasarnusa.id/promo';
    const [popup, request] = await Promise.all([
      context.waitForEvent('page'),
      context.waitForEvent('request', (r) => r.url() === want),
      page.click('#l'),
    ]);
    assert.equal(request.frame().page(), popup);
    assert.equal(page.url(), PAGE);
    await popup.close();
  });
});

test('window.open with a service URL navigates in place and returns the window', async () => {
  const cases = [
    ['https://vip.tirtapasarnusa.id/dashboard', 'https://vip.tirtapasarnusa.id/dashboard'],
    ['/saham/ASII?p=2', 'https://www.tirtapasarnusa.id/saham/ASII?p=2'],
    ['../../grafik', 'https://www.tirtapasarnusa.id/grafik'],
    ['https://TIRTAPASARNUSA.id', 'https://tirtapasarnusa.id/'],
  ];
  await withPage(async (page) => {
    for (const [arg, expected] of cases) {
      await page.goto(PAGE);
      await installProbe(page);
      const same = await page.evaluate((arg) => window.open(arg, '_blank', 'popup') === window, arg);
      assert.equal(same, true, arg);
      assert.deepEqual((await readProbe(page)).navigations, [expected], arg);
    }
    // Without the probe the window really goes there.
    await page.goto(PAGE);
    await Promise.all([
      page.waitForURL('https://www.tirtapasarnusa.id/saham/ASII'),
      page.evaluate(() => void window.open('/saham/ASII')),
    ]);
  });
});

test('window.open with anything else tells the announcer, then calls the page\'s own open with all its arguments', async () => {
  // The page's window.open, replaced before the bridge runs, records what reaches it, and a
  // listener records the event the frame announcer reports as the top frame's new window.
  const spy = () => {
    window.calls = [];
    window.open = function () {
      window.calls.push({ self: this === window ? 'window' : String(this && this.name), args: [...arguments] });
      return 'from-original';
    };
    document.addEventListener('tpn-window-open', (e) => window.calls.push({ told: e.detail }));
  };
  // [arguments, the address told of first, or null when nothing is]
  const cases = [
    [[], null],
    [[''], null],
    [[undefined, 'nama'], null],
    [[null], null],
    [['https://[bad', '_blank'], null],
    [['https://example.org/x', 'win', 'noopener,width=300'], 'https://example.org/x'],
    [['http://www.tirtapasarnusa.id/x'], 'http://www.tirtapasarnusa.id/x'],
    [['https://eviltirtapasarnusa.id/'], 'https://eviltirtapasarnusa.id/'],
    [['/auth/google', '_blank'], 'https://www.tirtapasarnusa.id/auth/google'],
    [['https://vip.tirtapasarnusa.id/auth/google'], 'https://vip.tirtapasarnusa.id/auth/google'],
    [['mailto:cs@tirtapasarnusa.id'], 'mailto:cs@tirtapasarnusa.id'],
  ];
  await withPage(async (page) => {
    for (const [args, told] of cases) {
      const got = await page.evaluate((args) => {
        window.calls = [];
        const r = window.open(...args);
        return { r, calls: window.calls };
      }, args);
      const calls = [...(told ? [{ told }] : []), { self: 'window', args }];
      assert.deepEqual(got, { r: 'from-original', calls }, JSON.stringify(args));
    }
    // A service page kept in the window is no new window: nothing is told.
    const kept = await page.evaluate(() => {
      window.calls = [];
      navigation.addEventListener('navigate', (e) => e.preventDefault());
      window.open('/saham/BBCA');
      return window.calls;
    });
    assert.deepEqual(kept, []);
    const other = await page.evaluate(() => {
      window.calls = [];
      window.open.call({ name: 'lain' }, 'https://example.org/');
      return window.calls.find((c) => 'self' in c).self;
    });
    assert.equal(other, 'lain');
  }, PAGE, spy);
});

test('window.open elsewhere really opens a new window and returns it', async () => {
  await withPage(async (page) => {
    const [popup, request, isOther] = await Promise.all([
      context.waitForEvent('page'),
      context.waitForEvent('request', (r) => r.url() === 'https://example.org/x'),
      page.evaluate(() => {
        const w = window.open('https://example.org/x');
        return w !== null && w !== window;
      }),
    ]);
    assert.equal(isOther, true);
    assert.equal(request.frame().page(), popup);
    assert.equal(page.url(), PAGE);
    await popup.close();
  });
});

test('a window.open that is not a function is left as it is', async () => {
  const notAFunction = () => {
    window.open = 42;
  };
  await withPage(async (page) => {
    assert.deepEqual(await page.evaluate(() => [window.open, window.__TPN_DESKTOP__]), [42, true]);
    // Clicks are still handled.
    await installProbe(page);
    await addLink(page, { href: '/x', target: '_blank' });
    await page.click('#l');
    assert.deepEqual((await readProbe(page)).navigations, ['https://www.tirtapasarnusa.id/x']);
  }, PAGE, notAFunction);
});

test('the marker is set before page scripts; the page sees nothing else; sub-frames get nothing', async () => {
  await withPage(async (page) => {
    assert.equal(await page.evaluate(() => window.seenMarker), true);
    const seen = await page.evaluate(async () => {
      const f = document.createElement('iframe');
      f.src = '/embed';
      document.body.appendChild(f);
      await new Promise((r) => f.addEventListener('load', r));
      const inner = f.contentWindow;
      const own = new Set(Object.getOwnPropertyNames(inner));
      return {
        // Frame indices ("0") come from the iframe itself.
        added: Object.getOwnPropertyNames(window).filter((n) => !own.has(n) && !/^\d+$/.test(n)),
        innerMarker: inner.__TPN_DESKTOP__,
        innerSeen: inner.seenMarker,
        innerOpenNative: /\[native code\]/.test(Function.prototype.toString.call(inner.open)),
        topOpenNative: /\[native code\]/.test(Function.prototype.toString.call(window.open)),
      };
    });
    assert.deepEqual(seen, {
      added: ['__TPN_DESKTOP__'],
      innerMarker: undefined,
      innerSeen: undefined,
      innerOpenNative: true,
      topOpenNative: false,
    });
  });
});

test('a local page gets the marker and its relative links never count as service links', async () => {
  await withPage(async (page) => {
    assert.equal(await page.evaluate(() => window.__TPN_DESKTOP__), true);
    await installProbe(page);
    await addLink(page, { href: '/daftar', target: '_blank' });
    await page.click('#l');
    assert.deepEqual(await readProbe(page), { clicks: [false], navigations: [] });
    const opened = await page.evaluate(() => {
      const w = window.open('/daftar');
      const r = w === window;
      if (w) w.close();
      return r;
    });
    assert.equal(opened, false);
  }, 'http://localhost:9/login.html');
});
