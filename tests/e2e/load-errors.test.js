'use strict';
// When the main frame cannot load, the user sees the shell's own error page at
// the failed address; loads that were merely cancelled or answered by a
// server leave no error page behind.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const ERROR_TEXT = /^Failed to load URL (.*) with error (.+) \((-?\d+)\)\.$/s;

async function closedPort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

// The error page as the user sees it, once the shell has put it up.
async function errorPage(run) {
  return h.waitFor(async () => {
    const page = await run.page();
    const shown = await page.evaluate(() => {
      const h2 = document.querySelector('body > h2');
      if (!h2) return null;
      return {
        text: h2.textContent, html: h2.innerHTML, children: h2.children.length,
        bodyChildren: document.body.children.length, bgcolor: document.body.getAttribute('bgcolor'),
      };
    });
    return shown && { ...shown, url: page.url() };
  }, { timeoutMs: 20000, what: 'the error page' });
}

test('a missing start page shows the error page at the start address (-6)', async () => {
  const user = h.uniqueId();
  const run = await h.launch({ staged: h.stageShell({ page: null }), room: '42', user });
  const startUrl = `file://${run.staged.pageDir}/video.html?convId=42&userId=${user}&appId=${h.APP_ID}`;
  const shown = await errorPage(run);
  assert.equal(shown.url, startUrl);
  const [, url, , code] = ERROR_TEXT.exec(shown.text) || [];
  assert.equal(url, startUrl, shown.text);
  assert.equal(code, '-6', shown.text);
  // The query's '&' stand as text, not as the start of entities.
  assert.ok(shown.html.includes(startUrl.replaceAll('&', '&amp;')), shown.html);
  assert.equal(shown.bgcolor, 'white');
  await run.kill();
});

test('a refused connection shows the error page (-102), markup in the address stays text', async () => {
  const port = await closedPort();
  const run = await h.launch();
  const target = `http://127.0.0.1:${port}/<b>call</b>?who="me"&room=1&x=<i>#<u>frag</u>`;
  const page = await run.page();
  await page.evaluate((u) => { setTimeout(() => { location.href = u; }, 0); }, target);
  const shown = await errorPage(run);
  assert.ok(shown.url.startsWith(`http://127.0.0.1:${port}/`), shown.url);
  const [, url, , code] = ERROR_TEXT.exec(shown.text) || [];
  assert.equal(url, shown.url, shown.text);
  assert.equal(code, '-102', shown.text);
  assert.equal(shown.children, 0, 'no element came from the address: ' + shown.html);
  assert.equal(shown.bodyChildren, 1, shown.html);
  assert.ok(shown.html.includes(shown.url.replaceAll('&', '&amp;')), shown.html);
  await run.kill();
});

test('the error page shows the failed address percent-encoded, as the engine has it', async () => {
  const run = await h.launch();
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  await page.evaluate(() => { setTimeout(() => { location.href = 'my calls \u00e9.html?q=a b#f \u00e9'; }, 0); });
  const shown = await errorPage(run);
  const [, url, , code] = ERROR_TEXT.exec(shown.text) || [];
  assert.equal(code, '-6', shown.text);
  assert.equal(url, shown.url, shown.text);
  assert.ok(url.endsWith('/my%20calls%20%C3%A9.html?q=a%20b#f%20%C3%A9'), url);
  await run.kill();
});

// A server whose /hang never answers; /hang-seen answers once a /hang request
// has arrived, so the page can act while its load is surely under way.
async function slowServer() {
  const hung = [];
  let seen;
  const hangSeen = new Promise((r) => { seen = r; });
  const srv = await h.httpServer(async (req, res) => {
    const html = (title, body) => `<!doctype html><title>${title}</title><body>${body}</body>`;
    if (req.url === '/hang') { hung.push(res); seen(); return; }
    if (req.url === '/hang-seen') {
      await hangSeen;
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('seen');
      return;
    }
    if (req.url === '/fine') { res.writeHead(200, { 'content-type': 'text/html' }); res.end(html('fine', 'fine page')); return; }
    if (req.url === '/missing') { res.writeHead(404, { 'content-type': 'text/html' }); res.end(html('gone', 'no such call')); return; }
    res.writeHead(204);
    res.end();
  });
  srv.release = () => { for (const res of hung) res.destroy(); };
  return srv;
}

// Each case runs in the start page; the settled caption says it has played out.
const START_PAGE = `<!doctype html><title>start</title><body>start page<script>
  // Starts a load that never finishes, then acts once the server has it.
  function whileHanging(base, then) {
    location.href = base + '/hang';
    fetch(base + '/hang-seen', { mode: 'no-cors' }).then(then);
  }
  window.cases = {
    stop: (base) => whileHanging(base, () => { window.stop(); document.title = 'stopped'; }),
    replace: (base) => whileHanging(base, () => { location.href = base + '/fine'; }),
    missing: (base) => { location.href = base + '/missing'; },
    frame: (base, port) => {
      const frame = document.createElement('iframe');
      frame.onload = () => { document.title = 'frame done'; };
      frame.src = 'http://127.0.0.1:' + port + '/';
      document.body.append(frame);
    },
  };
</script></body>`;

const quiet = [
  ['window.stop() during a load that never finishes', 'stop', 'stopped', { path: '/video.html', text: 'start page' }],
  ['a new navigation replacing a load that never finishes', 'replace', 'fine', { path: '/fine', text: 'fine page' }],
  ['an HTTP 404 with a body of its own', 'missing', 'gone', { path: '/missing', text: 'no such call' }],
  ['a frame that fails to load inside the page', 'frame', 'frame done', { path: '/video.html', text: 'start page' }],
];
for (const [name, which, settledCaption, expected] of quiet) {
  test(`no error page for ${name}`, async () => {
    const srv = await slowServer();
    const port = await closedPort();
    const run = await h.launch({ staged: h.stageShell({ page: START_PAGE }) });
    try {
      const page = await run.page();
      await page.waitForFunction(() => document.readyState === 'complete');
      const win = await run.window();
      // Deferred, so that the evaluation returns before any navigation starts.
      await page.evaluate((c, base, p) => { setTimeout(() => window.cases[c](base, p), 0); }, which, srv.url, port);
      await h.waitFor(() => h.caption(win) === settledCaption, { timeoutMs: 20000, what: `caption "${settledCaption}"` });
      // An error page, if one were coming, would replace the document by now.
      await h.sleep(1500);
      const now = await (await run.page()).evaluate(() => ({
        path: '/' + location.pathname.split('/').pop(), text: document.body.firstChild.textContent,
        failed: document.body.textContent.includes('Failed to load URL'),
      }));
      assert.deepEqual(now, { ...expected, failed: false });
      assert.equal(h.caption(win), settledCaption);
    } finally {
      srv.release();
      await run.kill();
    }
  });
}
