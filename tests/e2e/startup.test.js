'use strict';
// What a launcher relies on at start-up: the ids on the command line reach the
// start page intact, and a call without them ends at once and cleanly.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

// The query as the page's own scripts read it.
async function pageParams(run) {
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  return page.evaluate(() => {
    const q = new URLSearchParams(location.search);
    return { keys: [...q.keys()], convId: q.get('convId'), userId: q.get('userId'), appId: q.get('appId'), pathname: decodeURIComponent(location.pathname) };
  });
}

async function closeAndCheck(run) {
  const page = await run.page();
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
}

test('the ids open the start page beside the shell and the demo page shows them', async () => {
  const user = h.uniqueId();
  const run = await h.launch({ staged: h.stageShell({ files: h.demoFiles() }), room: '42', user });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const url = new URL(page.url());
  assert.equal(url.protocol, 'file:');
  assert.equal(url.pathname, run.staged.pageDir + '/video.html');
  assert.equal(url.search, `?convId=42&userId=${user}&appId=${h.APP_ID}`);
  assert.deepEqual(await pageParams(run), {
    keys: ['convId', 'userId', 'appId'], convId: '42', userId: user, appId: h.APP_ID,
    pathname: run.staged.pageDir + '/video.html',
  });
  assert.deepEqual(await page.evaluate(() => ['room-id', 'user-id', 'app-id'].map((id) => document.getElementById(id).textContent)),
    ['42', user, h.APP_ID]);
  await closeAndCheck(run);
});

// Each value goes in as the room id and, inside a fresh user id, as the user
// id too: both must come back exactly, and the event named by the raw user id
// must still be the one signalled.
const awkward = [
  ['ampersand', 'a&b'],
  ['plus', 'a+b'],
  ['hash', 'a#b'],
  ['lone percent', '100%'],
  ['escape-like', '%41'],
  ['bad escape', '%zz'],
  ['equals', 'a=b'],
  ['question mark', 'a?b'],
  ['quotes', `"it's"`],
  ['non-ASCII', 'é'],
  ['outside the BMP', '😀'],
  ['tab', 'a\tb'],
  ['angle brackets', '<b>'],
];
for (const [name, value] of awkward) {
  test(`an id with ${name} (${JSON.stringify(value)}) reaches the page unchanged`, async () => {
    const user = h.uniqueId() + value;
    const run = await h.launch({ room: value, user });
    const params = await pageParams(run);
    assert.deepEqual(params.keys, ['convId', 'userId', 'appId']);
    assert.equal(params.convId, value);
    assert.equal(params.userId, user);
    assert.equal(params.appId, h.APP_ID);
    await closeAndCheck(run);
  });
}

test('the ids are found in any order among other switches', async () => {
  const user = h.uniqueId();
  const run = await h.launch({ raw: ['--lang=en', `----userID=${user}`, '--some-other-switch', '----roomID=7'], user });
  const params = await pageParams(run);
  assert.equal(params.convId, '7');
  assert.equal(params.userId, user);
  await closeAndCheck(run);
});

test('the start page is found when the shell lives in a folder whose name needs escaping', async () => {
  const staged = h.stageShell();
  const home = path.join(staged.dir, 'my calls #1 100% é');
  fs.mkdirSync(home);
  fs.renameSync(staged.shell, path.join(home, 'vantrel'));
  fs.renameSync(staged.pageDir, path.join(home, 'Multi-partyVideo'));
  const moved = { ...staged, shell: path.join(home, 'vantrel'), pageDir: path.join(home, 'Multi-partyVideo') };
  const run = await h.launch({ staged: moved, room: '42' });
  const params = await pageParams(run);
  assert.equal(params.pathname, moved.pageDir + '/video.html');
  assert.equal(params.convId, '42');
  assert.equal(await (await run.page()).evaluate(() => document.body.textContent), 'fixture');
  await closeAndCheck(run);
});

// Without both ids there is no call: the window closes by itself, the shell
// exits 0, and the event is signalled when the shell knows a user id to name it.
const missing = [
  ['no room id', (u) => [`----userID=${u}`], 1],
  ['an empty room id', (u) => ['----roomID=', `----userID=${u}`], 1],
  ['no user id', () => ['----roomID=42'], 0],
  ['an empty user id', () => ['----roomID=42', '----userID='], 0],
  ['no ids at all', () => [], 0],
];
for (const [name, args, signalled] of missing) {
  test(`with ${name} the shell closes by itself and exits 0`, async () => {
    const user = h.uniqueId();
    const run = await h.launch({ raw: args(user), user, timeout: 30 });
    const r = await run.result();
    assert.equal(r.timedOut, false, r.stdout);
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.equal(r.signalledTimes, signalled, r.stdout);
  });
}
