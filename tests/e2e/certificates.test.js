'use strict';
// A call service over https whose certificate the engine refuses: the shell
// explains what is wrong and for which host, with a way on for this call only
// that takes two deliberate steps of the user's own; a certificate the user
// trusts in the NSS database as a server's own (certutil -t "P,,") is taken
// as Chromium takes it.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const https = require('node:https');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const TITLE = 'Secure room';

function xdotool(...args) { execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() } }); }

// A certificate made out for `san`, and a home whose NSS database trusts it
// as `trust` ("P,,", "C,,") or knows nothing of it (null).
function certificateAndHome(san, trust) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-cert-'));
  h.addCleanup(() => fs.rmSync(dir, { recursive: true, force: true }));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', path.join(dir, 'key.pem'),
    '-out', path.join(dir, 'cert.pem'), '-days', '2', '-subj', '/CN=vantrel test', '-addext', `subjectAltName=${san}`],
  { stdio: 'ignore' });
  const home = path.join(dir, 'home');
  const db = path.join(home, '.pki', 'nssdb');
  fs.mkdirSync(db, { recursive: true });
  if (trust) {
    execFileSync('certutil', ['-N', '-d', `sql:${db}`, '--empty-password']);
    execFileSync('certutil', ['-A', '-d', `sql:${db}`, '-n', 'call service', '-t', trust, '-i', path.join(dir, 'cert.pem')]);
  }
  return { key: fs.readFileSync(path.join(dir, 'key.pem')), cert: fs.readFileSync(path.join(dir, 'cert.pem')), home };
}

async function httpsSite({ key, cert }) {
  const server = https.createServer({ key, cert }, (req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(`<!doctype html><title>${TITLE}</title><h1>room</h1>`);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  h.addCleanup(() => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }));
  return `https://127.0.0.1:${server.address().port}/room`;
}

async function start(url, home) {
  const staged = h.stageShell({ page: `<!doctype html><script>location.href = ${JSON.stringify(url)};</script>` });
  const run = await h.launch({ staged, env: { HOME: home } });
  const main = await run.window();
  const page = await run.pageAt(url);
  return { run, main, page };
}

async function settled(page) {
  await page.waitForFunction((t) => document.title === t || document.querySelector('h2'), { timeout: 15000 }, TITLE);
  return page.evaluate(() => ({ title: document.title, heading: (document.querySelector('h2') || {}).textContent || '', text: document.body.innerText }));
}

// A click of the user's, on the element's middle, through the window system.
async function click(page, main, selector) {
  const box = await page.$eval(selector, (e) => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
  xdotool('mousemove', '--window', main, String(Math.round(box[0])), String(Math.round(box[1])), 'click', '1');
}

// Shown where it lies: what a click there would hit.
const visible = (page) => page.$eval('#proceed', (a) => {
  const r = a.getBoundingClientRect();
  return r.width > 0 && document.elementFromPoint(r.x + 1, r.y + r.height / 2) === a;
});

const CASES = [
  { name: 'trusted as a server certificate ("P,,"): the page loads', san: 'IP:127.0.0.1', trust: 'P,,', loads: true },
  { name: 'trusted as an authority ("C,,"): the page loads', san: 'IP:127.0.0.1', trust: 'C,,', loads: true },
  { name: 'trusted as a server certificate, but made out for another name: explained, not loaded', san: 'DNS:other.example',
    trust: 'P,,', loads: false, why: /made out for another name/ },
  { name: 'self-signed, unknown to the user: explained, not loaded', san: 'IP:127.0.0.1', trust: null, loads: false,
    why: /not signed by an authority/ },
];

for (const c of CASES) {
  test(c.name, async () => {
    const made = certificateAndHome(c.san, c.trust);
    const url = await httpsSite(made);
    const { run, page } = await start(url, made.home);
    const shown = await settled(page);
    if (c.loads) {
      assert.equal(shown.title, TITLE);
    } else {
      assert.equal(shown.heading, `Your connection to ${new URL(url).host} is not private`);
      assert.match(shown.text, c.why);
      assert.match(shown.text, /camera, microphone and screen/);
      assert.equal(page.url(), url);
    }
    await run.kill();
  });
}

test('the way past a refused certificate: hidden until Details is opened, taken only by the user\'s click, for this call only', async () => {
  const made = certificateAndHome('IP:127.0.0.1', null);
  const url = await httpsSite(made);
  let { run, main, page } = await start(url, made.home);
  await settled(page);
  assert.equal(await visible(page), false, 'the way on is hidden at first');
  // A script following the link is not the user: nothing happens.
  await page.evaluate(() => document.getElementById('proceed').click());
  await h.sleep(1000);
  assert.ok((await settled(page)).heading.endsWith('is not private'));
  // The user's own two steps.
  await click(page, main, 'summary');
  await h.waitFor(() => visible(page), { what: 'the way on to show' });
  await click(page, main, '#proceed');
  page = await run.pageAt(url);
  await page.waitForFunction((t) => document.title === t, { timeout: 15000 }, TITLE);
  // Taken for the rest of the call.
  await page.goto(url + '?again');
  assert.equal(await page.title(), TITLE);
  await run.kill();
  // The next call asks again.
  ({ run, page } = await start(url, made.home));
  assert.ok((await settled(page)).heading.endsWith('is not private'));
  await run.kill();
});
