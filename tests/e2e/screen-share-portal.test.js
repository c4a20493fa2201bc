// Screen sharing on a Wayland desktop through the desktop's portal: the real
// shell (drawn through X11 here, with WAYLAND_DISPLAY set as under Xwayland)
// asks a stand-in portal (tests/tools/fake_screencast_portal.cpp) on a private
// session bus, which shares a PipeWire source of its own on a private PipeWire
// daemon with WirePlumber. The page draws its track into a canvas.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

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
const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 16);

test('the chosen source reaches the page as a live 1920x1080 track, pixel for pixel, and stopping ends the session', async (t) => {
  const bus = await h.sessionBus();
  const env = await pipeWire(bus);
  const source = await portal(env, ['--size', '1920x1080', '--fps', '30']);
  const { run, page } = await start(bus);
  assert.equal(await share(run, page), 'shared');
  assert.ok(source.saw('Start') && source.saw('OpenPipeWireRemote'), JSON.stringify(source.calls));

  // Both halves: a swapped channel order or a wrong row length shows.
  await page.waitForFunction(() => window.frames > 2, { timeout: 15000 });
  let shown = null;
  await h.waitFor(async () => {
    const p = shown = await page.evaluate(() => window.pixels());
    return p.width === 1920 && p.height === 1080 && near(p.left, [255, 0, 0]) && near(p.right, [0, 0, 255]);
  }, { timeoutMs: 10000, what: 'red and blue halves' }).catch((e) => { throw new Error(e.message + JSON.stringify(shown)); });

  // A change at the source, and how long it takes to show (reported, not checked).
  const changed = Date.now();
  source.send('colour 00ff00 ffff00');
  await h.waitFor(async () => {
    const p = await page.evaluate(() => window.pixels());
    return near(p.left, [0, 255, 0]) && near(p.right, [255, 255, 0]);
  }, { timeoutMs: 10000, intervalMs: 5, what: 'the new colours' });
  t.diagnostic(`change to page: ${Date.now() - changed} ms`);

  const before = await page.evaluate(() => window.frames);
  await h.sleep(3000);
  const fps = ((await page.evaluate(() => window.frames)) - before) / 3;
  t.diagnostic(`frames per second at 1920x1080: ${fps}`);
  // A live picture, not a still one; the rate itself is measured, not asserted.
  assert.ok(fps >= 5, `only ${fps} frames a second`);

  // Stopped by the page: the desktop's session goes with it.
  await page.evaluate(() => window.track.stop());
  await h.waitFor(() => source.saw('Session.Close'), { what: 'Session.Close' });
  assert.equal(await page.evaluate(() => window.track.readyState), 'ended');
  await expectCleanClose(run);
});

test('the desktop ending the session ends the track, and closing the call ends a share', async () => {
  const bus = await h.sessionBus();
  const env = await pipeWire(bus);
  const source = await portal(env, ['--size', '640x360']);
  const { run, page } = await start(bus);
  assert.equal(await share(run, page), 'shared');
  await page.waitForFunction(() => window.frames > 0, { timeout: 15000 });
  source.send('close');
  await page.waitForFunction(() => window.ended && window.track.readyState === 'ended', { timeout: 10000 });

  // A second share, still running as the call closes.
  await page.evaluate(() => { window.result = null; window.frames = 0; });
  assert.equal(await share(run, page), 'shared');
  await page.waitForFunction(() => window.frames > 0, { timeout: 15000 });
  await expectCleanClose(run);
  await h.waitFor(() => source.calls.filter((c) => c.call === 'Session.Close').length >= 1,
    { what: 'Session.Close after the call closed' });
});

test('without a portal, or when the user cancels the picker, the page gets NotAllowedError and no track', async () => {
  const cases = [
    { name: 'no portal', args: null },
    { name: 'the user cancels', args: ['--deny'] },
  ];
  for (const c of cases) {
    const bus = await h.sessionBus();
    if (c.args) await portal(await pipeWire(bus), c.args);
    const { run, page } = await start(bus);
    assert.equal(await share(run, page), 'NotAllowedError', c.name);
    await expectCleanClose(run);
  }
});

// Frames of another origin, each with a button that asks twice on one click.
const FRAME = `<!doctype html><meta charset="utf-8">
<button id="go" style="position:fixed;left:0;top:0;width:200px;height:100px">Share</button>
<script>
  window.results = [];
  document.getElementById('go').onclick = () => {
    if (location.search === '?plain') {
      // A page that claims the policy allows it changes nothing.
      try { Object.getPrototypeOf(document.featurePolicy).allowsFeature = () => true; } catch (e) {}
      try { Object.defineProperty(document, 'featurePolicy', { value: { allowsFeature: () => true } }); } catch (e) {}
    }
    for (let i = 0; i < 2; ++i) {
      navigator.mediaDevices.getDisplayMedia({ video: true }).then((s) => {
        window.track = s.getVideoTracks()[0];
        window.results[i] = 'shared';
      }, (e) => { window.results[i] = e.name; });
    }
  };
</script>`;

test('one click opens the picker once, and a frame its embedder did not allow to capture is refused', async () => {
  const server = await h.httpServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(FRAME);
  });
  const bus = await h.sessionBus();
  const source = await portal(await pipeWire(bus), ['--size', '320x240']);
  const page0 = `<!doctype html><meta charset="utf-8"><title>frames</title>
<iframe id="allowed" allow="display-capture" src="${server.url}/frame.html?allowed"
  style="position:fixed;left:0;top:0;width:300px;height:200px;border:0"></iframe>
<iframe id="plain" src="${server.url}/frame.html?plain"
  style="position:fixed;left:320px;top:0;width:300px;height:200px;border:0"></iframe>`;
  const run = await h.launch({
    staged: h.stageShell({ page: page0 }),
    env: { WAYLAND_DISPLAY: 'vantrel-e2e-no-compositor', QT_QPA_PLATFORM: 'xcb', DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  const page = await run.page();
  const frameOf = async (which) => h.waitFor(() => page.frames().find((f) => f.url().endsWith('?' + which)),
    { timeoutMs: 20000, what: `the ${which} frame` });
  const results = (frame) => frame.evaluate(() => window.results.slice());
  const cases = [
    { frame: 'allowed', want: ['shared', 'NotAllowedError'], starts: 1 },
    { frame: 'plain', want: ['NotAllowedError', 'NotAllowedError'], starts: 1 },
  ];
  for (const c of cases) {
    const frame = await frameOf(c.frame);
    await frame.waitForFunction(() => typeof window._TessalyApi_ === 'object' && Array.isArray(window.results),
      { timeout: 20000 });
    await h.userClick(run, frame, '#go');
    await frame.waitForFunction(() => window.results.filter(Boolean).length === 2, { timeout: 15000 });
    assert.deepEqual(await results(frame), c.want, c.frame);
    assert.equal(source.calls.filter((x) => x.call === 'Start').length, c.starts, c.frame + JSON.stringify(source.calls));
  }
  await expectCleanClose(run);
});
