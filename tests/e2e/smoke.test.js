'use strict';
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

test('the start page opens with the ids and TY.exec("VizadOD", "close") closes the shell', async () => {
  const user = h.uniqueId();
  const run = await h.launch({ room: '42', user });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const url = new URL(page.url());
  assert.equal(url.pathname, run.staged.pageDir + '/video.html');
  assert.equal(url.search, `?convId=42&userId=${user}&appId=${h.APP_ID}`);
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout);
});

test('an engine that cannot start ends the shell at once: no window, no event', async () => {
  const user = h.uniqueId();
  // Nothing else runs on this display meanwhile: any window shown is the shell's.
  const maps = await h.watchMaps();
  const run = await h.launch({ user, env: { QTWEBENGINEPROCESS_PATH: '/nonexistent/QtWebEngineProcess' } });
  const r = await run.result(20000);
  const shown = await maps.stop();
  assert.equal(r.exitStatus, 1, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 0, r.stdout);
  assert.match(r.stderr, /the browser engine could not start/);
  assert.deepEqual(shown, [], 'windows shown before the shell ended');
});
