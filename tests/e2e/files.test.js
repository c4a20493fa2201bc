'use strict';
// The file chooser of <input type=file>: it opens in the user's home, or in
// the folder last used in this call; one file, several, or a folder; Cancel
// chooses nothing; it is one of the page's dialogs, so the window still
// closes while it is up. A page over http from 127.0.0.1, the dialog driven
// with keys as a user drives it (here Qt's own dialog: Xvfb has no desktop
// whose theme brings a native one).

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

function xdotool(...args) {
  execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() } });
}

const PAGE = `<!doctype html><title>Share a file</title><body style="margin:0">
<input type="file" id="one" style="position:absolute;left:10px;top:10px;width:300px;height:40px">
<input type="file" id="many" multiple style="position:absolute;left:10px;top:60px;width:300px;height:40px">
<input type="file" id="folder" webkitdirectory style="position:absolute;left:10px;top:110px;width:300px;height:40px">
<input type="file" id="text" accept=".txt,text/plain" style="position:absolute;left:10px;top:160px;width:300px;height:40px">
<script>
window.chosen = {};
for (const input of document.querySelectorAll('input')) {
  input.addEventListener('change', async () => {
    chosen[input.id] = await Promise.all([...input.files].map(async (f) => (f.webkitRelativePath || f.name) + '=' + await f.text()));
  });
}
</script></body>`;

// A home with files whose contents say where they are.
function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-files-home-'));
  h.addCleanup(() => fs.rmSync(home, { recursive: true, force: true }));
  fs.writeFileSync(path.join(home, 'notes.txt'), 'home notes');
  fs.mkdirSync(path.join(home, 'talks'));
  fs.writeFileSync(path.join(home, 'talks', 'a.txt'), 'talks a');
  fs.writeFileSync(path.join(home, 'talks', 'b.txt'), 'talks b');
  fs.writeFileSync(path.join(home, 'talks', 'notes.txt'), 'talks notes');
  return home;
}

async function start(home) {
  const server = await h.httpServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(PAGE);
  });
  const staged = h.stageShell({ page: `<script>location.replace(${JSON.stringify(server.url + '/share.html')})</script>` });
  const run = await h.launch({ staged, env: { HOME: home, QT_LOGGING_RULES: 'qt.webenginecontext.info=false;vantrel.dialogs.debug=true' } });
  const page = await run.pageAt(server.url);
  await page.waitForFunction(() => document.readyState === 'complete' && window.chosen);
  const win = await run.window();
  const pid = await run.shellPid();
  return { run, page, win, pid };
}

function fileDialogs(run) {
  return [...run.stderr.matchAll(/dialog shown: (\{.*\})$/gm)].map((m) => JSON.parse(m[1]))
    .filter((d) => d.class === 'QFileDialog');
}

// Clicks the input as a user does (the engine opens a chooser only for a
// user's action), waits for dialog number `n` and types `keys` into it.
async function choose(env, id, n, ...typed) {
  const box = await env.page.$eval(`#${id}`, (e) => { const r = e.getBoundingClientRect(); return [r.x + 20, r.y + r.height / 2]; });
  xdotool('mousemove', '--window', env.win, String(Math.round(box[0])), String(Math.round(box[1])), 'click', '1');
  const shown = await h.waitFor(() => fileDialogs(env.run)[n - 1], { what: `file dialog ${n}; ${env.run.stderr}` });
  const dialog = await h.waitFor(() => h.x11Windows(env.pid).find((w) => w !== env.win), { what: 'the file dialog window' });
  // Keys typed before the dialog has the keyboard would go elsewhere.
  await h.waitFor(() => {
    xdotool('windowfocus', '--sync', dialog);
    return Number(execFileSync('xdotool', ['getwindowfocus'], { env: { ...process.env, DISPLAY: h.display() }, encoding: 'utf8' })) === Number(dialog);
  }, { what: 'the dialog to have the keyboard' });
  for (const t of typed) {
    if (t.startsWith('key:')) xdotool('key', '--clearmodifiers', t.slice(4));
    else if (t.startsWith('down:')) xdotool('keydown', t.slice(5));
    else if (t.startsWith('up:')) { await h.sleep(500); xdotool('keyup', t.slice(3)); }
    else xdotool('type', '--delay', '10', t);
  }
  return shown;
}

async function chosen(env, id) {
  await env.page.waitForFunction((i) => window.chosen[i], { timeout: 10000 }, id);
  return env.page.evaluate((i) => window.chosen[i], id);
}

async function expectCleanClose(env) {
  env.page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await env.run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
}

test('file chooser: in the home first, then in the folder last used in this call', async () => {
  const home = makeHome();
  const env = await start(home);
  // The dialog's "Look in" list starts with the folder it shows; a bare
  // name is looked up there.
  const lookIn = (shown) => shown.choices[0][0];
  assert.equal(lookIn(await choose(env, 'one', 1, 'notes.txt', 'key:Return')), home);
  assert.deepEqual(await chosen(env, 'one'), ['notes.txt=home notes']);
  await env.page.evaluate(() => { delete window.chosen.one; });
  assert.equal(lookIn(await choose(env, 'one', 2, path.join(home, 'talks', 'a.txt'), 'key:Return')), home);
  assert.deepEqual(await chosen(env, 'one'), ['a.txt=talks a']);
  await env.page.evaluate(() => { delete window.chosen.one; });
  assert.equal(lookIn(await choose(env, 'one', 3, 'notes.txt', 'key:Return')), path.join(home, 'talks'));
  assert.deepEqual(await chosen(env, 'one'), ['notes.txt=talks notes'], 'opened where the last file came from');
  await expectCleanClose(env);
});

const CASES = [
  { name: 'several files at once', input: 'many', typed: ['"a.txt" "b.txt"', 'key:Return'], cwd: 'talks',
    want: ['a.txt=talks a', 'b.txt=talks b'] },
  { name: 'a folder, with the files in it', input: 'folder', typed: ['talks', 'key:Return'],
    want: ['talks/a.txt=talks a', 'talks/b.txt=talks b', 'talks/notes.txt=talks notes'] },
  { name: 'a page\'s accepted types, the file picked by name', input: 'text', typed: ['notes.txt', 'key:Return'],
    want: ['notes.txt=home notes'],
    // Which patterns text/plain has is the desktop's MIME database's affair.
    dialog: (d) => assert.ok(d.choices.some((list) => list[0].startsWith('Files this page accepts (*.txt ') &&
      list.length === 2 && list[1] === 'All files (*)'), JSON.stringify(d)) },
];

for (const c of CASES) {
  test(`file chooser: ${c.name}`, async () => {
    const home = makeHome();
    const env = await start(home);
    let n = 1;
    if (c.cwd) {
      // First a file from that folder, so that the chooser opens there.
      await choose(env, 'one', n++, path.join(home, c.cwd, 'a.txt'), 'key:Return');
      await chosen(env, 'one');
    }
    const shown = await choose(env, c.input, n, ...c.typed);
    if (c.dialog) c.dialog(shown);
    assert.deepEqual((await chosen(env, c.input)).sort(), c.want);
    await expectCleanClose(env);
  });
}

// Enter accepts the dialog when pressed; let go, it would reach the page as a
// lone key-up, and the engine would open the chooser of the focused input
// again (losing the files just chosen).
test('file chooser: the Enter that accepts it does not come back to the page', async () => {
  const env = await start(makeHome());
  await env.page.evaluate(() => { window.keys = []; addEventListener('keyup', (e) => keys.push(e.key), true); });
  await choose(env, 'one', 1, 'notes.txt', 'down:Return', 'up:Return');
  assert.deepEqual(await chosen(env, 'one'), ['notes.txt=home notes']);
  await h.sleep(500);
  assert.equal(fileDialogs(env.run).length, 1, 'no second chooser');
  assert.deepEqual(await env.page.evaluate(() => window.keys), []);
  await expectCleanClose(env);
});

test('file chooser: Cancel chooses nothing and the page goes on', async () => {
  const env = await start(makeHome());
  await choose(env, 'one', 1, 'key:Escape');
  await h.waitFor(() => h.x11Windows(env.pid).length === 1, { what: 'the dialog to go' });
  assert.equal(await env.page.evaluate(() => document.getElementById('one').files.length), 0);
  assert.deepEqual(await env.page.evaluate(() => window.chosen), {});
  await expectCleanClose(env);
});

test('file chooser: the window closes while it is up', async () => {
  const env = await start(makeHome());
  await choose(env, 'one', 1);
  await expectCleanClose(env);
});

// Where the platform theme has a native dialog, that one opens: GTK's, under
// Qt's GTK theme (its windows are of class "Vantrel", Qt's of "vantrel"),
// with nothing of Qt's own dialog shown.
test('file chooser: the platform theme\'s native dialog where there is one (GTK)', async () => {
  const home = makeHome();
  const server = await h.httpServer((req, res) => { res.writeHead(200, { 'content-type': 'text/html' }); res.end(PAGE); });
  const staged = h.stageShell({ page: `<script>location.replace(${JSON.stringify(server.url + '/share.html')})</script>` });
  const run = await h.launch({ staged, env: { HOME: home, QT_QPA_PLATFORMTHEME: 'gtk3', GSETTINGS_BACKEND: 'memory',
    QT_LOGGING_RULES: 'qt.webenginecontext.info=false;vantrel.dialogs.debug=true' } });
  const page = await run.pageAt(server.url);
  await page.waitForFunction(() => document.readyState === 'complete' && window.chosen);
  const env = { run, page, win: await run.window(), pid: await run.shellPid() };
  const box = await page.$eval('#one', (e) => { const r = e.getBoundingClientRect(); return [r.x + 20, r.y + r.height / 2]; });
  xdotool('mousemove', '--window', env.win, String(Math.round(box[0])), String(Math.round(box[1])), 'click', '1');
  const gtk = await h.waitFor(() => h.x11Windows(env.pid).find((w) => w !== env.win && /"Vantrel"$/m.test(h.xprop(w, 'WM_CLASS'))),
    { what: 'a GTK window', timeoutMs: 15000 });
  assert.ok(fileDialogs(run).every((d) => d.texts.length === 0 && d.buttons.length === 0), 'Qt\'s own dialog stays hidden');
  xdotool('windowfocus', '--sync', gtk);
  // GTK opens its location field for a typed path.
  xdotool('type', '--delay', '30', path.join(home, 'talks', 'b.txt'));
  await h.sleep(300);
  xdotool('key', 'Return');
  assert.deepEqual(await chosen(env, 'one'), ['b.txt=talks b']);
  await expectCleanClose(env);
});
