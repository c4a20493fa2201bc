'use strict';
// What the shell opens up and what it keeps closed: remote debugging for this
// machine only, web security off for the start page, camera and microphone
// (and nothing else) granted, and the renderer sandboxed for ordinary users.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

// Listening TCP sockets of a process tree, as "address:port".
function listeningOf(pids) {
  const out = execFileSync('ss', ['-Hltnp'], { encoding: 'utf8' });
  return out.split('\n').filter((l) => pids.some((pid) => l.includes(`pid=${pid},`))).map((l) => l.trim().split(/\s+/)[3]);
}

function addressesOfThisMachine() {
  return Object.values(os.networkInterfaces()).flat().filter((a) => !a.internal && !a.address.startsWith('fe80:')).map((a) => a.address);
}

function connects(host, port) {
  return new Promise((resolve) => {
    const s = net.connect({ host, port, timeout: 5000 });
    s.on('connect', () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
    s.on('timeout', () => { s.destroy(); resolve(false); });
  });
}

async function expectLoopbackOnly(run, port) {
  await run.page();
  const pids = h.processTree(await run.shellPid()).map((p) => p.pid);
  assert.deepEqual(listeningOf(pids), [`127.0.0.1:${port}`]);
  for (const address of addressesOfThisMachine()) {
    assert.equal(await connects(address, port), false, `debugging answers on ${address}:${port}`);
  }
  const version = await (await fetch(`http://127.0.0.1:${port}/json/version`)).json();
  assert.ok(version.webSocketDebuggerUrl.startsWith(`ws://127.0.0.1:${port}/`), version.webSocketDebuggerUrl);
}

test('remote debugging answers on 127.0.0.1 and on no other address', async () => {
  const run = await h.launch();
  await expectLoopbackOnly(run, h.PORT);
  await run.kill();
});

// Web security is off by the shell's switch: without it the read is a CORS error.
test('the start page reads loopback http that sends no CORS headers', async () => {
  const srv = await h.httpServer((req, res) => { res.writeHead(200, { 'content-type': 'text/plain' }); res.end('from the server'); });
  const run = await h.launch();
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const read = await page.evaluate((url) => fetch(url + '/data').then((r) => r.text(), (e) => 'refused: ' + e), srv.url);
  assert.equal(read, 'from the server');
  await run.kill();
});

test('the fake camera plays in the demo page without a permission prompt', async () => {
  const run = await h.launch({ staged: h.stageShell({ files: h.demoFiles() }), engineArgs: ['--use-fake-device-for-media-stream'] });
  const page = await run.page();
  await page.waitForFunction(() => document.body && document.body.dataset.camera !== 'starting', { timeout: 30000 });
  assert.deepEqual(await page.evaluate(() => [document.body.dataset.camera, document.getElementById('mic-status').textContent]),
    ['playing', 'Microphone on']);
  await run.kill();
});

test('permissions other than camera and microphone are refused', async () => {
  const run = await h.launch();
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const answers = await page.evaluate(async () => ({
    notifications: await Notification.requestPermission(),
    geolocation: await new Promise((resolve) => {
      navigator.geolocation.getCurrentPosition(() => resolve('granted'), (e) => resolve(e.code === e.PERMISSION_DENIED ? 'denied' : 'error ' + e.code));
    }),
  }));
  assert.deepEqual(answers, { notifications: 'denied', geolocation: 'denied' });
  await run.kill();
});

// The sandbox needs an account that is not root.
const sandboxUser = h.ordinaryAccount;

// The renderers as the engine knows them, with what the kernel says of each.
async function renderers(run) {
  const session = await (await run.browser()).target().createCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  return processInfo.filter((p) => p.type === 'renderer').map(({ id }) => {
    const status = fs.readFileSync(`/proc/${id}/status`, 'utf8');
    return {
      pid: id,
      noSandboxSwitch: fs.readFileSync(`/proc/${id}/cmdline`, 'utf8').split('\0').includes('--no-sandbox'),
      seccomp: Number(/^Seccomp:\s+(\d+)/m.exec(status)[1]),
      ownPidNamespace: /^NSpid:\s+\d+\s+\d+/m.test(status),
    };
  });
}

const who = [
  ['an ordinary user', true],
  ['root', false],
];
for (const [name, sandboxed] of who) {
  test(`the renderer is ${sandboxed ? '' : 'not '}sandboxed for ${name}, and the bridge and close work`, async (t) => {
    let spawnAs = null;
    let env = {};
    if (sandboxed) {
      const account = sandboxUser();
      if (account.skip) { t.skip(account.skip); return; }
      t.after(account.cleanup);
      spawnAs = account.name;
      env = account.env;
    }
    const run = await h.launch({ spawnAs, env });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    assert.equal(await page.evaluate(() => document.body.textContent), 'fixture');
    const found = await renderers(run);
    assert.ok(found.length >= 1, 'a renderer runs');
    for (const r of found) {
      assert.deepEqual({ noSandboxSwitch: r.noSandboxSwitch, seccomp: r.seccomp === 2, ownPidNamespace: r.ownPidNamespace },
        { noSandboxSwitch: !sandboxed, seccomp: sandboxed, ownPidNamespace: sandboxed }, `renderer ${r.pid}\n${run.stderr}`);
    }
    assert.equal(await page.evaluate(() => TY.exec('vantrel', 'ping').status), 200);
    page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
    const r = await run.result();
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.equal(r.signalledTimes, 1, r.stdout);
  });
}

// Root reads every file, so an unreadable start page needs the ordinary user.
test('a start page its user cannot read shows the error page, and the shell still closes', async (t) => {
  const account = sandboxUser();
  if (account.skip) { t.skip(account.skip); return; }
  t.after(account.cleanup);
  const staged = h.stageShell();
  fs.chmodSync(path.join(staged.pageDir, 'video.html'), 0o000);
  const run = await h.launch({ staged, spawnAs: account.name, env: account.env });
  const text = await h.waitFor(async () => {
    const body = await (await run.page()).evaluate(() => document.body && document.body.textContent);
    return /Failed to load URL/.test(body || '') && body;
  }, { what: 'the error page' });
  assert.match(text, new RegExp(`^Failed to load URL file://${staged.pageDir}/video\\.html\\?convId=42.* with error net::ERR_\\w+ \\(-\\d+\\)\\.$`));
  (await run.page()).evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  console.log(text);
});

// Kept last and short: it takes the default port, which the other tests avoid.
test('without a port given, debugging listens on 127.0.0.1:8080 only, whatever the environment says', async (t) => {
  const free = await new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', () => resolve(false));
    s.listen(8080, '0.0.0.0', () => s.close(() => resolve(true)));
  });
  if (!free) { t.skip('port 8080 is taken on this machine'); return; }
  const run = await h.launch({ port: 8080, env: { QTWEBENGINE_REMOTE_DEBUGGING: '0.0.0.0:8080' } });
  await expectLoopbackOnly(run, 8080);
  await run.kill();
});
