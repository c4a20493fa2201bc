// Screen sharing through a stand-in portal (as in
// tests/e2e/screen-share-portal.test.js): frames a second the page shows, the
// CPU the whole shell tree takes meanwhile (% of one core) and what sharing
// adds to the same page idle, and the delay from a change at the source to
// the page's frame (median of 15).
//   VANTREL_E2E_PORT=10100 node bench/screen-share.js [seconds] [--size WxH] [--fps N] [--devtools-network]
// --fps is the source's rate (30 by default; 60 shows how much room there is
// above 30). DevTools' network domain, which puppeteer turns on, copies every
// message on the page's sockets into the DevTools protocol as base64 (about
// 4 MB a frame at 1920x1080, more work than the sharing itself): the fixture
// turns it off unless --devtools-network asks to measure with it.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const h = require('../tests/e2e/harness');
const assert = require('node:assert/strict');

const { pipeWire, portal, start, share } = require('../tests/e2e/screen-share-fixture');

// CPU seconds of a process and all its descendants, from /proc (ps counts
// whole seconds only): in all, in the engine's renderers, and in the thread
// that takes the screen's frames and converts them (PipeWire's, named
// "vantrel-screen").
const TICK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
function statTimes(file) {
  // After the command's closing parenthesis: state, ppid, ..., utime (14th), stime (15th).
  const stat = fs.readFileSync(file, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), ppid: Number(fields[1]),
    cpu: (Number(fields[11]) + Number(fields[12])) / TICK };
}
function treeCpu(root) {
  const kids = new Map();
  const times = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(name)) continue;
    let t;
    try { t = statTimes(`/proc/${name}/stat`); } catch { continue; }
    times.set(Number(name), t.cpu);
    if (!kids.has(t.ppid)) kids.set(t.ppid, []);
    kids.get(t.ppid).push(Number(name));
  }
  const out = { total: 0, renderers: 0, frameThread: 0, mainThreads: 0 };
  const walk = (p) => {
    out.total += times.get(p) || 0;
    try {
      const cmdline = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8');
      if (cmdline.includes('--type=renderer')) out.renderers += times.get(p) || 0;
      else if (!cmdline.includes('--type=')) {
        for (const tid of fs.readdirSync(`/proc/${p}/task`)) {
          try {
            const t = statTimes(`/proc/${p}/task/${tid}/stat`);
            if (t.comm === 'vantrel-screen') out.frameThread += t.cpu;
            if (tid === String(p)) out.mainThreads += t.cpu;
          } catch { /* gone */ }
        }
      }
    } catch { /* gone */ }
    for (const k of kids.get(p) || []) walk(k);
  };
  walk(root);
  return out;
}

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

// Percent of one core the tree under `root` takes over `seconds`, in all and by part.
async function cpuOver(root, seconds) {
  const cpu0 = treeCpu(root);
  const t0 = Date.now();
  await h.sleep(seconds * 1000);
  const cpu1 = treeCpu(root);
  const elapsed = (Date.now() - t0) / 1000;
  const out = {};
  for (const k of Object.keys(cpu0)) out[k] = 100 * (cpu1[k] - cpu0[k]) / elapsed;
  return out;
}

let run = null;
(async () => {
  const seconds = Number(process.argv[2] && !process.argv[2].startsWith('--') ? process.argv[2] : 30);
  const size = option('--size', '1920x1080');
  const fps = option('--fps', '30');
  const devtoolsNetwork = process.argv.includes('--devtools-network');
  const bus = await h.sessionBus();
  const env = await pipeWire(bus);
  const source = await portal(env, ['--size', size, '--fps', fps]);
  let page;
  ({ run, page } = await start(bus, { timeout: 2 * seconds + 90, devtoolsNetwork }));
  await h.sleep(2000);
  const idleCpu = await cpuOver(run.child.pid, Math.min(10, seconds));
  assert.equal(await share(run, page), 'shared');
  await page.waitForFunction(() => window.frames > 5, { timeout: 15000 });
  await h.sleep(2000);
  const frames0 = await page.evaluate(() => window.frames);
  const t0 = Date.now();
  const sharingCpu = await cpuOver(run.child.pid, seconds);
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
    size, sourceFps: Number(fps), devtoolsNetwork, seconds: elapsed, fps: +((frames1 - frames0) / elapsed).toFixed(1),
    cpuPercentOfOneCore: +sharingCpu.total.toFixed(1), idleCpuPercentOfOneCore: +idleCpu.total.toFixed(1),
    addedCpuPercentOfOneCore: +(sharingCpu.total - idleCpu.total).toFixed(1),
    renderersCpuPercentOfOneCore: +sharingCpu.renderers.toFixed(1),
    frameThreadCpuPercentOfOneCore: +sharingCpu.frameThread.toFixed(1),
    // Qt's and the browser's UI thread (and the guardian's, which sleeps)
    mainThreadCpuPercentOfOneCore: +sharingCpu.mainThreads.toFixed(1),
    medianChangeToFrameMs: delays[7], delaysMs: delays,
  }));
  run.child.kill('SIGTERM');
  await run.result();
  await h.cleanupAll();
  // The display it started would keep this process alive.
  h.stopDisplay();
})().catch(async (e) => {
  console.error(e);
  // What the shell said, when it is the shell that went.
  if (run) {
    run.child.kill('SIGTERM');
    const r = await Promise.race([run.result(), h.sleep(10000).then(() => null)]);
    if (r) console.error(r.stdout + r.stderr);
  }
  await h.cleanupAll();
  h.stopDisplay();
  process.exit(1);
});
