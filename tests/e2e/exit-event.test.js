'use strict';
// The launcher waits on the exit event: however the shell is closed, the event
// is signalled once, before the process ends, and nothing of the shell stays
// behind. The page gets its pagehide/unload handlers run first (a call hangs
// up there).

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

async function startedRun(options = {}) {
  const run = await h.launch(options);
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const pid = await run.shellPid();
  const tree = h.processTree(pid);
  assert.ok(tree.length > 1, 'the engine runs helper processes: ' + JSON.stringify(tree));
  return { run, page, pid, tree };
}

// Still in the process table (a zombie nobody reaps counts): same pid, same name.
function left(tree) {
  return tree.filter(({ pid, comm }) => {
    try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === comm; } catch (e) { return false; }
  });
}

async function expectNothingLeft(tree, user) {
  await h.waitFor(() => left(tree).length === 0, { timeoutMs: 15000, what: 'the shell and its helpers to go' })
    .catch((e) => { throw new Error(`${e.message}; still there: ${JSON.stringify(left(tree))}`); });
  assert.equal(fs.existsSync(`/dev/shm/sem.${user}`), false, 'no semaphore stays in /dev/shm');
}

function lineIndex(r, re) { return r.stdout.split('\n').findIndex((l) => re.test(l)); }

const closings = [
  ['the page command', ({ page }) => { page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {}); }],
  ['SIGTERM', ({ pid }) => process.kill(pid, 'SIGTERM')],
  ['SIGINT', ({ pid }) => process.kill(pid, 'SIGINT')],
  ['the page command twice and SIGTERM at once', ({ page, pid }) => {
    page.evaluate(() => { TY.exec('VizadOD', 'close'); TY.exec('VizadOD', 'close'); }).catch(() => {});
    process.kill(pid, 'SIGTERM');
  }],
];
for (const [name, close] of closings) {
  test(`closing by ${name} signals the event once, before the shell exits 0`, async () => {
    const user = h.uniqueId();
    const started = await startedRun({ user });
    close(started);
    const r = await started.run.result();
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.equal(r.signalledTimes, 1, r.stdout);
    assert.equal(r.launcherCode, 0, r.stdout);
    const signalled = lineIndex(r, /event signalled after/);
    assert.ok(signalled >= 0 && signalled < lineIndex(r, /shell exited with status/), r.stdout);
    await expectNothingLeft(started.tree, user);
  });
}

test('without an event to signal the shell still closes and exits 0, creating none', async () => {
  const user = h.uniqueId();
  const started = await startedRun({ user, noEvent: true });
  started.page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await started.run.result();
  assert.match(r.stdout, /event: none \(--no-event\)/);
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.launcherCode, 0, r.stdout);
  await expectNothingLeft(started.tree, user);
});

const HANG_UP_PAGE = `<!doctype html><title>call</title><body>in a call<script>
  const base = new URLSearchParams(location.search).get('convId');
  addEventListener('pagehide', () => navigator.sendBeacon(base + '/bye?pagehide', 'x'));
  addEventListener('unload', () => navigator.sendBeacon(base + '/bye?unload', 'x'));
</script></body>`;

test('the page\'s pagehide and unload handlers run when the shell closes', async () => {
  const byes = [];
  const srv = await h.httpServer((req, res) => { byes.push(req.url); res.writeHead(204); res.end(); });
  // The room id carries the server's address into the page.
  const { run, page } = await startedRun({ staged: h.stageShell({ page: HANG_UP_PAGE }), room: srv.url });
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  await h.waitFor(() => byes.length === 2, { what: 'both beacons, got ' + JSON.stringify(byes) });
  assert.deepEqual(byes.sort(), ['/bye?pagehide', '/bye?unload']);
});

test('a page that never returns from pagehide does not keep the shell from closing', async () => {
  const page = '<!doctype html><title>stuck</title><body><script>addEventListener("pagehide", () => { for (;;) {} });</script></body>';
  const user = h.uniqueId();
  const started = await startedRun({ staged: h.stageShell({ page }), user, timeout: 60 });
  process.kill(started.pid, 'SIGTERM');
  const r = await started.run.result();
  assert.equal(r.timedOut, false, r.stdout);
  assert.equal(r.killedBy, null, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  await expectNothingLeft(started.tree, user);
});
