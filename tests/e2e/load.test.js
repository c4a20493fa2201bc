'use strict';
// Load: a long stream of page commands, and many shells one after another.
const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); h.stopDisplay(); });

// Memory private to the shell's whole process tree, in kB. Unlike PSS it
// does not move when other programs map the same libraries.
function treePrivate(pid) {
  let total = 0;
  for (const p of h.processTree(pid)) {
    try {
      const text = fs.readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8');
      for (const m of text.matchAll(/^Private_(?:Clean|Dirty):\s+(\d+) kB/gm)) total += Number(m[1]);
    } catch (e) { /* gone meanwhile */ }
  }
  return total;
}

async function settledMemory(page, pid) {
  const session = await page.createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  await session.detach();
  await h.sleep(1500);
  return treePrivate(pid);
}

test('100,000 page commands reach the host in order, none lost, and memory comes back', async () => {
  const total = Number(process.env.VANTREL_LOAD_CALLS || 100000);
  const run = await h.launch({ env: { QT_LOGGING_RULES: 'qt.webenginecontext.info=false;vantrel.bridge.debug=true' } });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const pid = await run.shellPid();
  const before = await settledMemory(page, pid);

  const batch = 10000;
  let refused = 0;
  for (let from = 0; from < total; from += batch) {
    refused += await page.evaluate((from, n) => {
      let bad = 0;
      for (let i = from; i < from + n; ++i) if (TY.exec('load', String(i)).status !== 200) ++bad;
      return bad;
    }, from, Math.min(batch, total - from));
  }
  assert.equal(refused, 0);
  await h.waitFor(() => (run.stderr.match(/vantrel\.bridge: exec \d+ \["load"/g) || []).length >= total,
    { what: 'every command logged', timeoutMs: 30000 });
  const seen = [...run.stderr.matchAll(/vantrel\.bridge: exec \d+ \["load","(\d+)"/g)].map((m) => Number(m[1]));
  assert.equal(seen.length, total);
  assert.ok(seen.every((v, i) => v === i), 'in order');

  const afterCalls = await settledMemory(page, pid);
  console.log(`private memory of the tree: ${before} kB before, ${afterCalls} kB after ${total} calls`);
  assert.ok(afterCalls <= before * 1.10, `memory ${before} kB -> ${afterCalls} kB`);

  // Still answering: a new title reaches the caption.
  const win = await run.window();
  await page.evaluate(() => { document.title = 'still here'; });
  await h.waitFor(() => h.caption(win) === 'still here', { what: 'caption' });
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.signalledTimes, 1);
  assert.equal(r.exitStatus, 0);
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
  const zombies = () => new Set(execFileSync('ps', ['-e', '-o', 'pid=,stat='], { encoding: 'utf8' })
    .split('\n').filter((l) => / Z/.test(l)).map((l) => Number(l.trim().split(/\s+/)[0])));
  const zombiesBefore = zombies();
  for (let i = 0; i < count; ++i) {
    const user = h.uniqueId('many');
    users.push(user);
    const run = await h.launch({ staged, user });
    pids.push(await run.shellPid());
    const r = await run.result(60000);
    assert.equal(r.signalledTimes, 1, `run ${i}: ${r.stdout}`);
    assert.equal(r.exitStatus, 0, `run ${i}: ${r.stdout}${r.stderr}`);
  }
  await h.sleep(500);
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,stat=,args='], { encoding: 'utf8' }).split('\n');
  assert.deepEqual(rows.filter((l) => l.includes(staged.dir)), [], 'processes left');
  assert.deepEqual([...zombies()].filter((pid) => !zombiesBefore.has(pid)), [], 'zombies left');
  for (const pid of pids) assert.ok(!fs.existsSync(`/proc/${pid}`), `shell ${pid} still there`);
  const sems = fs.readdirSync('/dev/shm').filter((f) => users.some((u) => f === `sem.${u}`));
  assert.deepEqual(sems, [], 'semaphores left');
});
