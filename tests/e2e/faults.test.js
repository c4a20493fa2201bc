'use strict';
// Faults and hang-ups: the renderer dying, every way of closing running the
// page's own unload handlers, pages that try to hold the window open, and
// a launcher that goes away.
const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const WM_CLOSE = path.join(h.BUILD, 'wm-close');

// A page that says goodbye from pagehide and unload with beacons to `server`.
function farewellPage(server, extra = '') {
  return `<!doctype html><html><head><title>Farewell</title><script>
    const bye = (what) => navigator.sendBeacon('${server.url}/bye?what=' + what);
    addEventListener('pagehide', () => bye('pagehide'));
    addEventListener('unload', () => bye('unload'));
    ${extra}
  </script></head><body>in a call</body></html>`;
}

async function beaconServer() {
  const got = [];
  const server = await h.httpServer((req, res) => {
    got.push(new URL(req.url, 'http://x').searchParams.get('what'));
    res.end('ok');
  });
  server.got = got;
  return server;
}

// Renderers are forked by a zygote and keep its command line: they are the
// children of the shell's zygote processes.
function rendererPids(shellPid) {
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid='], { encoding: 'utf8' })
    .split('\n').filter(Boolean).map((l) => l.trim().split(/\s+/).map(Number));
  const zygotes = new Set(rows.filter(([, ppid]) => ppid === shellPid).map(([pid]) => pid));
  return rows.filter(([, ppid]) => zygotes.has(ppid)).map(([pid]) => pid);
}

const closeWays = [
  ['the page command', async (run, page) => { page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {}); }],
  ['the close button', async (run) => { execFileSync(WM_CLOSE, [await run.window()], { env: { ...process.env, DISPLAY: h.display() } }); }],
  ['SIGTERM', async (run) => { process.kill(await run.shellPid(), 'SIGTERM'); }],
  ['SIGINT', async (run) => { process.kill(await run.shellPid(), 'SIGINT'); }],
  ['SIGHUP', async (run) => { process.kill(await run.shellPid(), 'SIGHUP'); }],
];

for (const [way, close] of closeWays) {
  test(`closing by ${way} runs the page's pagehide and unload handlers, then signals the event once`, async () => {
    const server = await beaconServer();
    const run = await h.launch({ staged: h.stageShell({ page: farewellPage(server) }) });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    await close(run, page);
    const r = await run.result();
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.equal(r.signalledTimes, 1, r.stdout);
    await h.waitFor(() => server.got.length >= 2, { what: 'beacons', timeoutMs: 5000 }).catch(() => {});
    assert.deepEqual([...server.got].sort(), ['pagehide', 'unload']);
    assert.deepEqual(h.processTree(await run.shellPid()), []);
  });
}

test('a missing id still lets the page load and hang up before the window closes', async () => {
  const server = await beaconServer();
  const user = h.uniqueId();
  const run = await h.launch({ staged: h.stageShell({ page: farewellPage(server) }), room: '', user });
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  await h.waitFor(() => server.got.length >= 2, { what: 'beacons', timeoutMs: 5000 }).catch(() => {});
  assert.deepEqual([...server.got].sort(), ['pagehide', 'unload']);
});

test('pages that try to hold the window open cannot: no prompt, and the close still comes', async () => {
  const holders = {
    'a beforeunload prompt': `addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = 'stay'; });`,
    'an endless unload handler': `addEventListener('unload', () => { for (;;) {} });`,
    'an endless pagehide handler': `addEventListener('pagehide', () => { for (;;) {} });`,
  };
  for (const [what, script] of Object.entries(holders)) {
    const server = await beaconServer();
    const run = await h.launch({ staged: h.stageShell({ page: farewellPage(server, script) }) });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    // A prompt needs the user to have touched the page.
    await page.click('body');
    const pid = await run.shellPid();
    const started = Date.now();
    process.kill(pid, 'SIGTERM');
    // Any prompt would be a second top-level window of the shell: watch for one until the shell is gone.
    let windows = 0;
    const watch = setInterval(() => { windows = Math.max(windows, h.x11Windows(pid).length); }, 50);
    const r = await run.result(20000).finally(() => clearInterval(watch));
    assert.equal(r.exitStatus, 0, `${what}: ${r.stdout}${r.stderr}`);
    assert.equal(r.signalledTimes, 1, `${what}: ${r.stdout}`);
    assert.ok(windows <= 1, `${what}: a prompt was shown`);
    assert.deepEqual(h.processTree(pid), [], `${what}: processes left behind`);
    console.log(`${what}: closed ${Date.now() - started} ms after SIGTERM`);
  }
});

test('the renderer dying shows the error page for the page, and the shell still closes', async () => {
  const ways = {
    'killed with SIGKILL': async (run) => { for (const pid of rendererPids(await run.shellPid())) process.kill(pid, 'SIGKILL'); },
    'crashed at chrome://crash': async (run, page) => { page.goto('chrome://crash').catch(() => {}); },
  };
  const files = {
    'next.html': '<title>Next</title><button id="go" onclick="window.open(\'inner.html\')">go</button><iframe src="inner.html"></iframe>',
    'inner.html': '<p>inner</p>',
  };
  for (const [way, kill] of Object.entries(ways)) {
    const run = await h.launch({ staged: h.stageShell({ files }) });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    const url = page.url();
    assert.ok(rendererPids(await run.shellPid()).length > 0, 'a renderer process exists');
    await kill(run, page);
    const text = await h.waitFor(async () => {
      const p = await run.page();
      const t = await p.evaluate(() => document.body && document.body.textContent);
      return /Failed to load URL/.test(t || '') && t;
    }, { what: `error page after the renderer ${way}`, timeoutMs: 15000 });
    assert.match(text, /with error the page stopped \((killed|crashed|abnormal termination)\) \(-?\d+\)\./, way);
    if (way.startsWith('killed')) assert.ok(text.includes(url), `${way}: ${text}`);
    const p = await run.page();
    assert.equal(await p.evaluate(() => typeof TY), 'object', `${way}: the error page has the bridge`);
    // So does every context the new renderer makes later: the next page, its
    // frame, and a window it opens.
    await p.evaluate((next) => { location.href = next; }, run.staged.pageUrl.replace('video.html', 'next.html'));
    const later = await h.waitFor(async () => {
      const q = await run.page();
      return q.url().endsWith('next.html') && q.frames().length === 2 &&
        await q.evaluate(() => document.readyState === 'complete') && q;
    }, { what: `the next page after the renderer ${way}` });
    const bridged = await Promise.all(later.frames().map((f) => f.evaluate(() => typeof _TessalyApi_ + ' ' + typeof TY)));
    assert.deepEqual(bridged, ['object object', 'object object'], `${way}: the next page and its frame`);
    await later.click('#go');
    const popupTarget = await (await run.browser()).waitForTarget((t) => t.url().endsWith('inner.html') && t.type() === 'page', { timeout: 15000 });
    const popup = await popupTarget.page();
    await popup.waitForFunction(() => document.readyState === 'complete');
    assert.equal(await popup.evaluate(() => TY.exec('popup', 'ping').status), 200, `${way}: the popup`);
    later.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
    const r = await run.result();
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.equal(r.signalledTimes, 1, `${way}: ${r.stdout}`);
  }
});

test('renderers that die at start are not restarted without end: a native message says why, and the window still closes', async () => {
  const xenv = () => ({ ...process.env, DISPLAY: h.display() });
  const closeWays = {
    'the close box': async (run) => { execFileSync(WM_CLOSE, [await run.window()], { env: xenv() }); },
    'SIGTERM': async (run) => { process.kill(await run.shellPid(), 'SIGTERM'); },
  };
  for (const [way, close] of Object.entries(closeWays)) {
    // Every renderer is started through this script, which logs it and fails
    // at once, as a renderer does without room in /dev/shm.
    const staged = h.stageShell();
    const log = path.join(staged.dir, 'renderers');
    const prefix = path.join(staged.dir, 'renderer-dies.sh');
    fs.writeFileSync(prefix, `#!/bin/sh\necho started >> '${log}'\nexit 1\n`, { mode: 0o755 });
    const started = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).length : 0);
    const run = await h.launch({ staged, engineArgs: [`--renderer-cmd-prefix=${prefix}`] });
    const win = await run.window();
    await h.sleep(5000);
    const inFiveSeconds = started();
    console.log(`${way}: renderers started in 5 s: ${inFiveSeconds}`);
    assert.ok(inFiveSeconds >= 3 && inFiveSeconds <= 5, `${way}: ${inFiveSeconds} renderers started`);
    // The message is drawn by the shell itself: text, not one flat colour.
    const colours = Number(execFileSync('sh', ['-c', `import -window ${win} png:- | convert png:- -format %k info:`],
      { env: xenv(), encoding: 'utf8' }).trim());
    assert.ok(colours > 20, `${way}: the window shows ${colours} colours, no message`);
    const closedAt = Date.now();
    await close(run);
    const r = await run.result(20000);
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.equal(r.signalledTimes, 1, r.stdout);
    assert.equal(r.leftBehind, 0, r.stdout);
    assert.ok(Date.now() - closedAt < 5000, `${way}: closing took ${Date.now() - closedAt} ms`);
    assert.equal(started(), inFiveSeconds, `${way}: closing started another renderer`);
  }
});

test('with /dev/shm full, neither the page nor its error page can be shown: the native message says so at once, no caption shows the ids, and the window still closes', async (t) => {
  try {
    execFileSync('unshare', ['-m', '--propagation', 'private', 'true'], { stdio: 'pipe' });
  } catch (e) {
    t.skip(`no mount namespace of our own here: ${String(e.stderr || e.message).trim()}`);
    return;
  }
  // The launcher and the shell in a mount namespace with a /dev/shm of 64 KB:
  // room for the exit event, none for a renderer.
  const staged = h.stageShell();
  const launcher = path.join(staged.dir, 'launch-small-shm.sh');
  fs.writeFileSync(launcher, `#!/bin/sh\nexec unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64k vantrel-shm /dev/shm && exec "$0" "$@"' '${h.LAUNCHER}' "$@"\n`,
    { mode: 0o755 });
  const user = h.uniqueId();
  const run = await h.launch({ staged, launcher, user, room: 'room-7' });
  // Chromium 122 (Qt 6.8) cannot even start its browser process without room
  // there: it stops on its own check (SIGTRAP) before any window, and the
  // guardian keeps the exit event's promise.
  const win = await Promise.race([run.window(20000), run.exited.then(() => null)]);
  if (!win) {
    const r = await run.result();
    assert.equal(r.signalledTimes, 1, r.stdout);
    assert.equal(r.leftBehind, 0, r.stdout);
    assert.match(r.stderr, /its guardian signalled the exit event/, r.stderr);
    return;
  }
  const captions = new Set();
  for (const until = Date.now() + 6000; Date.now() < until; await h.sleep(50)) captions.add(h.caption(win));
  for (const c of captions) assert.ok(!c.includes(user) && !c.includes('room-7') && !c.startsWith('data:'), `caption ${JSON.stringify(c)}`);
  const colours = Number(execFileSync('sh', ['-c', `import -window ${win} png:- | convert png:- -format %k info:`],
    { env: { ...process.env, DISPLAY: h.display() }, encoding: 'utf8' }).trim());
  assert.ok(colours > 20, `the window shows ${colours} colours, no message`);
  execFileSync(WM_CLOSE, [win], { env: { ...process.env, DISPLAY: h.display() } });
  const r = await run.result(20000);
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
});

test('a launcher that dies leaves the call running, and the shell still closes cleanly', async () => {
  const run = await h.launch();
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const pid = await run.shellPid();
  run.child.kill('SIGKILL');
  await run.exited;
  await h.sleep(500);
  assert.equal(await page.evaluate(() => TY.exec('ping', '').status), 200, 'the page still answers');
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  await h.waitFor(() => h.processTree(pid).length === 0, { what: 'shell gone', timeoutMs: 10000 });
  // The launcher never got to remove its event; the shell signalled it anyway.
  const sem = `/dev/shm/sem.${run.user}`;
  assert.ok(fs.existsSync(sem), 'the event is still there');
  fs.rmSync(sem, { force: true });
});

// What the engine shows for a folder is its own business; the shell's is that
// the document has the bridge and the shell still closes as it should.
test('a start page that is a folder: the engine\'s listing has the bridge, and the shell closes on SIGTERM', async () => {
  const staged = h.stageShell({ page: null });
  fs.mkdirSync(path.join(staged.pageDir, 'video.html'));
  const run = await h.launch({ staged });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  assert.deepEqual(await page.evaluate(() => [typeof TY, TY.test()]), ['object', [200, 'ok', '']]);
  process.kill(await run.shellPid(), 'SIGTERM');
  const r = await run.result();
  assert.equal(r.exitStatus, 0);
  assert.equal(r.signalledTimes, 1);
});
