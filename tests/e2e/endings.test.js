'use strict';
// Every way the shell can end tells the launcher: signals from the first
// moment, another X client taking the window or the display away, a page
// whose engine shutdown never returns, no display at all, and switches that
// would make the shell start as something else.
const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const h = require('./harness');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const X_FAULT = path.join(h.BUILD, 'x-fault');

// What a launcher needs from every end: the event once and nothing left running.
function assertTold(r, what) {
  assert.equal(r.signalledTimes, 1, `${what}: ${r.stdout}${r.stderr}`);
  assert.equal(r.leftBehind, 0, `${what}: ${r.stdout}${r.stderr}`);
  assert.equal(r.killedBy, null, `${what}: ${r.stdout}${r.stderr}`);
}

// Past the start of main for sure: QApplication has started its X event
// thread. The engine, and any handler installed with it, is still to come.
function waitForSecondThread(pid) {
  const until = Date.now() + 10000;
  while (Date.now() < until) {
    let status = '';
    try { status = fs.readFileSync(`/proc/${pid}/status`, 'utf8'); } catch (e) { return; }
    if (Number(/Threads:\s+(\d+)/.exec(status)[1]) > 1) return;
  }
}

// A signal before the window exists takes the same road as a missing id
// (the page loads, then unloads): faults.test.js shows that the page hangs up
// on that road.
test('SIGTERM, SIGINT and SIGHUP close the shell from its first moments on', async () => {
  const rows = [];
  for (const sig of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    for (const delayMs of [0, 50, 150]) {
      const run = await h.launch();
      const pid = await run.shellPid();
      waitForSecondThread(pid);
      if (delayMs) await h.sleep(delayMs);
      process.kill(pid, sig);
      const r = await run.result();
      const what = `${sig} ${delayMs} ms after QApplication began`;
      assertTold(r, what);
      assert.equal(r.exitStatus, 0, `${what}: ${r.stdout}${r.stderr}`);
      rows.push(`${what}: event ${r.eventAfterMs} ms, exit ${r.exitAfterMs} ms after spawn`);
    }
  }
  console.log(rows.join('\n'));
});

test('a closed terminal: SIGHUP to the launcher is forwarded and closes the shell like SIGTERM', async () => {
  const run = await h.launch();
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  run.child.kill('SIGHUP');
  const r = await run.result();
  assert.match(r.stdout, /interrupted by signal 1; forwarding it/);
  assertTold(r, 'SIGHUP');
  assert.equal(r.exitStatus, 0, r.stdout);
});

test('a launcher that stops reading stderr does not end the call (SIGPIPE is ignored)', async () => {
  const run = await h.launch();
  // Nobody reads the shell's stderr from here on: its first line there meets a closed pipe.
  run.child.stderr.destroy();
  const page = await run.page();
  assert.equal(await page.evaluate(() => TY.test()[0]), 200);
  process.kill(await run.shellPid(), 'SIGTERM');
  const r = await run.result();
  assertTold(r, 'stderr closed');
  assert.equal(r.exitStatus, 0, r.stdout);
});

// An Xvfb of its own, for a test that takes the server away.
async function ownDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { xvfb, display: ':' + number };
}

test('the window or the display taken away by another X client still ends the call: event once, helpers gone', async () => {
  const xenv = () => ({ ...process.env, DISPLAY: h.display() });
  const ways = [
    // The page is still there: the shell closes as from the close box (and
    // unloads the page on the way, as faults.test.js shows for that road).
    { what: 'the window destroyed by another client', status: 0,
      act: async (run) => execFileSync(X_FAULT, ['destroy', await run.window()], { env: xenv() }) },
    // The connection is gone: nothing can be unloaded any more, but the launcher is told.
    { what: 'the shell\'s X client killed', status: 1,
      act: async (run) => execFileSync(X_FAULT, ['kill', await run.window()], { env: xenv() }) },
    { what: 'the X server gone', status: 1, own: true, act: async (run, own) => own.xvfb.kill('SIGKILL') },
  ];
  for (const way of ways) {
    const own = way.own ? await ownDisplay() : null;
    try {
    const run = await h.launch({ env: own ? { DISPLAY: own.display } : {} });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    if (!own) await run.window();
    await way.act(run, own);
    const r = await run.result(30000);
    assertTold(r, way.what);
    assert.equal(r.exitStatus, way.status, `${way.what}: ${r.stdout}${r.stderr}`);
    console.log(`${way.what}: event ${r.eventAfterMs} ms, exit ${r.exitAfterMs} ms after spawn`);
    } finally {
      if (own) own.xvfb.kill('SIGKILL');
    }
  }
});

test('a page reading a FIFO nobody writes to cannot keep the process alive after the event', async () => {
  const cases = {
    'the start page is a FIFO': { page: null, fifo: 'video.html' },
    'an iframe on a FIFO': { page: '<!doctype html><title>f</title><iframe src="fifo"></iframe>', fifo: 'fifo' },
    'a fetch of a FIFO': { page: '<!doctype html><title>f</title><script>fetch("fifo").catch(() => {});</script>', fifo: 'fifo' },
  };
  for (const [what, c] of Object.entries(cases)) {
    const staged = h.stageShell({ page: c.page });
    execFileSync('mkfifo', [path.join(staged.pageDir, c.fifo)]);
    const run = await h.launch({ staged });
    await run.window();
    await h.sleep(1000);  // the read has begun
    process.kill(await run.shellPid(), 'SIGTERM');
    const r = await run.result(30000);
    assertTold(r, what);
    assert.equal(r.exitStatus, 0, `${what}: ${r.stdout}${r.stderr}`);
    const tail = r.exitAfterMs - r.eventAfterMs;
    assert.ok(tail <= 3000, `${what}: the process ended ${tail} ms after the event`);
    console.log(`${what}: the process ended ${tail} ms after the event`);
  }
});

test('no display: one clear line, exit 1, no abort, nothing left running', async () => {
  const cases = {
    'DISPLAY unset': { DISPLAY: undefined },
    'DISPLAY pointing at no server': { DISPLAY: ':' + (4000 + (process.pid % 1000)) },
  };
  for (const [what, env] of Object.entries(cases)) {
    const run = await h.launch({ env });
    const r = await run.result();
    assert.equal(r.killedBy, null, `${what}: ${r.stdout}${r.stderr}`);
    assert.equal(r.exitStatus, 1, `${what}: ${r.stdout}${r.stderr}`);
    const lines = r.stderr.split('\n').filter((l) => l && !l.startsWith('vantrel-launch:'));
    assert.equal(lines.length, 1, `${what}: ${r.stderr}`);
    assert.match(lines[0], /^vantrel: the browser engine could not start: .*display/, what);
    assert.equal(r.signalledTimes, 0, what);
    assert.equal(r.leftBehind, 0, what);
  }
});

test('another platform plugin (offscreen) still starts the shell, and it closes as usual', async () => {
  const run = await h.launch({ env: { QT_QPA_PLATFORM: 'offscreen' } });
  const page = await run.page();
  assert.equal(await page.evaluate(() => TY.test()[0]), 200);
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assertTold(r, 'offscreen');
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
});

test('a process-role switch among the engine switches is refused with a line, and the shell runs', async () => {
  const cases = {
    'after --webEngineArgs': { engineArgs: ['--type=renderer'], env: {} },
    'in QTWEBENGINE_CHROMIUM_FLAGS': { engineArgs: [], env: { QTWEBENGINE_CHROMIUM_FLAGS: '--type=gpu-process' } },
  };
  for (const [what, c] of Object.entries(cases)) {
    const run = await h.launch(c);
    const page = await run.page();
    assert.equal(await page.evaluate(() => TY.test()[0]), 200, what);
    process.kill(await run.shellPid(), 'SIGTERM');
    const r = await run.result();
    assertTold(r, what);
    assert.equal(r.exitStatus, 0, `${what}: ${r.stdout}${r.stderr}`);
    assert.match(r.stderr, /^vantrel: ignoring the engine switch "--type=[a-z-]+"/m, what);
  }
});
