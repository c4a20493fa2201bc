'use strict';
// Hostile command lines: the shell either shows the start page with the values
// the query carries, or closes cleanly; it never opens another file.
const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const h = require('./harness');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); h.stopDisplay(); });

// What the page reads back from its own query.
async function queryValues(page) {
  return page.evaluate(() => {
    const q = new URLSearchParams(location.search);
    return { path: location.pathname, room: q.get('convId'), user: q.get('userId'), app: q.get('appId') };
  });
}

const ids = {
  'ten thousand bytes': 'r'.repeat(10000),
  'quotes': `"room" 'x'`,
  'a tab': 'a\tb',
  'URL syntax': 'a#b%41&c=d+e?f',
  'a path': '../../etc/passwd',
  // Shell syntax is page text like any other: it arrives as it was given.
  'a command': '$(touch /tmp/vantrel-pwned)`id`;|',
  'non-ASCII': 'été✓',
};

test('room ids of every kind reach the page as they were given', async () => {
  for (const [what, room] of Object.entries(ids)) {
    const staged = h.stageShell();
    const user = h.uniqueId();
    // Raw arguments: the room id may hold blanks only where the value would end there anyway.
    const run = await h.launch({ staged, user, raw: [`----roomID=${room}`, `----userID=${user}`] });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    const got = await queryValues(page);
    assert.equal(got.path, staged.pageDir + '/video.html', what);
    // The value runs to the first blank, as the launcher contract says.
    assert.equal(got.room, room.split(' ')[0], what);
    assert.equal(got.user, user, what);
    assert.equal(got.app, h.APP_ID, what);
    process.kill(await run.shellPid(), 'SIGTERM');
    const r = await run.result();
    assert.equal(r.exitStatus, 0, `${what}: ${r.stdout}${r.stderr}`);
    assert.equal(r.signalledTimes, 1, `${what}: ${r.stdout}`);
  }
});

// A key counts only where an argument starts, and never from the program path.
const KEY_INSIDE = [
  { name: 'the user key glued to the room id', raw: ['----roomID=abc----userID=victim', '----userID=me'],
    room: 'abc----userID=victim' },
  { name: 'the user key inside another switch', raw: ['--note=----userID=victim', '----roomID=abc', '----userID=me'], room: 'abc' },
  { name: 'an install folder named like the user key', folder: 'inst----userID=x', raw: ['----roomID=abc', '----userID=me'], room: 'abc' },
];

test('a key inside another value or in the install folder decides no id', async (t) => {
  for (const c of KEY_INSIDE) {
    await t.test(c.name, async () => {
      const staged = h.stageShell({ folder: c.folder });
      const user = h.uniqueId('me');
      const raw = c.raw.map((a) => a.replace('----userID=me', `----userID=${user}`));
      const run = await h.launch({ staged, user, raw });
      const page = await run.page();
      await page.waitForFunction(() => document.readyState === 'complete');
      const got = await queryValues(page);
      assert.deepEqual({ room: got.room, user: got.user }, { room: c.room, user });
      process.kill(await run.shellPid(), 'SIGTERM');
      const r = await run.result();
      assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
      assert.equal(r.signalledTimes, 1, 'the event of the user id given: ' + r.stdout);
    });
  }
});

test('user ids that cannot name an event: the page still gets them, nothing is signalled', async () => {
  for (const user of ['a/b', '../x', 'u'.repeat(10000)]) {
    const run = await h.launch({ user, raw: ['----roomID=1', `----userID=${user}`] });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    assert.equal((await queryValues(page)).user, user);
    process.kill(await run.shellPid(), 'SIGTERM');
    const r = await run.result();
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.match(r.stdout, /event: none/);
  }
});

test('invalid UTF-8 in the ids reads as U+FFFD, and a user id of such bytes still names its event', async () => {
  await h.ensureDisplay();
  const staged = h.stageShell();
  const user = h.uniqueId('bad') + '\\xff';
  // Bytes no JavaScript string can carry: hand them over through bash's $'...'.
  const script = `u=$(printf "$2"); exec "$0" --shell "$1" --timeout 60 --raw --user "$u" -- $'----roomID=a\\xff\\xfeb' "----userID=$u" ` +
    (h.PORT === 8080 ? '' : `--webEngineArgs --remote-debugging-port=${h.PORT}`);
  const child = spawn('bash', ['-c', script, h.LAUNCHER, staged.shell, user],
    { env: { ...process.env, DISPLAY: h.display() }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  const exited = new Promise((r) => child.on('exit', r));
  const puppeteer = require('puppeteer-core');
  const browser = await h.waitFor(() => puppeteer.connect({ browserURL: `http://127.0.0.1:${h.PORT}`, defaultViewport: null }),
    { what: 'debugging port', timeoutMs: 20000 });
  const [page] = await browser.pages();
  await page.waitForFunction(() => document.readyState === 'complete');
  const got = await queryValues(page);
  assert.equal(got.room, 'a\uFFFD\uFFFDb');
  assert.equal(got.user, user.replace('\\xff', '\uFFFD'));
  browser.disconnect();
  process.kill(Number(/shell pid (\d+)/.exec(out)[1]), 'SIGTERM');
  assert.equal(await exited, 0, out);
  assert.match(out, /event signalled 1 times/);
});

test('a second call with the same user id is refused and leaves the running call\'s event alone', async () => {
  const user = h.uniqueId('twice');
  const first = await h.launch({ user });
  const page = await first.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  // Refused before any shell starts: /bin/true would be started otherwise.
  const second = require('node:child_process').spawnSync(h.LAUNCHER, ['--shell', '/bin/true', '--timeout', '10', '7', user],
    { encoding: 'utf8' });
  assert.notEqual(second.status, 0, second.stdout + second.stderr);
  assert.match(second.stderr, new RegExp(`event /${user} already exists`));
  assert.doesNotMatch(second.stdout, /shell pid/);
  assert.ok(require('node:fs').existsSync(`/dev/shm/sem.${user}`), 'the first call keeps its event');
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await first.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, 'the first call hears its own close: ' + r.stdout);
});
