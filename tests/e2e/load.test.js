'use strict';
// Load: a long stream of page commands, and many shells one after another.
const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); h.stopDisplay(); });

// Memory the shell's processes have written and hold alone, in kB: what a
// leak grows. Clean pages are left out: a library's pages count as private
// while no other program maps that library and as shared once one does, so
// another shell starting or ending elsewhere would move them by some 50 MB.
function treePrivate(pid) {
  let total = 0;
  const parts = [];
  for (const p of h.processTree(pid)) {
    try {
      const text = fs.readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8');
      let own = 0;
      for (const m of text.matchAll(/^Private_Dirty:\s+(\d+) kB/gm)) own += Number(m[1]);
      const type = /--type=(\S+)/.exec(fs.readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').replace(/\0/g, ' '));
      parts.push(`${type ? type[1] : 'browser'} ${own}`);
      total += own;
    } catch (e) { /* gone meanwhile */ }
  }
  return { total, parts };
}

// The page runs the calls on its own, with no debugging client attached: a
// client would be sent an event for every bridge call and hold on to them,
// which is the client's memory, not the shell's. The page reports through its
// title (the window caption), warms up, and waits for the test's go-ahead on a loopback
// server, so that the test can measure before and after.
// The engine gives memory back some seconds after start-up and after work:
// read it once it has stopped moving.
async function settledPrivate(pid) {
  let last = treePrivate(pid);
  for (let i = 0; i < 30; ++i) {
    await h.sleep(1000);
    const now = treePrivate(pid);
    if (Math.abs(now.total - last.total) <= last.total * 0.02) return now;
    last = now;
  }
  return last;
}

function loadPage(server, total) {
  return `<!doctype html><title>loading</title><script>
    addEventListener('load', async () => {
      // Warm-up: the engine's renderer grows by some 10 MB over its first
      // tens of thousands of prompts, whoever makes them (TY or the native
      // function itself), and then swings by several MB around a slow drift
      // (measured up to 400,000) while the page's script heap stays put; what
      // the test compares is the shell after that, where a leak of its own shows.
      for (let from = 0; from < 50000; from += 5000) {
        for (let i = from; i < from + 5000; ++i) TY.exec('warm-up', String(i));
        await new Promise((r) => setTimeout(r, 0));
      }
      gc();
      window.heapBefore = performance.memory.usedJSHeapSize;
      document.title = 'ready';
      await fetch('${server.url}/go');
      let refused = 0;
      for (let from = 0; from < ${total}; from += 5000) {
        for (let i = from; i < Math.min(from + 5000, ${total}); ++i) if (TY.exec('load', String(i)).status !== 200) ++refused;
        await new Promise((r) => setTimeout(r, 0));
      }
      gc();
      window.heapAfter = performance.memory.usedJSHeapSize;
      document.title = 'done ' + refused;
    });
  </script>`;
}

test('100,000 page commands reach the host in order, none lost, and memory comes back', async () => {
  const total = Number(process.env.VANTREL_LOAD_CALLS || 100000);
  let go;
  const goAhead = new Promise((r) => { go = r; });
  const server = await h.httpServer(async (req, res) => { await goAhead; res.setHeader('access-control-allow-origin', '*'); res.end('go'); });
  const run = await h.launch({
    staged: h.stageShell({ page: loadPage(server, total) }),
    engineArgs: ['--js-flags=--expose-gc', '--enable-precise-memory-info'],
    // The launcher's watchdog would end a slow machine's run half-way.
    timeout: 600,
    env: { QT_LOGGING_RULES: 'qt.webenginecontext.info=false;vantrel.bridge.debug=true' },
  });
  const win = await run.window();
  const pid = await run.shellPid();
  await h.waitFor(() => h.caption(win) === 'ready', { what: 'page ready', timeoutMs: 600000, intervalMs: 500 });
  const before = await settledPrivate(pid);
  go();
  const done = await h.waitFor(() => /^done /.test(h.caption(win)) && h.caption(win), { what: 'all calls made', timeoutMs: 600000, intervalMs: 500 });
  assert.equal(done, 'done 0', 'every call answered 200');
  const afterCalls = await settledPrivate(pid);
  assert.ok(afterCalls.parts.length > 0, `the shell is gone:\n${run.stdout}`);
  console.log(`private dirty memory of the tree: ${before.total} kB before (${before.parts.join(', ')}), ` +
    `${afterCalls.total} kB after ${total} calls (${afterCalls.parts.join(', ')})`);
  // The shell's own side of every call (router, host commands, window) lives in
  // the browser process, the page script's in the page's script heap: each must
  // come back. The renderer's native memory is the engine's and swings by
  // several MB on its own (see the warm-up), so the tree as a whole is only
  // checked for a gross leak.
  const browser = (m) => Number(m.parts.find((p) => p.startsWith('browser ')).split(' ')[1]);
  assert.ok(browser(afterCalls) <= browser(before) * 1.10, `browser process ${browser(before)} kB -> ${browser(afterCalls)} kB`);
  assert.ok(afterCalls.total <= before.total * 1.5, `tree ${before.total} kB -> ${afterCalls.total} kB`);

  await h.waitFor(() => (run.stderr.match(/vantrel\.bridge: exec \d+ \["load"/g) || []).length >= total,
    { what: 'every command logged', timeoutMs: 30000 });
  const seen = [...run.stderr.matchAll(/vantrel\.bridge: exec \d+ \["load","(\d+)"/g)].map((m) => Number(m[1]));
  assert.equal(seen.length, total);
  assert.ok(seen.every((v, i) => v === i), 'in order');

  // Still answering: the page, driven from outside now, and its caption.
  const page = await run.page();
  const [heapBefore, heapAfter] = await page.evaluate(() => [heapBefore, heapAfter]);
  console.log(`page script heap: ${heapBefore} bytes before, ${heapAfter} bytes after`);
  // A page script that kept a few bytes of every call would hold megabytes.
  assert.ok(heapAfter <= heapBefore + 512 * 1024, `script heap ${heapBefore} -> ${heapAfter} bytes`);
  await page.evaluate(() => { document.title = 'still here'; });
  await h.waitFor(() => h.caption(win) === 'still here', { what: 'caption' });
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.signalledTimes, 1);
  assert.equal(r.exitStatus, 0);
  assert.equal(r.leftBehind, 0);
});

test('100 shells started and closed one after another leave nothing behind', async () => {
  const count = Number(process.env.VANTREL_LOAD_SHELLS || 100);
  // The page closes its shell as soon as it has loaded.
  const staged = h.stageShell({
    page: `<!doctype html><title>one call</title><script>
      addEventListener('load', () => setTimeout(() => TY.exec('VizadOD', 'close'), 10));
    </script>`,
  });
  const users = [];
  const pids = [];
  for (let i = 0; i < count; ++i) {
    const user = h.uniqueId('many');
    users.push(user);
    const run = await h.launch({ staged, user });
    pids.push(await run.shellPid());
    const r = await run.result(60000);
    assert.equal(r.signalledTimes, 1, `run ${i}: ${r.stdout}`);
    assert.equal(r.exitStatus, 0, `run ${i}: ${r.stdout}${r.stderr}`);
    // The launcher inherits whatever the shell's tree leaves: processes and unreaped zombies.
    assert.equal(r.leftBehind, 0, `run ${i}: ${r.stdout}`);
  }
  await h.sleep(500);
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,stat=,args='], { encoding: 'utf8' }).split('\n');
  assert.deepEqual(rows.filter((l) => l.includes(staged.dir)), [], 'processes left');
  // A pid may have been given to another process since (pids wrap on a busy
  // machine): only one running this staged shell counts.
  for (const pid of pids) {
    let args = '';
    try { args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { continue; }
    assert.ok(!args.includes(staged.dir), `shell ${pid} still there: ${args}`);
  }
  const sems = fs.readdirSync('/dev/shm').filter((f) => users.some((u) => f === `sem.${u}`));
  assert.deepEqual(sems, [], 'semaphores left');
});
