// Screen sharing at 1920x1080 through a stand-in portal (as in
// tests/e2e/screen-share-portal.test.js): frames a second the page shows, the
// CPU the whole shell tree takes meanwhile (% of one core), and the delay from
// a change at the source to the page's frame (median of 15).
//   VANTREL_E2E_PORT=10100 node bench/screen-share.js [seconds]
'use strict';
const { execFileSync } = require('node:child_process');
const h = require('../tests/e2e/harness');
const assert = require('node:assert/strict');

const { pipeWire, portal, start, share, expectCleanClose } = require('../tests/e2e/screen-share-fixture');

// The frames travel as I420: a colour comes back within a few steps.

// CPU seconds of a process and all its descendants.
function treeCpu(root) {
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,cputimes='], { encoding: 'utf8' })
    .split('\n').filter(Boolean).map((l) => l.trim().split(/\s+/).map(Number));
  const kids = new Map();
  for (const [p, pp] of rows) { if (!kids.has(pp)) kids.set(pp, []); kids.get(pp).push(p); }
  const times = new Map(rows.map(([p, , t]) => [p, t]));
  let total = 0;
  const walk = (p) => { total += times.get(p) || 0; for (const k of kids.get(p) || []) walk(k); };
  walk(root);
  return total;
}

(async () => {
  const seconds = Number(process.argv[2] || 30);
  const bus = await h.sessionBus();
  const env = await pipeWire(bus);
  const source = await portal(env, ['--size', '1920x1080', '--fps', '30']);
  const { run, page } = await start(bus);
  assert.equal(await share(run, page), 'shared');
  await page.waitForFunction(() => window.frames > 5, { timeout: 15000 });
  await h.sleep(2000);
  const cpu0 = treeCpu(run.child.pid);
  const frames0 = await page.evaluate(() => window.frames);
  const t0 = Date.now();
  await h.sleep(seconds * 1000);
  const cpu1 = treeCpu(run.child.pid);
  const frames1 = await page.evaluate(() => window.frames);
  const elapsed = (Date.now() - t0) / 1000;
  const delays = [];
  const colours = [['00ff00', [0, 255, 0]], ['ff0000', [255, 0, 0]]];
  for (let i = 0; i < 15; ++i) {
    const [hex, rgb] = colours[i % 2];
    const asked = Date.now();
    source.send(`colour ${hex} ${hex}`);
    await page.waitForFunction((want) => {
      const p = window.pixels();
      return p.left.every((v, k) => Math.abs(v - want[k]) <= 16);
    }, { timeout: 10000, polling: 'raf' }, rgb);
    delays.push(Date.now() - asked);
    await h.sleep(200);
  }
  delays.sort((a, b) => a - b);
  console.log(JSON.stringify({
    seconds: elapsed, fps: +((frames1 - frames0) / elapsed).toFixed(1),
    cpuPercentOfOneCore: +(100 * (cpu1 - cpu0) / elapsed).toFixed(1),
    medianChangeToFrameMs: delays[7], delaysMs: delays,
  }));
  run.child.kill('SIGTERM');
  await run.result();
  await h.cleanupAll();
})().catch(async (e) => { console.error(e); await h.cleanupAll(); process.exit(1); });
