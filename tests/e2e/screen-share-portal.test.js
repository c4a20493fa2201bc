// Screen sharing on a Wayland desktop through the desktop's portal: the real
// shell (drawn through X11 here, with WAYLAND_DISPLAY set as under Xwayland)
// asks a stand-in portal (tests/tools/fake_screencast_portal.cpp) on a private
// session bus, which shares a PipeWire source of its own on a private PipeWire
// daemon with WirePlumber. The page draws its track into a canvas.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });
const { pipeWire, portal, start, share, expectCleanClose } = require('./screen-share-fixture');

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

// A frame of another origin. "Share" asks twice on one click, through the
// bridge's getDisplayMedia; "Direct" runs the bridge's path by hand, around
// that wrapper: the prompt that hands out a ticket, then the frames' socket.
const FRAME = `<!doctype html><meta charset="utf-8">
<button id="go" style="position:fixed;left:0;top:0;width:140px;height:90px">Share</button>
<button id="direct" style="position:fixed;left:150px;top:0;width:70px;height:90px">Direct</button>
<button id="keep" style="position:fixed;left:225px;top:0;width:70px;height:90px">Keep</button>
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
  const ticket = () => {
    const url = 'vantrel:screen?';
    return JSON.parse(prompt('\\u0001' + url.length, url));
  };
  const open = (answer) => {
    if (answer[0] !== 200) { window.results.push('no ticket ' + answer[0]); return; }
    const socket = new WebSocket(answer[2]);
    socket.onmessage = () => { window.results.push('frames'); socket.onclose = null; socket.close(); };
    socket.onclose = (e) => { window.results.push('closed ' + e.code); };
  };
  window.direct = () => open(ticket());
  document.getElementById('direct').onclick = window.direct;
  // A ticket kept for later, when the user's action is long gone.
  document.getElementById('keep').onclick = () => { window.kept = ticket(); };
  window.late = () => open(window.kept);
</script>`;

test('only a frame the engine would let capture, right after the user acted there, opens the picker', async () => {
  // Two origins: frames of one origin may use each other's rights.
  const serve = () => h.httpServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(FRAME);
  });
  const [one, two] = [await serve(), await serve()];
  const bus = await h.sessionBus();
  const source = await portal(await pipeWire(bus), ['--size', '320x240']);
  const page0 = `<!doctype html><meta charset="utf-8"><title>frames</title>
<iframe id="allowed" allow="display-capture" src="${one.url}/frame.html?allowed"
  style="position:fixed;left:0;top:0;width:300px;height:100px;border:0"></iframe>
<iframe id="plain" src="${two.url}/frame.html?plain"
  style="position:fixed;left:320px;top:0;width:300px;height:100px;border:0"></iframe>
<button id="go" style="position:fixed;left:0;top:120px;width:140px;height:90px">Share</button>
<script>
  window.results = [];
  document.getElementById('go').onclick = () => navigator.mediaDevices.getDisplayMedia({ video: true })
    .then((s) => { window.track = s.getVideoTracks()[0]; window.results.push('shared'); },
      (e) => { window.results.push(e.name); });
</script>`;
  const run = await h.launch({
    staged: h.stageShell({ page: page0 }),
    env: { WAYLAND_DISPLAY: 'vantrel-e2e-no-compositor', QT_QPA_PLATFORM: 'xcb', DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  const page = await run.page();
  const frameOf = async (which) => which === 'main' ? page : h.waitFor(
    () => page.frames().find((f) => f.url().endsWith('?' + which)), { timeoutMs: 20000, what: `the ${which} frame` });
  const starts = () => source.calls.filter((x) => x.call === 'Start').length;
  // `click`: where the user clicks; `run`: what the frame's script does by itself.
  const cases = [
    { rule: 'the main page', frame: 'main', click: ['main', '#go'], want: ['shared'], picker: 1 },
    { rule: 'a frame allowed by its embedder, once per click', frame: 'allowed', click: ['allowed', '#go'],
      want: ['shared', 'NotAllowedError'], picker: 1 },
    { rule: 'a frame not allowed', frame: 'plain', click: ['plain', '#go'],
      want: ['NotAllowedError', 'NotAllowedError'], picker: 0 },
    { rule: 'a frame not allowed, around the wrapper', frame: 'plain', click: ['plain', '#direct'],
      want: ['closed 4403'], picker: 0 },
    { rule: 'a frame allowed, around the wrapper', frame: 'allowed', click: ['allowed', '#direct'],
      want: ['frames'], picker: 1 },
    { rule: 'no user action, around the wrapper', frame: 'allowed', run: 'direct', want: ['no ticket 403'], picker: 0 },
    { rule: 'a ticket used after the action has lapsed', frame: 'allowed', click: ['allowed', '#keep'], wait: 5500,
      run: 'late', want: ['closed 1008'], picker: 0 },
  ];
  for (const c of cases) {
    const frame = await frameOf(c.frame);
    await frame.waitForFunction(() => typeof window._TessalyApi_ === 'object' && Array.isArray(window.results),
      { timeout: 20000 });
    await frame.evaluate(() => { window.results = []; });
    const before = starts();
    if (c.click) await h.userClick(run, await frameOf(c.click[0]), c.click[1]);
    if (c.wait) await h.sleep(c.wait);
    if (c.run) await frame.evaluate((name) => window[name](), c.run);
    await frame.waitForFunction((n) => window.results.filter(Boolean).length === n, { timeout: 15000 }, c.want.length);
    assert.deepEqual(await frame.evaluate(() => window.results.slice()), c.want, c.rule);
    assert.equal(starts() - before, c.picker, c.rule + JSON.stringify(source.calls));
    await frame.evaluate(() => { if (window.track) window.track.stop(); window.track = null; });
  }
  await expectCleanClose(run);
});
