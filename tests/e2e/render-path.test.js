'use strict';
// How the shell draws its window. Under Xvfb OpenGL is always Mesa's software
// rasteriser, so the shell must pick Qt Quick's software scene graph on its
// own, the engine must then composite without OpenGL, and the picture must
// still be the page's: its colours where they belong and the camera's video
// moving, and screen sharing still working. The standard Qt variables choose
// instead of the shell when set.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const SIZE = { width: 1050, height: 739 };
// Four blocks of known colour; the camera's own video, and the same camera
// sent over a loopback peer connection and shown as it arrives.
const BLOCKS = [
  { x: 0, y: 0, rgb: [255, 0, 0] },
  { x: 525, y: 0, rgb: [0, 200, 0] },
  { x: 0, y: 370, rgb: [0, 0, 255] },
  { x: 525, y: 370, rgb: [250, 250, 20] },
];
const VIDEOS = { local: { x: 40, y: 40 }, remote: { x: 565, y: 40 } };
const VIDEO = { width: 320, height: 240 };

function fixture() {
  const blocks = BLOCKS.map((b) => `<div style="position:absolute;left:${b.x}px;top:${b.y}px;width:525px;height:370px;background:rgb(${b.rgb})"></div>`).join('');
  const videos = Object.entries(VIDEOS).map(([id, v]) =>
    `<video id="${id}" autoplay muted playsinline style="position:absolute;left:${v.x}px;top:${v.y}px;width:${VIDEO.width}px;height:${VIDEO.height}px;object-fit:fill"></video>`).join('');
  return `<!doctype html><html><head><title>Render</title><style>html,body{margin:0;overflow:hidden;background:#000}</style></head>
<body>${blocks}${videos}<button id="share" onclick="share()" style="position:absolute;left:40px;top:600px">share</button><script>
window.result = (async () => {
  const stream = await navigator.mediaDevices.getUserMedia({ video: { width: 640, height: 480 }, audio: true });
  document.getElementById('local').srcObject = stream;
  const a = new RTCPeerConnection(), b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && / 127\\.0\\.0\\.1 /.test(e.candidate.candidate) && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && / 127\\.0\\.0\\.1 /.test(e.candidate.candidate) && a.addIceCandidate(e.candidate);
  b.ontrack = (e) => { document.getElementById('remote').srcObject = e.streams[0]; };
  for (const t of stream.getTracks()) a.addTrack(t, stream);
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  return {};
})().catch((e) => ({ error: String(e) }));
// Screen sharing needs a user's click, and the user's yes in the shell's dialog.
function share() {
  window.shared = navigator.mediaDevices.getDisplayMedia({ video: true }).then(async (stream) => {
    const video = document.getElementById('local');
    video.srcObject = stream;
    let frames = 0;
    await new Promise((resolve) => {
      const next = () => video.requestVideoFrameCallback(() => (++frames >= 3 ? resolve() : next()));
      next();
    });
    const { width, height } = stream.getVideoTracks()[0].getSettings();
    stream.getTracks().forEach((t) => t.stop());
    return { frames, width, height };
  }, (e) => e.name);
}
</script></body></html>`;
}

// The window's pixels as the X server has them: RGB, row by row.
function grab(win) {
  const raw = execFileSync('import', ['-silent', '-window', win, '-depth', '8', 'rgb:-'],
    { env: { ...process.env, DISPLAY: h.display() }, maxBuffer: 64 << 20 });
  assert.equal(raw.length, SIZE.width * SIZE.height * 3, 'window size');
  return (x, y) => [...raw.subarray((y * SIZE.width + x) * 3, (y * SIZE.width + x) * 3 + 3)];
}

function xdotool(...args) {
  execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() } });
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);

// Pixels of a video that differ between two grabs, and those that still show
// the block behind it (no frame drawn there).
function videoChange(before, after, v) {
  let changed = 0;
  let background = 0;
  for (let y = v.y + 4; y < v.y + VIDEO.height - 4; y += 4) {
    for (let x = v.x + 4; x < v.x + VIDEO.width - 4; x += 4) {
      if (!near(before(x, y), after(x, y))) changed++;
      if (near(after(x, y), BLOCKS[0].rgb) || near(after(x, y), BLOCKS[1].rgb)) background++;
    }
  }
  return { changed, background };
}

// Qt WebEngine's own account of its start-up: whether Chromium got OpenGL.
// Qt 6.4 words it "GL Type" and "Using Supported QSG Backend" at info level,
// Qt 6.8 "Chromium GL Backend" and "QSG RHI Backend Supported" at debug level.
const ENGINE_LOG_RULES = 'qt.webenginecontext.info=true;qt.webenginecontext.debug=true';
function engineReport(stderr) {
  const gl = /(?:GL Type|Chromium GL Backend): (\S+)/.exec(stderr);
  const quick = /(?:Using Supported QSG Backend|QSG RHI Backend Supported): (\S+)/.exec(stderr);
  return { gl: gl && gl[1], supportedQuickBackend: quick && quick[1] };
}

const CASES = [
  { name: 'chosen by the shell: OpenGL is llvmpipe, so the software scene graph', env: {},
    log: /vantrel\.render: rendering: software scene graph: OpenGL is a software rasteriser \(renderer "llvmpipe/,
    engine: { gl: 'disabled', supportedQuickBackend: 'no' } },
  { name: 'QT_QUICK_BACKEND=rhi keeps OpenGL although it is llvmpipe', env: { QT_QUICK_BACKEND: 'rhi' },
    log: /vantrel\.render: rendering: as the environment says: left to Qt: QT_QUICK_BACKEND=rhi/,
    engine: { gl: 'desktop', supportedQuickBackend: 'yes' } },
  { name: 'QSG_RHI_BACKEND=opengl keeps OpenGL', env: { QSG_RHI_BACKEND: 'opengl' },
    log: /left to Qt: QSG_RHI_BACKEND=opengl/, engine: { gl: 'desktop', supportedQuickBackend: 'yes' } },
  { name: 'QT_QUICK_BACKEND=software is Qt\'s own choice, not the shell\'s', env: { QT_QUICK_BACKEND: 'software' },
    log: /left to Qt: QT_QUICK_BACKEND=software/, engine: { gl: 'disabled', supportedQuickBackend: 'no' } },
];

for (const c of CASES) {
  test(`rendering path ${c.name}; the picture is the page's, the video moves, the screen can be shared`, async () => {
    const staged = h.stageShell({ page: fixture() });
    const run = await h.launch({
      staged,
      // Loopback only: 127.0.0.1 candidates, and no mDNS announcements elsewhere.
      engineArgs: ['--use-fake-device-for-media-stream', '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns'],
      env: { QT_LOGGING_RULES: `${ENGINE_LOG_RULES};vantrel.render.debug=true`, ...c.env },
    });
    const page = await run.page();
    const result = await page.evaluate(() => window.result);
    assert.equal(result.error, undefined, result.error);
    await page.waitForFunction(() => ['local', 'remote'].every((id) => {
      const v = document.getElementById(id);
      return v.videoWidth > 0 && v.currentTime > 0.5;
    }), { timeout: 30000 });
    const win = await run.window();
    const pid = await run.shellPid();
    const first = grab(win);
    await h.sleep(700);
    const second = grab(win);

    for (const b of BLOCKS) {
      const at = [b.x + 480, b.y + 330];
      assert.ok(near(second(...at), b.rgb), `block at ${at}: ${second(...at)} instead of ${b.rgb}`);
    }
    for (const [id, v] of Object.entries(VIDEOS)) {
      const { changed, background } = videoChange(first, second, v);
      assert.ok(changed > 50, `${id} video: only ${changed} pixels changed in 700 ms`);
      assert.ok(background < 20, `${id} video: ${background} pixels still show the block behind it`);
    }

    // Screen sharing, once the user says yes: the whole screen, frames arriving.
    await h.userClick(run, page, '#share');
    const dialog = await h.waitFor(() => h.x11Windows(pid).filter((id) => id !== win)[0], { what: 'the sharing dialog' });
    xdotool('windowfocus', '--sync', dialog);
    xdotool('key', '--clearmodifiers', ...await run.shareScreenKeys());
    const shared = await page.evaluate(() => window.shared);
    assert.deepEqual(shared, { frames: 3, width: 1280, height: 1024 });

    page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
    const r = await run.result();
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.equal(r.signalledTimes, 1, r.stdout);
    assert.match(r.stderr, c.log);
    assert.equal((r.stderr.match(/vantrel\.render:/g) || []).length, 1, 'one line per start');
    assert.deepEqual(engineReport(r.stderr), c.engine, r.stderr);
  });
}

test('the rendering path is logged only when asked for', async () => {
  const run = await h.launch();
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout);
  assert.doesNotMatch(r.stderr, /vantrel\.render/);
});
