#!/usr/bin/env node
'use strict';
// Whether the fake camera, screen sharing (getDisplayMedia) and video sent
// over a peer connection still work on each rendering path, with engine
// switches under trial. The shell grants no screen capture, so this runs the
// bare Qt WebEngine program with --screen-capture; the shell's own paths are
// covered by tests/e2e/render-path.test.js.
//
//   node bench/media-paths.js [--port N] ["SWITCHES" ...]
//
// Each argument after the options is one set of engine switches tried on
// both paths (the default: none). Prints one line per path and set.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { PATHS } = require('./lib/contenders');

const PAGE = `<!doctype html><html><body style="margin:0;background:#08f"><style>video{width:240px;height:180px}</style>
<button id="go" style="width:200px;height:60px">go</button>
<video id="cam" autoplay muted></video><video id="screen" autoplay muted></video><video id="remoteCam" autoplay muted></video><video id="remoteScreen" autoplay muted></video>
<script>
const played = (v) => new Promise((r) => { const f = () => v.currentTime > 1 ? r([v.videoWidth, v.videoHeight]) : setTimeout(f, 100); f(); });
go.onclick = () => { window.result = (async () => {
  const cam = await navigator.mediaDevices.getUserMedia({ video: { width: 640, height: 480 }, audio: true });
  const screen = await navigator.mediaDevices.getDisplayMedia({ video: true });
  document.getElementById('cam').srcObject = cam;
  document.getElementById('screen').srcObject = screen;
  const a = new RTCPeerConnection(), b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && / 127\\.0\\.0\\.1 /.test(e.candidate.candidate) && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && / 127\\.0\\.0\\.1 /.test(e.candidate.candidate) && a.addIceCandidate(e.candidate);
  const got = [];
  b.ontrack = (e) => {
    got.push(e.track.kind);
    document.getElementById(e.streams[0].id === screen.id ? 'remoteScreen' : 'remoteCam').srcObject = e.streams[0];
  };
  cam.getTracks().forEach((t) => a.addTrack(t, cam));
  screen.getTracks().forEach((t) => a.addTrack(t, screen));
  await a.setLocalDescription(await a.createOffer()); await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer()); await a.setRemoteDescription(b.localDescription);
  return { camera: await played(document.getElementById('cam')), screen: await played(document.getElementById('screen')),
    remoteCam: await played(document.getElementById('remoteCam')), remoteScreen: await played(document.getElementById('remoteScreen')), tracksReceived: got.join('+') };
})().catch((e) => ({ error: String(e) })); };
</script></body></html>`;

async function startDisplay() {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    x.stdio[3].on('data', (d) => resolve({ x, display: ':' + d.toString().trim() }));
    x.on('error', reject);
  });
}

async function tryOne(display, page, port, backend, switches) {
  const env = { ...process.env, DISPLAY: display, QT_QUICK_BACKEND: backend, QT_LOGGING_RULES: 'qt.webenginecontext.info=true' };
  delete env.QTWEBENGINE_CHROMIUM_FLAGS;
  const child = spawn(PATHS.bare, ['file://' + page, '--screen-capture', `--remote-debugging-port=${port}`,
    '--use-fake-device-for-media-stream', '--allow-loopback-in-peer-connection',
    '--disable-features=WebRtcHideLocalIpsWithMdns', ...switches], { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const exited = new Promise((r) => child.on('exit', r));
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  try {
    let browser;
    for (let i = 0; i < 400 && !browser && child.exitCode === null; ++i) {
      try { browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null }); } catch (e) { await new Promise((r) => setTimeout(r, 100)); }
    }
    if (!browser) return { error: `no debugging port (exit ${child.exitCode}): ${err.split('\n').slice(-4).join(' | ')}` };
    const p = (await browser.pages())[0];
    await p.waitForSelector('#go');
    // getDisplayMedia needs a user's click.
    await p.click('#go');
    await p.waitForFunction(() => window.result, { timeout: 30000 }).catch(async (e) => { throw new Error(e.message + ' ' + JSON.stringify(await p.evaluate(() => [...document.querySelectorAll('video')].map((v) => [v.id, v.videoWidth, v.currentTime, v.readyState])))); });
    const r = await p.evaluate(() => window.result);
    browser.disconnect();
    return { ...r, gl: (/GL Type: (\S+)/.exec(err) || [])[1] };
  } catch (e) {
    return { error: e.message };
  } finally {
    // The whole group: the engine's helpers too.
    try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* gone */ }
    await exited;
  }
}

async function main() {
  const args = process.argv.slice(2);
  let port = Number(process.env.VANTREL_BENCH_DEBUG_PORT || 8093);
  if (args[0] === '--port') { port = Number(args[1]); args.splice(0, 2); }
  const sets = args.length ? args.map((a) => a.split(' ').filter(Boolean)) : [[]];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-media-'));
  const page = path.join(dir, 'media.html');
  fs.writeFileSync(page, PAGE);
  const { x, display } = await startDisplay();
  let failed = 0;
  try {
    for (const switches of sets) {
      for (const backend of ['software', 'rhi']) {
        const r = await tryOne(display, page, port, backend, switches);
        if (r.error) failed++;
        console.log(`${backend === 'software' ? 'software scene graph' : 'OpenGL (rhi)'}${switches.length ? ' + ' + switches.join(' ') : ''}: ` +
          (r.error ? `FAILED ${r.error}` : `engine GL ${r.gl}; camera ${r.camera.join('x')}, screen ${r.screen.join('x')}, received over RTCPeerConnection: camera ${r.remoteCam.join('x')}, screen ${r.remoteScreen.join('x')} (${r.tracksReceived})`));
      }
    }
  } finally {
    x.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
