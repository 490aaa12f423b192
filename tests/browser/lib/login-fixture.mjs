// Opens the local login page in Chromium, served from webui/ by a loopback HTTP server, with the
// member host's addresses answered by Playwright routes instead of the network.
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './browser.mjs';

export const MEMBER = 'https://vip.tirtapasarnusa.id';
export const PRICING_URL = `${MEMBER}/app-pricing.json`;
export const LOGIN_POST_URL = `${MEMBER}/login?app=1`;
export const GOOGLE_URL = `${MEMBER}/auth/google`;

const WEBUI = join(process.env.TPN_SOURCE_DIR || process.cwd(), 'webui');
export const webuiFile = (name) => join(WEBUI, name);

// A loopback server with the files as they are on disk. Each page gets its own server, so its
// origin, and with it its local storage, is new.
async function startServer() {
  const types = { '/login.html': 'text/html; charset=utf-8', '/logo.png': 'image/png' };
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (!types[path]) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path], 'cache-control': 'no-store' });
    res.end(readFileSync(webuiFile(path.slice(1))));
  });
  server.keepAliveTimeout = 100;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin, url: `${origin}/login.html`,
    close: () => new Promise((r) => { server.close(r); server.closeAllConnections(); }),
  };
}

export const json = (doc) => ({ body: JSON.stringify(doc) });

// A deferred answer: the test decides when a held price request is answered.
export function held() {
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  return { gate, release };
}

// Starting Chromium is the slow part, so one browser serves every page that needs no fake clock
// (the clock belongs to the whole browser context). The time zone is not Jakarta's on purpose.
const BROWSER_OPTIONS = { viewport: { width: 1360, height: 860 }, timezoneId: 'America/New_York', locale: 'en-US' };
let shared = null;
export async function closeShared() {
  if (shared) await (await shared).close();
  shared = null;
}

// Opens the page. Options:
//   storage: local storage entries present before the page's first script runs
//   pricing: answer for the price document, or an array of answers used in turn (the last one
//            repeats); an answer is { status, body, abort, wait } and defaults to a 404
//   cookie:  a sign-in cookie set for the member host
//   initScript, clock (a start time: the page gets a browser of its own with a paused clock)
// Returns { page, context, origin, url, requests, pricingRequests, posts, googleClicks, errors, close }.
export async function openLogin(opts = {}) {
  let browser;
  if (opts.clock !== undefined) {
    browser = await launch(BROWSER_OPTIONS);
  } else {
    shared = shared || launch(BROWSER_OPTIONS);
    browser = await shared;
  }
  const { context } = browser;
  const server = await startServer();
  const page = await context.newPage();
  const out = {
    page, context, origin: server.origin, url: server.url,
    requests: [], pricingRequests: [], posts: [], googleClicks: [], errors: [],
    async close() {
      await page.close();
      await context.setOffline(false);
      await context.clearCookies();
      if (browser !== (await shared)) await browser.close();
      await server.close();
    },
  };
  page.on('pageerror', (e) => out.errors.push(String(e)));
  page.on('request', (r) => out.requests.push(r.url()));

  if (opts.cookie) {
    await context.addCookies([{
      name: 'tpn_vip_sid', value: opts.cookie, domain: 'vip.tirtapasarnusa.id', path: '/',
      secure: true, httpOnly: true, sameSite: 'None',
    }]);
  }
  const answers = [].concat(opts.pricing || { status: 404 });
  await page.route(PRICING_URL, async (route) => {
    const req = route.request();
    out.pricingRequests.push({ method: req.method(), headers: await req.allHeaders() });
    const a = answers[Math.min(out.pricingRequests.length - 1, answers.length - 1)];
    if (a.wait) await a.wait;
    if (a.abort) return route.abort('internetdisconnected');
    return route.fulfill({
      status: a.status || 200,
      headers: { 'access-control-allow-origin': server.origin, 'content-type': 'application/json' },
      body: a.body ?? '',
    });
  });
  // A posted sign-in is answered with 204 No Content: the page stays, as it is when posted.
  await page.route(`${MEMBER}/login*`, async (route) => {
    const req = route.request();
    out.posts.push({ url: req.url(), method: req.method(), headers: await req.allHeaders(), body: req.postData() });
    return route.fulfill({ status: 204 });
  });
  // The client cancels this navigation and opens the system browser; a 204 keeps the page too.
  await page.route(`${MEMBER}/auth/google*`, (route) => {
    out.googleClicks.push(route.request().url());
    return route.fulfill({ status: 204 });
  });

  if (opts.storage) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, opts.storage);
  }
  if (opts.initScript) await page.addInitScript(opts.initScript);
  if (opts.clock !== undefined) await page.clock.install({ time: opts.clock });
  await page.goto(server.url);
  // The installed clock runs while the page loads, which can take seconds on a busy machine;
  // pause well after that. The page sets no timer of its own before it is used.
  if (opts.clock !== undefined) await page.clock.pauseAt(new Date(opts.clock).getTime() + 60_000);
  return out;
}

// Contrast ratio after WCAG 2 from two [r, g, b] colours in 0..255.
export function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// In the page: every visible element that holds text directly, with its text colour and the
// colour behind it (the element's and its ancestors' background colours composed).
export function textColoursInPage() {
  const parse = (s) => {
    let m = s.match(/^rgba?\(([^)]+)\)$/);
    if (m) {
      const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
    }
    m = s.match(/^color\(srgb ([^)]+)\)$/);
    if (m) {
      const p = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
      return [p[0] * 255, p[1] * 255, p[2] * 255, p.length > 3 ? p[3] : 1];
    }
    throw new Error(`unknown colour ${s}`);
  };
  const over = (top, bottom) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a)).concat(1);
  };
  const behind = (el) => {
    const layers = [];
    for (let n = el; n; n = n.parentElement) layers.push(parse(getComputedStyle(n).backgroundColor));
    let c = [255, 255, 255, 1];
    for (let i = layers.length - 1; i >= 0; i--) c = over(layers[i], c);
    return c;
  };
  const out = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (el.tagName === 'SCRIPT' || el.tagName === 'STYLE') continue;
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (!own || !el.checkVisibility()) continue;
    const cs = getComputedStyle(el);
    const size = parseFloat(cs.fontSize);
    const bold = Number(cs.fontWeight) >= 700;
    const bg = behind(el);
    out.push({
      text: el.textContent.trim().slice(0, 40),
      fg: over(parse(cs.color), bg).slice(0, 3),
      bg: bg.slice(0, 3),
      large: size >= 24 || (bold && size >= 18.66),
    });
  }
  return out;
}
