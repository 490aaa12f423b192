// The local login page in a real engine: form checks and posting, the Google button's busy
// mark, theme, connection alert, the price list and its stored copy, logo and accessibility.
import { test as nodeTest, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import {
  openLogin, closeShared, held, json, contrast, textColoursInPage, webuiFile,
  PRICING_URL, LOGIN_POST_URL, GOOGLE_URL,
} from './lib/login-fixture.mjs';

after(closeShared);

// A stalled browser fails the test instead of holding up the run.
const test = (name, fn) => nodeTest(name, { timeout: 120_000 }, fn);

// Opens the page, runs fn, always closes the browser, and fails on any script error in the page.
async function withLogin(opts, fn) {
  const s = await openLogin(opts);
  try {
    await fn(s);
    assert.deepEqual(s.errors, [], 'script errors in the page');
  } finally {
    await s.close();
  }
}

// Waits for a condition on the test's side (requests seen by the routes), for up to 30 s: a
// busy machine can take seconds to carry a request from the page to its route.
async function until(cond) {
  for (const end = Date.now() + 30_000; !cond();) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${cond}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// A plain mouse click at the element's centre: unlike locator clicks it neither waits for the
// navigation it starts nor for the element to take pointer events.
async function clickAt(page, selector) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const isHidden = (page, id) => page.evaluate((i) => document.getElementById(i).hidden, id);
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const text = (page, sel) => page.locator(sel).innerText();

const ONE_GROUP = {
  trialDays: 14,
  groups: [{
    title: 'VIP',
    items: [
      { duration: '1 bulan', price: 149000, originalPrice: 199000, perMonth: 149000 },
      { duration: '3 bulan', price: 399000, originalPrice: 399000, perMonth: 133000, popular: true },
      { duration: '12 bulan', price: 1299000, originalPrice: 1000000, perMonth: 108250 },
    ],
  }],
};

// The rendered list as plain data: headings, and per table its rows' cells.
const priceList = (page) => page.evaluate(() => {
  const list = document.getElementById('priceList');
  return {
    headings: [...list.querySelectorAll('h3')].map((h) => h.textContent),
    tables: [...list.querySelectorAll('table')].map((t) => [...t.rows].map((r) => ({
      label: r.cells[0].textContent,
      tag: r.cells[0].querySelector('.tag')?.textContent ?? null,
      struck: r.cells[1].querySelector('s')?.textContent ?? null,
      price: r.cells[1].querySelector('b')?.textContent ?? null,
      month: r.cells[1].querySelector('.pm')?.textContent ?? null,
      align: getComputedStyle(r.cells[1]).textAlign,
    }))),
    elements: list.querySelectorAll('*').length,
    markup: list.querySelectorAll('img, script, i, u').length,
  };
});

test('the page and its logo come from the local origin only and stay small', async () => {
  assert.ok(statSync(webuiFile('login.html')).size < 20 * 1024, 'login.html is 20 KB or more');

  const png = readFileSync(webuiFile('logo.png'));
  assert.equal(png.toString('latin1', 1, 4), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [480, 219]);
  assert.deepEqual([png[24], png[25]], [8, 6], 'bit depth 8, colour type RGBA');

  await withLogin({ pricing: json(ONE_GROUP) }, async ({ page, requests, origin }) => {
    await page.locator('#prices').waitFor();
    const logo = await page.evaluate(async () => {
      const img = document.querySelector('.top img');
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return {
        alt: img.alt, src: img.getAttribute('src'), shown: img.getBoundingClientRect().height,
        natural: [img.naturalWidth, img.naturalHeight],
        corner: g.getImageData(0, 0, 1, 1).data[3],
        opaque: [...g.getImageData(0, 0, c.width, c.height).data].filter((v, i) => i % 4 === 3 && v === 255).length,
      };
    });
    assert.deepEqual(logo.natural, [480, 219]);
    assert.equal(logo.alt, 'Logo TPN');
    assert.equal(logo.src, 'logo.png', 'the logo is referenced relatively, beside the page');
    assert.equal(logo.shown, 34);
    assert.equal(logo.corner, 0, 'transparent background');
    assert.ok(logo.opaque > 10000, 'the word-mark is drawn');

    const foreign = requests.filter((u) => !u.startsWith(origin) && u !== PRICING_URL);
    assert.deepEqual(foreign, [], 'the page loads nothing remote');
  });
});

test('start focus follows the stored e-mail', async () => {
  const cases = [
    { storage: { tpnLastEmail: 'budi@contoh.id' }, value: 'budi@contoh.id', focus: 'loginPassword' },
    { storage: {}, value: '', focus: 'loginEmail' },
  ];
  for (const c of cases) {
    await withLogin({ storage: c.storage }, async ({ page }) => {
      assert.equal(await page.inputValue('#loginEmail'), c.value);
      assert.equal(await focusedId(page), c.focus);
    });
  }
});

test('submissions the page refuses send nothing', async () => {
  const cases = [
    { name: 'blank e-mail', email: '   ', password: 'rahasia', focus: 'loginEmail' },
    { name: 'no e-mail or password', email: '', password: '', focus: 'loginEmail' },
    { name: 'no password', email: 'budi@contoh.id', password: '', focus: 'loginPassword' },
  ];
  for (const c of cases) {
    await withLogin({}, async ({ page, posts }) => {
      await page.locator('#loginEmail').pressSequentially(c.email);
      await page.fill('#loginPassword', c.password);
      await page.focus('#themeBtn');
      await page.click('#loginSubmit');
      assert.equal(await focusedId(page), c.focus, c.name);
      assert.equal(await text(page, '#loginSubmit'), 'Masuk', c.name);
      assert.equal(await page.getAttribute('#loginSubmit', 'aria-busy'), null, c.name);
      assert.equal(await stored(page, 'tpnLastEmail'), null, c.name);
      assert.equal(posts.length, 0, c.name);
    });
  }
});

test('offline: the alert follows the connection, blocks submission, and coming back refetches prices', async () => {
  const first = { ...ONE_GROUP, trialDays: 10 };
  const second = { ...ONE_GROUP, trialDays: 21 };
  await withLogin({ pricing: [json(first), json(second)] }, async ({ page, context, posts, pricingRequests }) => {
    await page.waitForFunction(() => document.getElementById('trialDays').textContent === '10');
    assert.equal(await isHidden(page, 'offline'), true);

    await context.setOffline(true);
    await page.waitForFunction(() => !document.getElementById('offline').hidden);
    assert.equal(await text(page, '#offline'),
      'Tidak ada koneksi internet. Periksa koneksi Anda, lalu coba lagi.');

    await page.fill('#loginEmail', 'budi@contoh.id');
    await page.fill('#loginPassword', 'rahasia');
    await page.evaluate(() => { document.getElementById('offline').hidden = true; });
    await page.click('#loginSubmit');
    assert.equal(await isHidden(page, 'offline'), false, 'a refused submission shows the alert');
    assert.equal(await text(page, '#loginSubmit'), 'Masuk');
    assert.equal(await stored(page, 'tpnLastEmail'), null);
    assert.equal(posts.length, 0);

    await context.setOffline(false);
    await page.waitForFunction(() => document.getElementById('trialDays').textContent === '21');
    assert.equal(await isHidden(page, 'offline'), true);
    assert.equal(pricingRequests.length, 2);
  });
});

test('an accepted submission posts both fields and marks the button busy until the page is shown again', async () => {
  // A paused clock: the Google button's own 4000 ms timer must not clear its mark before the
  // page is shown again, however slowly the steps between run.
  await withLogin({ clock: new Date('2026-05-04T03:00:00Z') }, async ({ page, posts, googleClicks }) => {
    await page.click('#googleBtn');
    await page.waitForFunction(() => document.getElementById('googleBtn').getAttribute('aria-busy') === 'true');
    await until(() => googleClicks.length === 1);

    await page.locator('#loginEmail').pressSequentially('  Budi.Santoso+vip@Contoh.ID ');
    const password = ' p@ss wörd&=+1 ';
    await page.fill('#loginPassword', password);
    const email = await page.inputValue('#loginEmail');
    await clickAt(page, '#loginSubmit');
    await page.waitForFunction(() => document.getElementById('loginSubmit').textContent === 'Memeriksa...');
    await until(() => posts.length === 1);

    const post = posts[0];
    assert.equal(post.method, 'POST');
    assert.equal(post.url, LOGIN_POST_URL);
    assert.equal(post.headers['content-type'], 'application/x-www-form-urlencoded');
    const fields = [...new URLSearchParams(post.body)];
    assert.deepEqual(fields, [['email', email], ['password', password]],
      'the e-mail is sent as the field holds it, the password unchanged');
    assert.equal(await stored(page, 'tpnLastEmail'), 'Budi.Santoso+vip@Contoh.ID');

    const submit = page.locator('#loginSubmit');
    assert.equal(await submit.getAttribute('aria-busy'), 'true');
    const look = await submit.evaluate((b) => [getComputedStyle(b).opacity, getComputedStyle(b).pointerEvents]);
    assert.deepEqual(look, ['0.75', 'none']);
    await clickAt(page, '#loginSubmit');
    await page.waitForTimeout(200);
    assert.equal(posts.length, 1, 'a click on the busy button sends nothing');

    // What the page sees when it comes back from the back-forward cache (which Playwright's
    // Chromium has switched off).
    await page.evaluate(() => dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true })));
    assert.equal(await text(page, '#loginSubmit'), 'Masuk');
    assert.equal(await page.locator('[aria-busy]').count(), 0, 'every busy mark is cleared');
  });
});

test('the Google button stays busy for 4000 ms and the page stays', async () => {
  await withLogin({ clock: new Date('2026-05-04T03:00:00Z') }, async ({ page, url, googleClicks }) => {
    const google = page.locator('#googleBtn');
    assert.equal(await google.getAttribute('href'), GOOGLE_URL);
    await google.click();
    assert.equal(await google.getAttribute('aria-busy'), 'true');
    await until(() => googleClicks.length === 1);

    // Neither the pointer nor the keyboard starts a second sign-in meanwhile.
    await google.click({ force: true });
    await google.focus();
    await page.keyboard.press('Enter');
    await page.clock.runFor(3999);
    assert.equal(await google.getAttribute('aria-busy'), 'true');
    assert.equal(page.url(), url);
    assert.equal(googleClicks.length, 1);

    await page.clock.runFor(1);
    assert.equal(await google.getAttribute('aria-busy'), null);
    await google.click();
    await page.waitForFunction(() => document.getElementById('googleBtn').getAttribute('aria-busy') === 'true');
    await until(() => googleClicks.length === 2);
    assert.equal(page.url(), url);
  });
});

test('theme: the stored choice applies before the first paint; the button switches and stores it', async () => {
  // Records the theme at the moment the body starts, i.e. before anything can be painted.
  const atBody = () => {
    new MutationObserver((_, obs) => {
      if (!document.body) return;
      window.__themeAtBody = document.documentElement.getAttribute('data-theme');
      obs.disconnect();
    }).observe(document, { childList: true, subtree: true });
  };
  const cases = [
    { stored: 'light', theme: 'light', button: 'Tema: Terang', bg: 'rgb(245, 247, 251)' },
    { stored: 'dark', theme: 'dark', button: 'Tema: Gelap', bg: 'rgb(5, 8, 15)' },
    { stored: 'Light', theme: 'dark', button: 'Tema: Gelap', bg: 'rgb(5, 8, 15)' },
    { stored: '"light"', theme: 'dark', button: 'Tema: Gelap', bg: 'rgb(5, 8, 15)' },
    { stored: null, theme: 'dark', button: 'Tema: Gelap', bg: 'rgb(5, 8, 15)' },
  ];
  for (const c of cases) {
    const storage = c.stored === null ? {} : { theme: c.stored };
    await withLogin({ storage, initScript: atBody }, async ({ page }) => {
      assert.equal(await page.evaluate(() => window.__themeAtBody), c.theme, `stored ${c.stored}`);
      assert.equal(await text(page, '#themeBtn'), c.button);
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), c.bg);
    });
  }

  await withLogin({}, async ({ page }) => {
    await page.click('#themeBtn');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    assert.equal(await text(page, '#themeBtn'), 'Tema: Terang');
    assert.equal(await stored(page, 'theme'), 'light');
    await page.reload();
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    await page.click('#themeBtn');
    assert.equal(await text(page, '#themeBtn'), 'Tema: Gelap');
    assert.equal(await stored(page, 'theme'), 'dark');
  });
});

test('with storage refused everywhere the page still works', async () => {
  const refuse = () => {
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('storage refused', 'SecurityError'); },
    });
  };
  await withLogin({ initScript: refuse, pricing: json(ONE_GROUP) }, async ({ page, posts }) => {
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await focusedId(page), 'loginEmail');
    await page.locator('#prices').waitFor();
    await page.click('#themeBtn');
    assert.equal(await text(page, '#themeBtn'), 'Tema: Terang');
    await page.fill('#loginEmail', 'budi@contoh.id');
    await page.fill('#loginPassword', 'rahasia');
    await clickAt(page, '#loginSubmit');
    await page.waitForFunction(() => document.getElementById('loginSubmit').textContent === 'Memeriksa...');
    // The button turns busy before the post reaches the route: wait for it there.
    await until(() => posts.length === 1);
  });
});

test('password visibility and the Caps Lock hint', async () => {
  await withLogin({}, async ({ page }) => {
    const eye = page.locator('#eyeBtn');
    const state = () => page.evaluate(() => [document.getElementById('loginPassword').type,
      document.getElementById('eyeBtn').textContent, document.getElementById('eyeBtn').getAttribute('aria-pressed')]);
    assert.deepEqual(await state(), ['password', 'Lihat', 'false']);
    await eye.click();
    assert.deepEqual(await state(), ['text', 'Tutup', 'true']);
    await eye.click();
    assert.deepEqual(await state(), ['password', 'Lihat', 'false']);

    // Caps Lock is read from the key event's modifier state.
    const key = (type, capsOn) => page.evaluate(([t, on]) => document.getElementById('loginPassword')
      .dispatchEvent(new KeyboardEvent(t, { key: 'a', modifierCapsLock: on, bubbles: true })), [type, capsOn]);
    await page.focus('#loginPassword');
    assert.equal(await isHidden(page, 'capsHint'), true);
    await key('keydown', true);
    assert.equal(await isHidden(page, 'capsHint'), false);
    assert.equal(await text(page, '#capsHint'), 'Caps Lock sedang aktif');
    await key('keyup', false);
    assert.equal(await isHidden(page, 'capsHint'), true);
    await key('keyup', true);
    assert.equal(await isHidden(page, 'capsHint'), false);
    await page.focus('#loginEmail');
    assert.equal(await isHidden(page, 'capsHint'), true, 'leaving the field hides the hint');
  });
});

test('prices: the kept copy shows first, then the fresh document replaces it and is kept', async () => {
  const kept = { trialDays: 10, groups: [{ items: [{ duration: 'Lama', price: 1000, perMonth: 1000 }] }] };
  const fresh = held();
  const body = JSON.stringify(ONE_GROUP);
  await withLogin({ storage: { tpnAppPricing: JSON.stringify(kept) }, pricing: { body, wait: fresh.gate } },
    async ({ page, pricingRequests }) => {
      assert.equal(await isHidden(page, 'prices'), false);
      assert.equal(await text(page, '#trialDays'), '10');
      assert.deepEqual((await priceList(page)).tables[0].map((r) => r.label), ['Lama']);

      fresh.release();
      await page.waitForFunction(() => document.getElementById('trialDays').textContent === '14');
      assert.equal(await stored(page, 'tpnAppPricing'), body);
      assert.equal(pricingRequests.length, 1);
      assert.equal(pricingRequests[0].method, 'GET');
    });
});

test('prices: rows, amounts, tags and group headings', async () => {
  const cases = [
    {
      name: 'one group: no heading',
      doc: ONE_GROUP,
      headings: [],
      tables: [[
        { label: '1 bulan', tag: null, struck: 'Rp 199.000', price: 'Rp 149.000', month: 'Rp 149.000/bln', align: 'right' },
        { label: '3 bulanTerlaris', tag: 'Terlaris', struck: null, price: 'Rp 399.000', month: 'Rp 133.000/bln', align: 'right' },
        { label: '12 bulan', tag: null, struck: null, price: 'Rp 1.299.000', month: 'Rp 108.250/bln', align: 'right' },
      ]],
    },
    {
      name: 'two groups: each table has its heading; markup in texts shows literally',
      doc: {
        groups: [
          { title: 'VIP <img src=x onerror="window.__owned=1">', items: [
            { duration: '<b>1</b> bulan & "lebih" \'hemat\'', price: 99000, perMonth: 99000 }] },
          { title: 'Pro <script>window.__owned=2</script>', items: [
            { duration: '6 bulan', price: 12345678, originalPrice: 20000000, perMonth: 2057613, popular: true }] },
        ],
      },
      headings: ['VIP <img src=x onerror="window.__owned=1">', 'Pro <script>window.__owned=2</script>'],
      tables: [
        [{ label: '<b>1</b> bulan & "lebih" \'hemat\'', tag: null, struck: null, price: 'Rp 99.000', month: 'Rp 99.000/bln', align: 'right' }],
        [{ label: '6 bulanTerlaris', tag: 'Terlaris', struck: 'Rp 20.000.000', price: 'Rp 12.345.678', month: 'Rp 2.057.613/bln', align: 'right' }],
      ],
    },
  ];
  for (const c of cases) {
    await withLogin({ pricing: json(c.doc) }, async ({ page }) => {
      await page.locator('#prices').waitFor();
      const list = await priceList(page);
      assert.deepEqual(list.headings, c.headings, c.name);
      assert.deepEqual(list.tables, c.tables, c.name);
      assert.equal(list.markup, 0, `${c.name}: no element made from the document's texts`);
      assert.equal(await page.evaluate(() => window.__owned), undefined, c.name);
      assert.equal(await page.getByRole('region', { name: 'Harga paket' }).count(), 1);
    });
  }
});

test('prices: promotion line and trial days', async () => {
  const doc = (extra) => ({ ...ONE_GROUP, ...extra });
  const cases = [
    { extra: { sale: { name: 'Ramadan', percent: 20, state: 'active', startsAt: '2026-07-31T17:30:00Z' } },
      sale: 'Promo Ramadan -20%' },
    // 17:30 UTC on 31 July is already 1 August in Jakarta; the browser runs in New York.
    { extra: { sale: { name: 'Merdeka', percent: 17, state: 'scheduled', startsAt: '2026-07-31T17:30:00Z' } },
      sale: 'Promo Merdeka -17% mulai 1 Agu' },
    { extra: { sale: { name: 'Oktober', percent: 5, state: 'upcoming', startsAt: Date.UTC(2026, 9, 4, 20) } },
      sale: 'Promo Oktober -5% mulai 5 Okt' },
    { extra: { sale: { name: 'Kilat', percent: 10, state: 'upcoming' } }, sale: 'Promo Kilat -10%' },
    { extra: { sale: { name: '<i>x</i>', percent: 10, state: 'active' } }, sale: 'Promo <i>x</i> -10%' },
    { extra: { sale: undefined, trialDays: 0 }, sale: '', trial: '7' },
    { extra: { trialDays: 30 }, sale: '', trial: '30' },
  ];
  for (const c of cases) {
    await withLogin({ pricing: json(doc(c.extra)) }, async ({ page }) => {
      await page.locator('#prices').waitFor();
      assert.equal(await page.locator('#sale').textContent(), c.sale);
      assert.equal(await page.locator('#sale i').count(), 0);
      assert.equal(await text(page, '#trialDays'), c.trial || '14');
    });
  }
});

test('prices: a document without groups changes nothing on screen but is kept', async () => {
  for (const doc of [{ trialDays: 30 }, { trialDays: 30, groups: [] }, { trialDays: 30, groups: {} }]) {
    const body = JSON.stringify(doc);
    await withLogin({ pricing: { body } }, async ({ page }) => {
      await page.waitForFunction((b) => localStorage.getItem('tpnAppPricing') === b, body);
      assert.equal(await isHidden(page, 'prices'), true);
      assert.equal(await text(page, '#trialDays'), '7');
    });
  }
});

test('prices: every failure is silent and leaves what is shown and kept', async () => {
  const kept = JSON.stringify(ONE_GROUP);
  const cases = [
    { name: 'server error', status: 500, body: JSON.stringify({ trialDays: 30, groups: [{ items: [] }] }) },
    { name: 'not JSON', body: '<html>maintenance</html>' },
    { name: 'null', body: 'null' },
    { name: 'false', body: 'false' },
    { name: 'zero', body: '0' },
    { name: 'empty text', body: '""' },
    { name: 'no connection', abort: true },
  ];
  for (const c of cases) {
    await withLogin({ storage: { tpnAppPricing: kept }, pricing: c }, async ({ page, pricingRequests }) => {
      await until(() => pricingRequests.length === 1);
      await page.waitForTimeout(300);
      assert.equal(await isHidden(page, 'prices'), false, c.name);
      assert.equal(await text(page, '#trialDays'), '14', c.name);
      assert.equal(await stored(page, 'tpnAppPricing'), kept, c.name);
    });
  }
  // An unreadable kept copy is skipped; the section stays hidden until a good document arrives.
  await withLogin({ storage: { tpnAppPricing: '{broken' }, pricing: { status: 503 } },
    async ({ page, pricingRequests }) => {
      await until(() => pricingRequests.length === 1);
      await page.waitForTimeout(300);
      assert.equal(await isHidden(page, 'prices'), true);
    });
});

test('prices are requested without credentials', async () => {
  await withLogin({ cookie: 'rahasia-sesi', pricing: json(ONE_GROUP) }, async ({ page, pricingRequests }) => {
    await page.locator('#prices').waitFor();
    assert.equal(pricingRequests.length, 1);
    assert.equal(pricingRequests[0].headers.cookie, undefined);
    // The cookie is there and would go with a credentialed request.
    const cookies = await page.context().cookies('https://vip.tirtapasarnusa.id/');
    assert.equal(cookies.length, 1);
  });
});

test('accessibility: labels, tab order in visual order, AA contrast in both themes', async () => {
  await withLogin({ pricing: json({ ...ONE_GROUP, sale: { name: 'Promo', percent: 10, state: 'active' } }) },
    async ({ page }) => {
      await page.locator('#prices').waitFor();
      assert.equal(await page.getByLabel('Email', { exact: true }).getAttribute('id'), 'loginEmail');
      assert.equal(await page.getByLabel('Password', { exact: true }).getAttribute('id'), 'loginPassword');
      assert.equal(await page.getByRole('button', { name: 'Lihat', pressed: false }).count(), 1);

      await page.focus('#themeBtn');
      const order = [];
      for (let i = 0; i < 10; i++) {
        order.push(await page.evaluate(() => {
          const a = document.activeElement;
          const r = a.getBoundingClientRect();
          return { name: a.id || a.textContent.trim(), top: r.top + scrollY, left: r.left };
        }));
        await page.keyboard.press('Tab');
      }
      assert.deepEqual(order.map((o) => o.name), [
        'themeBtn', 'googleBtn', 'loginEmail', 'loginPassword', 'eyeBtn', 'Lupa password?',
        'loginSubmit', 'Coba chart gratis tanpa login', 'Syarat & Ketentuan', 'Kebijakan Privasi',
      ]);
      for (let i = 2; i < order.length; i++) {
        const [a, b] = [order[i - 1], order[i]];
        assert.ok(b.top > a.top + 1 || (Math.abs(b.top - a.top) < 12 && b.left > a.left),
          `${b.name} comes after ${a.name} on screen`);
      }

      // Show the texts that are hidden until needed, then check every visible text.
      await page.evaluate(() => {
        for (const id of ['offline', 'capsHint']) document.getElementById(id).hidden = false;
      });
      for (const theme of ['dark', 'light']) {
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        await page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
        const texts = await page.evaluate(textColoursInPage);
        assert.ok(texts.length > 30, `${theme}: texts found`);
        const poor = texts
          .map((t) => ({ ...t, ratio: contrast(t.fg, t.bg) }))
          .filter((t) => t.ratio < (t.large ? 3 : 4.5))
          .map((t) => `${t.text} (${t.ratio.toFixed(2)})`);
        assert.deepEqual(poor, [], `${theme}: texts below WCAG AA`);
      }
    });
});
