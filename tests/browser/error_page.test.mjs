// The client's error page as its builder writes it (through the script dump), opened in
// Chromium: hostile texts for the line, the address and the "Coba lagi" target come out as the
// same characters, as text, with no markup made and no code run; the login page's themes apply
// under the page's own content security policy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { launch } from './lib/browser.mjs';
import { built, HOSTILE_TEXTS } from './lib/built.mjs';
import { webuiFile } from './lib/login-fixture.mjs';

const page = (what, address, retry) => built('errorpage', what, address, retry);

// Addresses a page could put into the error page's query.
const HOSTILE_ADDRESSES = [
  'https://vip.tirtapasarnusa.id/"><img src=x onerror="window.hit=1">',
  "https://vip.tirtapasarnusa.id/'onmouseover='window.hit=1",
  'javascript:window.hit=1',
  'https://vip.tirtapasarnusa.id/a?b=1&amp;c=&lt;2&gt;#{{retry}}',
  '{{what}}{{address}}{{retry}}',
];

let server;
let origin;
let body = '';
before(async () => {
  server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/logo.png') {
      res.writeHead(200, { 'content-type': 'image/png' }).end(readFileSync(webuiFile('logo.png')));
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(path === '/login.html' ? '<!doctype html><title>login</title>' : body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => new Promise((r) => server.close(r)));

// What the HTML parser makes of a text: line ends become "\n".
const asParsed = (text) => text.replace(/\r\n?/g, '\n');

async function open(p, markup) {
  body = markup;
  await p.goto(`${origin}/error.html`);
  return p.evaluate(() => ({
    what: document.getElementById('what').textContent,
    address: document.getElementById('address').textContent,
    retry: document.getElementById('retry')?.getAttribute('href') ?? null,
    elements: document.getElementsByTagName('*').length,
    scripts: document.scripts.length,
    hit: window.hit,
  }));
}

test('hostile texts are shown as text and the retry target is kept as given', async () => {
  const b = await launch();
  try {
    const p = b.context.pages()[0] || (await b.context.newPage());
    const errors = [];
    p.on('pageerror', (e) => errors.push(String(e)));
    const plain = await open(p, page('Server TPN tidak ditemukan.', 'https://vip.tirtapasarnusa.id/', 'https://vip.tirtapasarnusa.id/'));
    for (const text of [...HOSTILE_TEXTS, ...HOSTILE_ADDRESSES]) {
      const seen = await open(p, page(text, text, text));
      assert.deepEqual(seen, {
        what: asParsed(text), address: asParsed(text), retry: asParsed(text),
        elements: plain.elements, scripts: 1, hit: undefined,
      }, JSON.stringify(text));
    }
    const none = await open(p, page('x', 'javascript:window.hit=1', ''));
    assert.equal(none.retry, null, 'no retry target: no "Coba lagi"');
    assert.equal(none.elements, plain.elements - 1);
    assert.equal(await p.locator('#toLogin').getAttribute('href'), 'login.html');
    await p.click('#toLogin');
    await p.waitForURL(`${origin}/login.html`);
    assert.deepEqual(errors, []);
  } finally {
    await b.close();
  }
});

test('the stored theme applies before the first paint, dark otherwise', async () => {
  const b = await launch();
  try {
    const p = b.context.pages()[0] || (await b.context.newPage());
    const violations = [];
    p.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) violations.push(m.text()); });
    const markup = page('Tidak ada koneksi internet.', 'https://vip.tirtapasarnusa.id/', 'https://vip.tirtapasarnusa.id/');
    const look = () => p.evaluate(() => [document.documentElement.dataset.theme, getComputedStyle(document.body).backgroundColor]);
    await open(p, markup);
    assert.deepEqual(await look(), ['dark', 'rgb(5, 8, 15)']);
    await p.evaluate(() => localStorage.setItem('theme', 'light'));
    await open(p, markup);
    assert.deepEqual(await look(), ['light', 'rgb(245, 247, 251)']);
    await p.evaluate(() => localStorage.setItem('theme', 'neon'));
    await open(p, markup);
    assert.deepEqual(await look(), ['dark', 'rgb(5, 8, 15)']);
    assert.deepEqual(violations, []);
  } finally {
    await b.close();
  }
});
