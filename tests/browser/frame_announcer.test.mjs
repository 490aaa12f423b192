// The frame announcer in Chromium: injected into every frame from webui/frame_announcer.js, with
// the message handler stood in for by a binding that records which frame posted what. Every
// request is fulfilled locally. For each action the test compares the announcement with the
// navigation the browser really starts: the exact URL, and whether it is the main frame's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './lib/browser.mjs';

const SOURCE_DIR = process.env.TPN_SOURCE_DIR || process.cwd();
const ANNOUNCER = readFileSync(join(SOURCE_DIR, 'webui/frame_announcer.js'), 'utf8');
// The page-world hook that tells the announcer of download links outside the document. Here both
// share the page's world; in the client the announcer has a world of its own.
const HOOK = readFileSync(join(SOURCE_DIR, 'webui/download_link_hook.js'), 'utf8');
const STAND_IN =
  'window.webkit = { messageHandlers: { tpnFrameNav: { postMessage: function (m) { window.tpnPost(m); } } } };';

const TOP = 'https://www.tirtapasarnusa.id/p';
const FRAME = 'https://chart.example.net/frame'; // another origin than the top page
const INNER = 'https://chart.example.net/inner'; // a frame inside FRAME, of its origin

let browser;
let context;
const pages = new Map(); // URL -> HTML of the page under test
const posts = []; // { page, frame: 'top' | 'sub', message }

before(async () => {
  browser = await launch();
  context = browser.context;
  await context.exposeBinding('tpnPost', (source, message) => {
    posts.push({ page: source.page, frame: source.frame.parentFrame() ? 'sub' : 'top', message: JSON.parse(message) });
  });
  await context.addInitScript(STAND_IN);
  await context.addInitScript(ANNOUNCER);
  await context.addInitScript(HOOK);
  await context.route('**/*', (route) => {
    const url = route.request().url();
    const body = pages.get(url.split('?')[0]) ?? '<!doctype html><p>ok</p>';
    route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body });
  });
});
after(() => browser.close());

const doc = (body, head = '') => `<!doctype html><html><head>${head}</head><body>${body}</body></html>`;

// Polls the test's own records until `cond` holds or 30 s have passed: announcements reach the
// test through the binding and navigations through request events, both later than the action.
async function waitUntil(cond) {
  for (const end = Date.now() + 30_000; !cond() && Date.now() < end;) {
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Loads TOP (with `top` as its body and `head`) holding FRAME (with `frame` as its body) named
// "child", which holds INNER named "grandchild"; runs `act`; waits until `done(posts, navs)`
// holds, then `settle` ms more for anything that should not follow; returns the announcements
// made and the navigations started after the pages had loaded.
async function scenario({ top = '', head = '', frame = '', inner = '', act, done = () => true, settle = 600 }) {
  pages.set(TOP, doc(`${top}<iframe name="child" src="${FRAME}"></iframe>`, head));
  pages.set(FRAME, doc(`${frame}<iframe name="grandchild" src="${INNER}"></iframe>`));
  pages.set(INNER, doc(inner));
  const page = await context.newPage();
  // Recorded from the start: a meta refresh may fire before the test gets back from the load.
  // Loading announces nothing, and its navigations are the first three.
  const all = [];
  page.on('request', (r) => {
    if (r.isNavigationRequest()) all.push({ url: r.url(), top: r.frame() === page.mainFrame() });
  });
  const mine = () => posts.filter((p) => p.page === page).map(({ frame, message }) => ({ frame, message }));
  const navs = () => all.slice(3);
  try {
    await page.goto(TOP);
    await page.waitForLoadState('load');
    assert.deepEqual(all.slice(0, 3), [{ url: TOP, top: true }, { url: FRAME, top: false }, { url: INNER, top: false }]);
    const frameOf = (url) => page.frames().find((f) => f.url() === url);
    await waitUntil(() => frameOf(FRAME) && frameOf(INNER));
    await act(page, { top: page.mainFrame(), frame: frameOf(FRAME), inner: frameOf(INNER) });
    await waitUntil(() => done(mine(), navs()));
    await page.waitForTimeout(settle);
    return { posts: mine(), navs: navs() };
  } finally {
    await page.close();
  }
}

// The distinct announcements, in order.
function distinct(list) {
  const seen = new Set();
  return list.filter((p) => {
    const key = JSON.stringify(p);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

const click = (where, selector) => (page, f) => f[where].click(selector);
const run = (where, script) => (page, f) => f[where].evaluate(script);

test('announcements name the exact URL and frame of the navigation that follows', async () => {
  const S = 'https://www.tirtapasarnusa.id';
  const link = (attrs) =>
    `<a id="l" ${Object.entries(attrs).map(([k, v]) => `${k}="${v}"`).join(' ')} style="display:block;padding:20px">l</a>`;
  // [name, scenario, expected announcement { url, top, self }]
  const cases = [
    ['plain link', { top: link({ href: '/a' }), act: click('top', '#l') }, { url: `${S}/a`, top: true, self: true }],
    ['_self', { top: link({ href: 'b?x=1#h', target: '_self' }), act: click('top', '#l') },
      { url: `${S}/b?x=1#h`, top: true, self: true }],
    ['_TOP in capitals', { top: link({ href: '/c', target: '_TOP' }), act: click('top', '#l') },
      { url: `${S}/c`, top: true, self: true }],
    ['named frame', { top: link({ href: '/d', target: 'child' }), act: click('top', '#l') },
      { url: `${S}/d`, top: false, self: true }],
    ['frame named in <base target>', { head: '<base target="child">', top: link({ href: '/e' }), act: click('top', '#l') },
      { url: `${S}/e`, top: false, self: true }],
    ['_self over <base target>', { head: '<base target="child">', top: link({ href: '/f', target: '_self' }), act: click('top', '#l') },
      { url: `${S}/f`, top: true, self: true }],
    ['<base href> resolves the link', { head: '<base href="https://vip.tirtapasarnusa.id/x/">', top: link({ href: 'y' }), act: click('top', '#l') },
      { url: 'https://vip.tirtapasarnusa.id/x/y', top: true, self: true }],
    ['GET form with the submitter', {
      top: '<form action="/cari" method="get"><input name="q" value="saham bbca&amp;co"><input name="n" value="é"><button id="s" name="go" value="1">go</button></form>',
      act: click('top', '#s'),
    }, { url: `${S}/cari?q=saham+bbca%26co&n=%C3%A9&go=1`, top: true, self: true }],
    ['GET form without fields', { top: '<form action="/kosong?old=1#frag"><button id="s">go</button></form>', act: click('top', '#s') },
      { url: `${S}/kosong?#frag`, top: true, self: true }],
    ['POST form into a frame', { top: '<form action="/kirim?a=1" method="post" target="child"><input name="x" value="1"><button id="s">go</button></form>', act: click('top', '#s') },
      { url: `${S}/kirim?a=1`, top: false, self: true }],
    ['formtarget and formaction win', {
      top: '<form action="/no" target="child"><button id="s" formaction="/yes" formtarget="_top" formmethod="post">go</button></form>',
      act: click('top', '#s'),
    }, { url: `${S}/yes`, top: true, self: true }],
    ['a control named "action" does not hide the form\'s action', {
      top: '<form action="/real"><input name="action" value="x"><button id="s">go</button></form>', act: click('top', '#s'),
    }, { url: `${S}/real?action=x`, top: true, self: true }],
    ['script sets location', { act: run('top', () => { location.href = '/g'; }) }, { url: `${S}/g`, top: true, self: true }],
    ['form.submit() by script', { top: '<form id="f" action="/h"><input name="k" value="v"></form>', act: run('top', () => document.getElementById('f').submit()) },
      { url: `${S}/h?k=v`, top: true, self: true }],
    ['meta refresh', { head: '<meta http-equiv="refresh" content="0.3;url=/i">', act: async () => {} },
      { url: `${S}/i`, top: true, self: true }],
    ['frame: plain link', { frame: link({ href: '/j' }), act: click('frame', '#l') },
      { url: 'https://chart.example.net/j', top: false, self: false }],
    ['frame: _top link', { frame: link({ href: 'https://tirtapasarnusa.id/__tpn_app_update__', target: '_top' }), act: click('frame', '#l') },
      { url: 'https://tirtapasarnusa.id/__tpn_app_update__', top: true, self: false }],
    ['frame: _parent of a frame of the top', { frame: link({ href: '/k', target: '_parent' }), act: click('frame', '#l') },
      { url: 'https://chart.example.net/k', top: true, self: false }],
    ['inner frame: _parent', { inner: link({ href: '/m', target: '_parent' }), act: click('inner', '#l') },
      { url: 'https://chart.example.net/m', top: false, self: false }],
    ['inner frame: a frame named above it', { inner: link({ href: '/n', target: 'child' }), act: click('inner', '#l') },
      { url: 'https://chart.example.net/n', top: false, self: false }],
    ['frame: GET form', { frame: '<form action="/o"><input name="q" value="1"><button id="s">go</button></form>', act: click('frame', '#s') },
      { url: 'https://chart.example.net/o?q=1', top: false, self: false }],
    ['frame: script sets its location', { act: run('frame', () => { location.href = '/p2'; }) },
      { url: 'https://chart.example.net/p2', top: false, self: false }],
  ];
  for (const [name, sc, expected] of cases) {
    const done = (got, navs) => navs.length > 0 && got.some((p) => p.message.t === 'go');
    const { posts: got, navs } = await scenario({ ...sc, done });
    const gos = distinct(got.filter((p) => p.message.t === 'go').map((p) => p.message));
    assert.deepEqual(gos.map(({ url, top, self }) => ({ url, top, self })), [expected], name);
    assert.deepEqual(got.filter((p) => p.message.t === 'cancel'), [], name);
    // The browser went exactly there, in that frame.
    assert.deepEqual(navs, [{ url: expected.url.replace(/#.*$/, ''), top: expected.top }], name);
  }
});

test('each navigation is reported once, also when its navigate event follows a click', async () => {
  const S = 'https://www.tirtapasarnusa.id';
  // [name, scenario, the one report]
  const cases = [
    ['a click on a link', { top: '<a id="l" href="/a">l</a>', act: click('top', '#l') }, `${S}/a`],
    ['a link clicked by script', {
      act: run('top', () => {
        const a = document.body.appendChild(document.createElement('a'));
        a.href = '/b';
        a.click();
      }),
    }, `${S}/b`],
    ['a click on a link in a frame', { frame: '<a id="l" href="/c">l</a>', act: click('frame', '#l') },
      'https://chart.example.net/c'],
    ['a script navigation', { act: run('top', () => { location.href = '/d'; }) }, `${S}/d`],
    // The navigate event of a navigation that no click started, right after a click's.
    ['a script navigation after a click', {
      top: '<a id="l" href="#here">l</a>',
      act: async (page, f) => {
        await f.top.click('#l');
        await f.top.evaluate(() => { location.href = '/e'; });
      },
    }, `${S}/e`],
  ];
  for (const [name, sc, url] of cases) {
    const done = (got, navs) => navs.length > 0 && got.some((p) => p.message.t === 'go' && p.message.url === url);
    const { posts: got } = await scenario({ ...sc, done });
    const gos = got.filter((p) => p.message.t === 'go' && !p.message.url.endsWith('#here'));
    assert.deepEqual(gos.map((p) => p.message.url), [url], name);
  }
});

test('a click on a download link reports the link and who clicked it, and announces no navigation', async () => {
  const cases = [
    ['top', { top: '<a id="l" href="/a.pdf" download>l</a>', act: click('top', '#l') },
      { t: 'download', url: 'https://www.tirtapasarnusa.id/a.pdf', self: true, origin: 'https://www.tirtapasarnusa.id' }],
    ['frame, data:', { frame: '<a id="l" href="data:,pwned" download="x.txt">l</a>', act: click('frame', '#l') },
      { t: 'download', url: 'data:,pwned', self: false, origin: 'https://chart.example.net' }],
    // Links a script makes and clicks without putting them into the document.
    ['top, link outside the document, click()', { act: run('top', () => {
      const a = document.createElement('a');
      a.href = 'data:image/png;base64,iVBORw0KGgo=';
      a.download = 'chart.png';
      a.click();
    }) }, { t: 'download', url: 'data:image/png;base64,iVBORw0KGgo=', self: true, origin: 'https://www.tirtapasarnusa.id' }],
    ['top, click on an element inside a link outside the document', { act: run('top', () => {
      const a = document.createElement('a');
      a.href = '/b.csv';
      a.download = '';
      a.appendChild(document.createElement('span')).click();
    }) }, { t: 'download', url: 'https://www.tirtapasarnusa.id/b.csv', self: true, origin: 'https://www.tirtapasarnusa.id' }],
    ['frame, link outside the document, dispatched click', { act: run('frame', () => {
      const a = document.createElement('a');
      a.href = 'data:,iklan';
      a.download = 'iklan.txt';
      a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    }) }, { t: 'download', url: 'data:,iklan', self: false, origin: 'https://chart.example.net' }],
    // A frame that fires the hook's event itself is still reported as itself.
    ['frame fires the event itself', {
      act: run('frame', () => document.dispatchEvent(new CustomEvent('tpn-download-link', { detail: 'data:,palsu' }))),
    }, { t: 'download', url: 'data:,palsu', self: false, origin: 'https://chart.example.net' }],
  ];
  for (const [name, sc, expected] of cases) {
    const { posts: got } = await scenario({ ...sc, done: (p) => p.length > 0 });
    // Exactly one report: a link in the document is not told of twice.
    assert.deepEqual(got.map((p) => p.message), [expected], name);
  }
});

test('the download link hook leaves click() and dispatchEvent() as they were for the page', async () => {
  const page = await context.newPage();
  try {
    pages.set(TOP, doc('<button id="b">b</button>'));
    await page.goto(TOP);
    const got = await page.evaluate(() => {
      const b = document.getElementById('b');
      let clicks = 0;
      b.addEventListener('click', (e) => { clicks += 1; e.preventDefault(); });
      b.click();
      const cancelled = b.dispatchEvent(new MouseEvent('click', { cancelable: true }));
      const other = document.dispatchEvent(new Event('x'));
      let thrown = '';
      try {
        HTMLElement.prototype.click.call({});
      } catch (e) {
        thrown = e.constructor.name;
      }
      return {
        clicks, cancelled, other, thrown,
        names: [HTMLElement.prototype.click.name, EventTarget.prototype.dispatchEvent.name],
      };
    });
    assert.deepEqual(got, {
      clicks: 2, cancelled: false, other: true, thrown: 'TypeError',
      names: ['click', 'dispatchEvent'],
    });
  } finally {
    await page.close();
  }
});

test('the top frame reports its requests for a new window; frames report none', async () => {
  const S = 'https://www.tirtapasarnusa.id';
  const open = (url) => ({ t: 'open', url, top: false, self: true });
  const cases = [
    ['_blank', { top: '<a id="l" href="/auth/google?x=1" target="_blank">l</a>', act: click('top', '#l') },
      [open(`${S}/auth/google?x=1`)]],
    ['unknown window name', { top: '<a id="l" href="/a" target="elsewhere">l</a>', act: click('top', '#l') },
      [open(`${S}/a`)]],
    ['GET form into a new window', {
      top: '<form action="/cari" target="_blank"><input name="q" value="1"><button id="s">go</button></form>',
      act: click('top', '#s'),
    }, [open(`${S}/cari?q=1`)]],
    ['a click the page cancels', {
      top: '<a id="l" href="/b" target="_blank" onclick="event.preventDefault()">l</a>', act: click('top', '#l'),
    }, [open(`${S}/b`), { t: 'cancel', url: `${S}/b`, top: false, self: true, open: true }]],
    // What the desktop bridge fires before the page's window.open goes ahead.
    ['the bridge\'s event', {
      act: run('top', () => document.dispatchEvent(new CustomEvent('tpn-window-open', { detail: 'https://www.tirtapasarnusa.id/auth/google' }))),
    }, [open(`${S}/auth/google`)]],
    ['frame: _blank', { frame: '<a id="l" href="/auth/google" target="_blank">l</a>', act: click('frame', '#l') }, []],
    ['frame fires the bridge\'s event itself', {
      act: run('frame', () => document.dispatchEvent(new CustomEvent('tpn-window-open', { detail: 'https://www.tirtapasarnusa.id/auth/google' }))),
    }, []],
  ];
  for (const [name, sc, expected] of cases) {
    const { posts: got, navs } = await scenario({ ...sc, done: (p) => p.length >= expected.length });
    assert.deepEqual(got.map((p) => p.message), expected, name);
    assert.ok(got.every((p) => p.frame === 'top'), name);
    // Nothing in this window's frames moved.
    assert.deepEqual(navs, [], name);
  }
});

test('a link that only moves within the top document says so', async () => {
  const go = (url, extra = {}) => ({ t: 'go', url, top: true, self: true, ...extra });
  const cases = [
    ['fragment', '#bagian', go(`${TOP}#bagian`, { same: true })],
    ['the page\'s own address with a fragment', `${TOP}#x`, go(`${TOP}#x`, { same: true })],
    ['another query with a fragment', '?q=1#x', go(`${TOP}?q=1#x`)],
    ['the page\'s own address', TOP, go(TOP)],
  ];
  for (const [name, href, expected] of cases) {
    const { posts: got } = await scenario({
      top: `<a id="l" href="${href}">l</a>`, act: click('top', '#l'), done: (p) => p.length > 0,
    });
    assert.deepEqual(distinct(got.map((p) => p.message)), [expected], name);
  }
  // A frame's fragment link moves the frame: no word of the top document.
  const { posts: got } = await scenario({
    frame: '<a id="l" href="#f">l</a>', act: click('frame', '#l'), done: (p) => p.length > 0,
  });
  assert.deepEqual(got.map((p) => p.message), [{ t: 'go', url: `${FRAME}#f`, top: false, self: false }]);
});

test('modified clicks and dialog forms announce nothing', async () => {
  const cases = [
    ['ctrl-click', { top: '<a id="l" href="/a">l</a>', act: (page, f) => f.top.click('#l', { modifiers: ['Control'] }) }],
    ['middle click', { top: '<a id="l" href="/a">l</a>', act: (page, f) => f.top.click('#l', { button: 'middle' }) }],
    ['javascript: link', { top: '<a id="l" href="javascript:void 0">l</a>', act: click('top', '#l') }],
    ['dialog form', { top: '<dialog open><form method="dialog"><button id="s">ok</button></form></dialog>', act: click('top', '#s') }],
  ];
  for (const [name, sc] of cases) {
    const { posts: got, navs } = await scenario(sc);
    assert.deepEqual(got, [], name);
    assert.deepEqual(navs, [], name);
  }
});

test('a click or submission the page cancels is announced, then cancelled', async () => {
  const cases = [
    ['click', { top: '<a id="l" href="/a" onclick="event.preventDefault()">l</a>', act: click('top', '#l') },
      'https://www.tirtapasarnusa.id/a'],
    ['submit', {
      top: '<form action="/s" onsubmit="return false"><button id="s">go</button></form>', act: click('top', '#s'),
    }, 'https://www.tirtapasarnusa.id/s?'],
    ['navigate event', {
      act: run('top', () => {
        navigation.addEventListener('navigate', (e) => e.preventDefault());
        location.href = '/nav';
      }),
    }, 'https://www.tirtapasarnusa.id/nav'],
  ];
  for (const [name, sc, url] of cases) {
    const done = (got) => got.some((p) => p.message.t === 'cancel');
    const { posts: got, navs } = await scenario({ ...sc, done });
    const kinds = got.map((p) => [p.message.t, p.message.url, p.message.top, p.frame]);
    assert.deepEqual(kinds.at(-1), ['cancel', url, true, 'top'], name);
    assert.ok(kinds.some(([t, u]) => t === 'go' && u === url), name);
    assert.deepEqual(navs, [], name);
  }
});

test('the announcer stays out of pages without its message handler', async () => {
  const page = await context.newPage();
  try {
    await page.setContent('<a id="l" href="https://www.tirtapasarnusa.id/a">l</a>');
    // A fresh world without the stand-in: the script returns at once and never throws.
    const result = await page.evaluate((src) => {
      const saved = window.webkit;
      window.webkit = undefined;
      try {
        (0, eval)(src);
        return 'ok';
      } catch (e) {
        return String(e);
      } finally {
        window.webkit = saved;
      }
    }, ANNOUNCER);
    assert.equal(result, 'ok');
  } finally {
    await page.close();
  }
});
