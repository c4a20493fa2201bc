'use strict';
// A real call: three shells on the demo page in one room through the loopback
// signaling server, each decoding the other two, then each way of closing a
// shell hangs it up in the others' view through its own pagehide handler.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const h = require('./harness');
const { startSignalingServer } = require('../../tools/signaling-server');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

// Loopback only: with the engine's mDNS responder off nothing is announced
// on the machine's other interfaces, and the page offers 127.0.0.1 alone.
const CALL_ENGINE_ARGS = ['--use-fake-device-for-media-stream', '--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns'];
// One debugging port per shell: the harness's and the two after it, unless
// VANTREL_E2E_PORTS names three (machines where tests share the port range).
const PORTS = process.env.VANTREL_E2E_PORTS ? process.env.VANTREL_E2E_PORTS.split(/[ ,]+/).map(Number)
  : [h.PORT, h.PORT + 1, h.PORT + 2];
const WM_CLOSE = path.join(h.BUILD, 'wm-close');
const LEAVE_WITHIN_MS = 2000;

async function signalingServer() {
  const server = await startSignalingServer({ port: 0 });
  h.addCleanup(() => server.close());
  // Every leave the server saw, with the way it came and when.
  server.leaves = [];
  server.events.on('leave', (e) => server.leaves.push({ ...e, at: Date.now() }));
  return server;
}

// The demo page served by an http service on 127.0.0.1, as deployed start
// pages are: the file:// start page beside the shell only hands over to it.
async function httpDemo(files) {
  const srv = await h.httpServer((req, res) => {
    const name = new URL(req.url, srv.url).pathname.replace(/^\/Multi-partyVideo\//, '');
    if (!Object.hasOwn(files, name)) { res.writeHead(404); res.end(); return; }
    const type = { html: 'text/html', js: 'text/javascript', css: 'text/css' }[name.split('.').pop()] || 'application/octet-stream';
    res.writeHead(200, { 'content-type': type + '; charset=utf-8' });
    res.end(files[name]);
  });
  const handover = `<!doctype html><title>Handing over</title><script>
location.replace(${JSON.stringify(srv.url + '/Multi-partyVideo/video.html')} + location.search);
</script>`;
  return h.stageShell({ page: handover });
}

// What the page shows of each remote participant, sampled twice so that the
// frame counts show the videos are being decoded now.
async function remoteVideos(page) {
  const sample = () => page.evaluate(() => [...document.querySelectorAll('.tile[data-peer]')].map((t) => {
    const v = t.querySelector('video');
    const audio = v.srcObject ? v.srcObject.getAudioTracks().filter((a) => a.readyState === 'live').length : 0;
    return { id: t.dataset.peer, width: v.videoWidth, frames: v.getVideoPlaybackQuality().totalVideoFrames, audio, muted: v.muted };
  }));
  const first = await sample();
  await h.sleep(1000);
  const second = await sample();
  return second.map((s) => ({ ...s, advancing: s.frames > ((first.find((f) => f.id === s.id) || {}).frames || 0) }));
}

// The demo page once it has joined. The hand-over to http may swap the
// page's frame for a new one, so the page is looked up afresh until then.
async function joinedPage(party) {
  const browser = await party.run.browser(30000);
  return h.waitFor(async () => {
    for (const page of await browser.pages()) {
      if (!/\/Multi-partyVideo\/video\.html\?/.test(page.url())) continue;
      if (await page.evaluate(() => document.body && document.body.dataset.call === 'joined' && document.title !== 'Handing over')) return page;
    }
    return false;
  }, { timeoutMs: 30000, intervalMs: 100, what: `${party.user} to join the call` });
}

async function peersShown(page) {
  return page.evaluate(() => [...document.querySelectorAll('.tile[data-peer]')].map((t) => t.dataset.peer).sort());
}

async function expectClean(party) {
  const r = await party.run.result();
  assert.equal(r.exitStatus, 0, `${party.user}: ${r.stdout}${r.stderr}`);
  assert.equal(r.signalledTimes, 1, `${party.user}: ${r.stdout}`);
  assert.equal(r.leftBehind, 0, `${party.user}: ${r.stdout}`);
}

test('a 3-party call: everyone decodes the other two, and each way of closing is seen as a leave from pagehide', { timeout: 180000 }, async () => {
  const server = await signalingServer();
  const call = { signalingUrl: server.url, key: server.key, loopbackOnly: true };
  const files = h.demoFiles(call);
  const room = h.uniqueId('room');
  // One page straight from file://, two handed over to http on 127.0.0.1.
  const stagings = [
    h.stageShell({ page: files['video.html'], files }),
    await httpDemo(files),
    await httpDemo(files),
  ];
  const parties = [];
  for (let i = 0; i < 3; i++) {
    const user = h.uniqueId('p' + i);
    const run = await h.launch({ staged: stagings[i], room, user, port: PORTS[i], engineArgs: CALL_ENGINE_ARGS, timeout: 150 });
    parties.push({ user, run });
  }
  for (const p of parties) p.page = await joinedPage(p);
  assert.equal(new URL(parties[0].page.url()).protocol, 'file:');
  assert.equal(new URL(parties[1].page.url()).protocol, 'http:');

  for (const p of parties) {
    const others = parties.filter((o) => o !== p).map((o) => o.user).sort();
    await h.waitFor(async () => {
      const seen = await remoteVideos(p.page);
      // The microphone is sent too: each remote stream carries its audio.
      const ok = seen.length === 2 && seen.every((v) => v.width > 0 && v.advancing && v.audio === 1);
      return ok ? seen : false;
    }, { timeoutMs: 45000, intervalMs: 200, what: `${p.user} decoding ${others.join(', ')}` });
    assert.deepEqual(await peersShown(p.page), others);
  }

  // Nothing but the page's pagehide handler sends a leave on these ways out
  // (the Leave call button is not pressed), so a leave that comes as a
  // message proves it ran; a shell that just went would only close its socket.
  const shellPid = await parties[2].run.shellPid();
  const window = await parties[1].run.window();
  const ways = [
    { name: 'SIGTERM', party: parties[2], close: () => process.kill(shellPid, 'SIGTERM') },
    { name: 'the close button', party: parties[1], close: () => execFileSync(WM_CLOSE, [window], { env: { ...process.env, DISPLAY: h.display() } }) },
    { name: 'the page command', party: parties[0], close: (p) => { p.page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {}); } },
  ];
  const remaining = new Set(parties);
  for (const way of ways) {
    const gone = way.party;
    remaining.delete(gone);
    const started = Date.now();
    way.close(gone);
    const leave = await h.waitFor(() => server.leaves.find((l) => l.id === gone.user),
      { timeoutMs: LEAVE_WITHIN_MS + 5000, intervalMs: 10, what: `the server to see ${gone.user} leave` });
    assert.equal(leave.via, 'message', `${way.name}: the leave came from the page, not from its socket closing`);
    console.log(`${way.name}: the server had the leave ${leave.at - started} ms after`);
    assert.ok(leave.at - started <= LEAVE_WITHIN_MS, `${way.name}: left after ${leave.at - started} ms`);
    for (const p of remaining) {
      await h.waitFor(async () => !(await peersShown(p.page)).includes(gone.user),
        { timeoutMs: Math.max(100, LEAVE_WITHIN_MS - (Date.now() - started)), intervalMs: 20, what: `${p.user} to drop ${gone.user} after ${way.name}` });
    }
    await expectClean(gone);
  }
  assert.deepEqual(server.leaves.map((l) => l.via), ['message', 'message', 'message']);
});

// Where the call server cannot be used the page is a call of one, as without
// one: the camera plays and "Leave call" still closes the shell.
const ALONE = [
  { name: 'no call server configured', call: null, state: 'alone', status: '' },
  { name: 'a call server that does not answer', call: 'closed port', state: 'unreachable', status: /unreachable/ },
  // Not loopback by name, yet a slip in the check would still stay on this machine.
  { name: 'a call server not named as loopback', call: { signalingUrl: 'ws://0.0.0.0:9/' }, state: 'refused', status: /on this machine/ },
];

test('the demo page stays a working call of one without a usable call server', { timeout: 120000 }, async () => {
  for (const c of ALONE) {
    let call = c.call;
    if (call === 'closed port') {
      const gone = await startSignalingServer({ port: 0 });
      await gone.close();
      call = { signalingUrl: gone.url };
    }
    const files = h.demoFiles(call);
    const run = await h.launch({ staged: h.stageShell({ page: files['video.html'], files }), engineArgs: CALL_ENGINE_ARGS });
    const page = await run.page();
    await page.waitForFunction((want) => document.body && document.body.dataset.call === want &&
      document.body.dataset.camera !== 'starting', { timeout: 30000 }, c.state);
    const shown = await page.evaluate(() => ({
      camera: document.body.dataset.camera, tiles: document.querySelectorAll('.tile').length,
      status: document.getElementById('call-status').textContent,
    }));
    assert.equal(shown.camera, 'playing', c.name);
    assert.equal(shown.tiles, 0, c.name);
    if (typeof c.status === 'string') assert.equal(shown.status, c.status, c.name);
    else assert.match(shown.status, c.status, c.name);
    page.click('#leave-call').catch(() => {});
    await expectClean({ run, user: c.name });
  }
});
