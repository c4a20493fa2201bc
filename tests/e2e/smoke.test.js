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
