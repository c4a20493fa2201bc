'use strict';
// Closing the shell from the page: which contexts may do it, which near-miss
// commands must not, and the demo page's own button.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const LOG_RULES = 'qt.webenginecontext.info=false;vantrel.bridge.debug=true';

// First thing in <head>: the bridge as the document's own scripts find it.
const PROBE = `<script>
window.__probe = {
  ty: typeof window.TY, api: typeof window._TessalyApi_,
  own: window._TessalyApi_ ? Object.getOwnPropertyNames(_TessalyApi_).sort() : null,
};
</script>`;

function doc(body) {
  return `<!doctype html><html><head>${PROBE}<title>doc</title></head><body>${body}</body></html>`;
}

async function assertClosedOnce(run) {
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout);
  assert.equal(r.timedOut, false, r.stdout);
}

function close(target) {
  // The answer may never come: the context goes away with the shell.
  target.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
}

const CONTEXTS = [
  { name: 'the main frame', frame: (page) => page.mainFrame() },
  { name: 'a file iframe', frame: (page, staged) => page.frames().find((f) => f.url() === 'file://' + staged.pageDir + '/frame.html') },
  { name: 'a cross-origin http iframe', frame: (page, staged, server) => page.frames().find((f) => f.url() === server.url + '/frame.html') },
];

for (const c of CONTEXTS) {
  test(`TY.exec("VizadOD", "close") from ${c.name} closes the shell`, async () => {
    const server = await h.httpServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(doc('remote'));
    });
    const staged = h.stageShell({
      page: doc(`<iframe src="frame.html"></iframe><iframe src="${server.url}/frame.html"></iframe>`),
      files: { 'frame.html': doc('local') },
    });
    const run = await h.launch({ staged });
    const page = await run.page();
    const frame = await h.waitFor(() => c.frame(page, staged, server), { timeoutMs: 20000, what: c.name });
    await frame.waitForFunction(() => document.readyState === 'complete' && typeof TY === 'object');
    close(frame);
    await assertClosedOnce(run);
  });
}

// Arguments as they reach _TessalyApi_.exec, so that the count is exact.
const NOT_CLOSING = [
  { args: ['VizadOD', 'Close'], status: 200 },
  { args: ['VizadOD', 'close '], status: 200 },
  { args: ['vizadod', 'close'], status: 200 },
  { args: ['close', 'VizadOD'], status: 200 },
  { args: ['VizadOD'], status: 200 },
  { args: ['VizadOD', 'close\u0000'], status: 200 },
  { args: ['VizadOD', 'close', '', '{}', 'x'], status: 422 },
];

test('near-miss commands leave the shell running, and a real close still works afterwards', async () => {
  const run = await h.launch({ env: { QT_LOGGING_RULES: LOG_RULES } });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const start = page.url();
  for (const c of NOT_CLOSING) {
    const answer = await page.evaluate((args) => _TessalyApi_.exec(...args), c.args);
    assert.equal(answer[0], c.status, JSON.stringify(c.args));
  }
  await page.evaluate(() => _TessalyApi_.exec('sentinel'));
  await h.waitFor(() => run.stderr.includes('["sentinel"]'), { timeoutMs: 15000, what: 'all commands at the host' });
  // A close would have begun by now: the page first goes to about:blank.
  await h.sleep(2500);
  const pid = await run.shellPid();
  assert.doesNotThrow(() => process.kill(pid, 0), 'shell process alive');
  assert.equal(run.child.exitCode, null, run.stdout);
  assert.equal(page.url(), start);
  assert.deepEqual(await page.evaluate(() => TY.test()), [200, 'ok', '']);
  close(page);
  await assertClosedOnce(run);
});

test('a refused five-argument call with a long text does not close the shell', async () => {
    const run = await h.launch();
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    const answer = await page.evaluate(() => _TessalyApi_.exec('VizadOD', 'close', 'x'.repeat(20000), '{}', 'fifth'))
      .catch((e) => e.message);
    await h.sleep(2500);
    assert.equal(run.child.exitCode, null, run.stdout);
    assert.deepEqual(answer, [422, 'refused: more than four arguments', '']);
    close(page);
    await assertClosedOnce(run);
  });

test('the demo page\'s "Leave call" button closes the shell', async () => {
  const files = h.demoFiles();
  const run = await h.launch({ staged: h.stageShell({ page: files['video.html'], files }) });
  const page = await run.page();
  await page.waitForSelector('#leave-call', { timeout: 20000 });
  page.click('#leave-call').catch(() => {});
  await assertClosedOnce(run);
});

test('a popup from window.open has the bridge and can close the shell', async () => {
  const staged = h.stageShell({ page: doc('opener'), files: { 'popup.html': doc('popup') } });
  const run = await h.launch({ staged });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const browser = await run.browser();
  const popupUrl = 'file://' + staged.pageDir + '/popup.html';
  await page.evaluate((url) => { window.open(url); }, popupUrl);
  const target = await browser.waitForTarget((t) => t.url() === popupUrl, { timeout: 20000 });
  const popup = await target.page();
  await popup.waitForFunction(() => document.readyState === 'complete');
  assert.deepEqual(await popup.evaluate(() => window.__probe), { ty: 'object', api: 'object', own: ['exec', 'run'] });
  assert.deepEqual(await popup.evaluate(() => TY.exec('x', 'y').status), 200);
  close(popup);
  await assertClosedOnce(run);
});
