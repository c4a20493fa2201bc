// Screen sharing at 1920x1080 through a stand-in portal (as in
// tests/e2e/screen-share-portal.test.js): frames a second the page shows, the
// CPU the whole shell tree takes meanwhile (% of one core), and the delay from
// a change at the source to the page's frame (median of 15).
//   VANTREL_E2E_PORT=10100 node bench/screen-share.js [seconds]
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('../tests/e2e/harness');
const assert = require('node:assert/strict');

const PAGE = `<!doctype html><meta charset="utf-8"><title>share</title>
<button id="share" style="position:fixed;left:0;top:0;width:300px;height:120px">Share</button>
<video id="v" muted autoplay style="position:fixed;left:0;top:130px;width:320px;height:180px"></video>
<canvas id="c" width="16" height="16" style="display:none"></canvas>
<script>
  window.result = null;
  window.frames = 0;
  window.ended = false;
  document.getElementById('share').onclick = () => {
    navigator.mediaDevices.getDisplayMedia({ video: true }).then((stream) => {
      const v = document.getElementById('v');
      window.track = stream.getVideoTracks()[0];
      window.track.addEventListener('ended', () => { window.ended = true; });
      v.srcObject = stream;
      v.play();
      const tick = () => { window.frames++; v.requestVideoFrameCallback(tick); };
      v.requestVideoFrameCallback(tick);
      window.result = 'shared';
    }, (e) => { window.result = e.name; });
  };
  // A pixel in each half of the frame shown now, as R, G, B.
  window.pixels = () => {
    const v = document.getElementById('v');
    const c = document.getElementById('c');
    c.width = v.videoWidth;
    c.height = v.videoHeight;
    const g = c.getContext('2d', { willReadFrequently: true });
    g.drawImage(v, 0, 0);
    const at = (x) => Array.from(g.getImageData(x, c.height >> 1, 1, 1).data.slice(0, 3));
    return { width: c.width, height: c.height, left: at(10), right: at(c.width - 10) };
  };
</script>`;

// A private PipeWire daemon and its session manager, on `bus`.
async function pipeWire(bus) {
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-pw-'));
  fs.chmodSync(runtime, 0o700);
  const env = {
    ...process.env, XDG_RUNTIME_DIR: runtime, DBUS_SESSION_BUS_ADDRESS: bus.address, PIPEWIRE_LOG_LEVEL: '0',
    XDG_CONFIG_HOME: path.join(runtime, 'config'), XDG_STATE_HOME: path.join(runtime, 'state'), DISPLAY: '',
  };
  delete env.PIPEWIRE_REMOTE;
  const daemons = [];
  const start = (cmd) => {
    const child = spawn(cmd, [], { env, stdio: 'ignore' });
    daemons.push(child);
    return child;
  };
  h.addCleanup(() => {
    for (const d of daemons.reverse()) if (d.exitCode === null) d.kill('SIGTERM');
    fs.rmSync(runtime, { recursive: true, force: true });
  });
  start('pipewire');
  await h.waitFor(() => fs.existsSync(path.join(runtime, 'pipewire-0')), { what: 'the PipeWire socket' });
  start('wireplumber');
  return env;
}

// The stand-in portal: `calls` is what the shell asked, `send()` drives it.
async function portal(env, args = []) {
  const child = spawn(path.join(h.BUILD, 'fake-screencast-portal'), args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  h.addCleanup(() => { if (child.exitCode === null) child.kill('SIGTERM'); });
  const p = { calls: [], stderr: '', send(line) { child.stdin.write(line + '\n'); } };
  p.saw = (name) => p.calls.some((c) => c.call === name);
  let text = '';
  let ready;
  const isReady = new Promise((r) => { ready = r; });
  child.stdout.on('data', (d) => {
    text += d.toString();
    let end;
    while ((end = text.indexOf('\n')) >= 0) {
      const line = JSON.parse(text.slice(0, end));
      text = text.slice(end + 1);
      if (line.ready) ready(); else p.calls.push(line);
    }
  });
  child.stderr.on('data', (d) => { p.stderr += d.toString(); });
  await Promise.race([isReady, h.sleep(10000).then(() => { throw new Error('no portal: ' + p.stderr); })]);
  return p;
}

async function start(bus) {
  const run = await h.launch({
    staged: h.stageShell({ page: PAGE }),
    env: { WAYLAND_DISPLAY: 'vantrel-e2e-no-compositor', QT_QPA_PLATFORM: 'xcb', DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  const page = await run.page();
  await page.waitForFunction(() => typeof window.pixels === 'function', { timeout: 20000 });
  return { run, page };
}

async function share(run, page) {
  await h.userClick(run, page, '#share');
  await page.waitForFunction(() => window.result !== null, { timeout: 15000 });
  return page.evaluate(() => window.result);
}

async function expectCleanClose(run) {
  run.child.kill('SIGTERM');
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
}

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
