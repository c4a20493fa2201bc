// The page, the private PipeWire daemon, the stand-in portal and the shell's
// start and close that the portal sharing tests and the sharing benchmark use.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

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

// A private PipeWire daemon and its session manager, on `bus`. With `session`
// (tests/e2e/wayland.js) they run inside that desktop session, as its account,
// in its runtime folder, as a desktop has them.
async function pipeWire(bus, { session = null } = {}) {
  const runtime = session ? session.account.runtime : fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-pw-'));
  if (!session) fs.chmodSync(runtime, 0o700);
  const own = {
    XDG_RUNTIME_DIR: runtime, DBUS_SESSION_BUS_ADDRESS: bus.address, PIPEWIRE_LOG_LEVEL: '0',
    XDG_CONFIG_HOME: path.join(runtime, 'config'), XDG_STATE_HOME: path.join(runtime, 'state'), DISPLAY: '',
  };
  const env = session ? own : { ...process.env, ...own };
  delete env.PIPEWIRE_REMOTE;
  const daemons = [];
  const start = (cmd) => {
    const child = spawnIn(session, cmd, [], env, 'ignore');
    daemons.push(child);
    return child;
  };
  h.addCleanup(() => {
    for (const d of daemons.reverse()) if (d.exitCode === null) d.kill('SIGTERM');
    if (!session) fs.rmSync(runtime, { recursive: true, force: true });
  });
  start('pipewire');
  await h.waitFor(() => fs.existsSync(path.join(runtime, 'pipewire-0')), { what: 'the PipeWire socket' });
  start('wireplumber');
  return env;
}

// `cmd` here, or in `session` as its account (with `env` on top of the
// session's own).
function spawnIn(session, cmd, args, env, stdio) {
  if (!session) return spawn(cmd, args, { env, stdio });
  const [c, a] = session.command(cmd, args, env);
  return spawn(c, a, { stdio });
}

// The stand-in portal: `calls` is what the shell asked, `send()` drives it.
// With `session`, inside it, as pipeWire() there.
async function portal(env, args = [], { session = null } = {}) {
  const program = path.join(h.BUILD, 'fake-screencast-portal');
  const child = spawnIn(session, session ? h.stageForAnyone(program) : program, args, env, ['pipe', 'pipe', 'pipe']);
  h.addCleanup(() => { if (child.exitCode === null) child.kill('SIGTERM'); });
  const p = { calls: [], stderr: '', send(line) { child.stdin.write(line + '\n'); } };
  p.saw = (name) => p.calls.some((c) => c.call === name);
  let ready;
  const isReady = new Promise((r) => { ready = r; });
  h.readJsonLines(child.stdout, (line) => { if (line.ready) ready(); else p.calls.push(line); });
  child.stderr.on('data', (d) => { p.stderr += d.toString(); });
  await Promise.race([isReady, h.sleep(10000).then(() => { throw new Error('no portal: ' + p.stderr); })]);
  return p;
}

// `timeout`: seconds the launcher gives the shell before it closes it.
// DevTools' network domain, which puppeteer turns on, copies every message on
// the page's sockets into the protocol as base64, several MB a frame: it stays
// off unless `devtoolsNetwork`, so that the frames' rate is the sharing's own.
async function start(bus, { timeout = 60, devtoolsNetwork = false } = {}) {
  const run = await h.launch({
    staged: h.stageShell({ page: PAGE }), timeout,
    env: { WAYLAND_DISPLAY: 'vantrel-e2e-no-compositor', QT_QPA_PLATFORM: 'xcb', DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  const page = await run.page();
  if (!devtoolsNetwork) await page._client().send('Network.disable');
  await page.waitForFunction(() => typeof window.pixels === 'function', { timeout: 20000 });
  return { run, page };
}

async function share(run, page) {
  await h.userClick(run, page, '#share');
  await page.waitForFunction(() => window.result !== null, { timeout: 15000 });
  return page.evaluate(() => window.result);
}

module.exports = { PAGE, pipeWire, portal, start, share, expectCleanClose: h.expectCleanClose };
