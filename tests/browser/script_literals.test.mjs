// The client's string literals (js_string, through the script dump) read back by Chromium: as
// global code, and pasted into an inline <script> element of a page, where a literal that
// carried "</script>" unescaped would end the element early.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launch } from './lib/browser.mjs';
import { built, HOSTILE_TEXTS } from './lib/built.mjs';

const literal = (text) => built('string', text);

let server;
let origin;
let body = '';
before(async () => {
  server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => new Promise((r) => server.close(r)));

test('each literal reads back as its text, in code and inside an inline script element', async () => {
  const literals = HOSTILE_TEXTS.map(literal);
  const b = await launch();
  try {
    const page = b.context.pages()[0] || (await b.context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));

    body = '<!doctype html><html><head><meta charset="utf-8"><script>' +
      `window.got = [${literals.join(',')}];</script></head><body><p id="after">isi</p></body></html>`;
    await page.goto(`${origin}/`);
    const seen = await page.evaluate(() => ({
      got: window.got,
      hit: window.hit,
      scripts: document.scripts.length,
      body: [...document.body.childNodes].map((n) => n.nodeName),
    }));
    assert.deepEqual(seen, { got: HOSTILE_TEXTS, hit: undefined, scripts: 1, body: ['P'] });

    for (const [i, src] of literals.entries()) {
      assert.equal(await page.evaluate((s) => (0, eval)(s), src), HOSTILE_TEXTS[i], src);
    }
    assert.deepEqual(errors, []);
  } finally {
    await b.close();
  }
});
