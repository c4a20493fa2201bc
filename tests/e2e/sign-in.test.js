'use strict';
// Pages behind HTTP authentication (Basic, Digest) or behind a proxy that
// wants a login (407, named by --proxy-server or http_proxy): the shell asks
// in a sign-in dialog, asks again after a wrong answer, loads after the right
// one, and after Cancel shows a page that says so. The engine never tries an
// empty login on its own.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const http = require('node:http');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const USER = 'ada';
const PASSWORD = 'lovelace-1843';
const SECRET_PAGE = '<!doctype html><title>Signed in</title><h1>call room</h1>';

function xdotool(...args) { return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() }, encoding: 'utf8' }); }

const md5 = (s) => crypto.createHash('md5').update(s).digest('hex');

// Authorization header -> true (right), false (a login that is wrong or empty), null (none).
function checkBasic(header) {
  if (!header) return null;
  const m = /^Basic (.*)$/.exec(header);
  return !!m && Buffer.from(m[1], 'base64').toString() === `${USER}:${PASSWORD}`;
}

function checkDigest(header, method, realm) {
  if (!header) return null;
  if (!header.startsWith('Digest ')) return false;
  const f = {};
  for (const [, k, v1, v2] of header.slice(7).matchAll(/(\w+)=(?:"([^"]*)"|([^,\s]*))/g)) f[k] = v1 ?? v2;
  const ha1 = md5(`${USER}:${realm}:${PASSWORD}`);
  const ha2 = md5(`${method}:${f.uri}`);
  return f.username === USER && f.response === md5(`${ha1}:${f.nonce}:${f.nc}:${f.cnonce}:${f.qop}:${ha2}`);
}

// A site answering 401 until the right login comes. `logins`: every
// Authorization header it saw, in order.
async function protectedSite(scheme) {
  const realm = `${scheme} room`;
  const logins = [];
  const server = await h.httpServer((req, res) => {
    if (req.url === '/favicon.ico') { res.writeHead(404); res.end(); return; }
    const header = req.headers.authorization;
    if (header) logins.push(header);
    const ok = scheme === 'Basic' ? checkBasic(header) : checkDigest(header, req.method, realm);
    if (ok) { res.writeHead(200, { 'content-type': 'text/html' }); res.end(SECRET_PAGE); return; }
    const challenge = scheme === 'Basic' ? `Basic realm="${realm}"`
      : `Digest realm="${realm}", qop="auth", nonce="${crypto.randomBytes(8).toString('hex')}", opaque="x"`;
    res.writeHead(401, { 'www-authenticate': challenge, 'content-type': 'text/html' });
    res.end('<!doctype html><title>401</title>server refusal');
  });
  return { url: server.url + '/room', logins, realm };
}

// A forward proxy that wants a Basic login and answers every request itself,
// so the page needs no other network. Its host name is one the engine does
// not send around the proxy.
async function loginProxy() {
  const logins = [];
  const server = http.createServer((req, res) => {
    const header = req.headers['proxy-authorization'];
    if (header) logins.push(header);
    if (checkBasic(header)) { res.writeHead(200, { 'content-type': 'text/html' }); res.end(SECRET_PAGE); return; }
    res.writeHead(407, { 'proxy-authenticate': 'Basic realm="office proxy"', 'content-type': 'text/html' });
    res.end('proxy refusal');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  h.addCleanup(() => new Promise((r) => server.close(() => r())));
  return { address: `127.0.0.1:${server.address().port}`, url: 'http://call.example/room', logins };
}

function handOver(url) {
  return h.stageShell({ page: `<!doctype html><script>location.href = ${JSON.stringify(url)};</script>` });
}

async function dialogOf(run, main) {
  return h.waitFor(async () => h.x11Windows(await run.shellPid()).filter((id) => id !== main)[0],
    { what: 'the sign-in dialog', timeoutMs: 20000 });
}

function answer(dialog, user, password) {
  xdotool('windowfocus', '--sync', dialog);
  if (user === null) { xdotool('key', 'Escape'); return; }
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  xdotool('type', '--delay', '5', user);
  xdotool('key', 'Tab');
  xdotool('type', '--delay', '5', password);
  xdotool('key', 'Return');
}

async function dialogGone(run, main, dialog) {
  await h.waitFor(async () => !h.x11Windows(await run.shellPid()).includes(dialog), { what: 'the dialog to close' });
}

// Each case: where the page is, how the shell is started, the answers given in
// turn (null: Cancel), and what the page then shows.
const CASES = [
  { name: 'Basic: a wrong password is asked again, the right one loads', site: 'Basic',
    answers: [[USER, 'wrong'], [USER, PASSWORD]], loads: true },
  { name: 'Digest: the right password loads', site: 'Digest', answers: [[USER, PASSWORD]], loads: true },
  { name: 'Basic: Cancel shows that sign-in was cancelled; its link asks again', site: 'Basic', answers: [null], loads: false,
    again: true },
  { name: 'proxy from --proxy-server: a wrong password is asked again, the right one loads', proxy: 'switch',
    answers: [['nobody', 'wrong'], [USER, PASSWORD]], loads: true },
  { name: 'proxy from http_proxy: Cancel shows that sign-in to the proxy was cancelled', proxy: 'env',
    answers: [null], loads: false },
];

for (const c of CASES) {
  test(c.name, async () => {
    const target = c.site ? await protectedSite(c.site) : await loginProxy();
    const options = { staged: handOver(target.url), engineArgs: [] , env: {} };
    if (c.proxy === 'switch') options.engineArgs.push(`--proxy-server=http://${target.address}`);
    if (c.proxy === 'env') options.env.http_proxy = `http://${target.address}`;
    const run = await h.launch(options);
    const main = await run.window();
    for (const [i, a] of c.answers.entries()) {
      const dialog = await dialogOf(run, main);
      // The dialog names who asks: the main window's caption, or the host.
      assert.ok(h.caption(dialog).length > 0);
      answer(dialog, ...(a || [null]));
      await dialogGone(run, main, dialog);
      // Nothing is sent without an answer, and no answer is sent in a burst.
      await h.sleep(300);
      assert.equal(new Set(target.logins).size, c.answers.slice(0, i + 1).filter(Boolean).length, JSON.stringify(target.logins));
      assert.ok(target.logins.length <= 2 * (i + 1), JSON.stringify(target.logins));
    }
    const page = await run.pageAt(target.url);
    if (c.loads) {
      await page.waitForFunction(() => document.title === 'Signed in', { timeout: 10000 });
    } else {
      // The engine names a proxy by its host alone.
      const host = c.proxy ? '127.0.0.1' : new URL(target.url).host;
      await page.waitForFunction((want) => document.querySelector('h2') && document.querySelector('h2').textContent === want,
        { timeout: 10000 }, c.proxy ? `Sign-in to the proxy ${host} was cancelled` : `Sign-in to ${host} was cancelled`);
      assert.equal(page.url(), target.url);
      if (c.again) {
        // The user's click on the link, through the window system.
        const [x, y] = await page.$eval('#again', (a) => { const r = a.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
        xdotool('mousemove', '--window', main, String(Math.round(x)), String(Math.round(y)), 'click', '1');
        const dialog = await dialogOf(run, main);
        answer(dialog, USER, PASSWORD);
        await page.waitForFunction(() => document.title === 'Signed in', { timeout: 10000 });
      }
    }
    assert.deepEqual(h.x11Windows(await run.shellPid()), [main], 'no dialog is left');
    await run.kill();
  });
}

test('closing the window while the sign-in dialog is up closes both and ends the call cleanly', async () => {
  const site = await protectedSite('Basic');
  const run = await h.launch({ staged: handOver(site.url) });
  const main = await run.window();
  await dialogOf(run, main);
  execFileSync(require('node:path').join(h.BUILD, 'wm-close'), [main], { env: { ...process.env, DISPLAY: h.display() } });
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
  assert.deepEqual(site.logins, []);
});
