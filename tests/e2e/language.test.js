'use strict';
// The user's language: what the shell itself shows (a question of its own, a
// page's message box, the error page) is in it, and every request tells the
// server which languages the user reads. Pages served over http from
// 127.0.0.1, handed over by the start page as a deployed one does.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const net = require('node:net');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

function xdotool(...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() }, encoding: 'utf8' });
}

// Gives `win` the keyboard and waits until it has it: keys typed before
// would go elsewhere.
async function focusWindow(win) {
  await h.waitFor(() => {
    xdotool('windowfocus', '--sync', win);
    return Number(execFileSync('xdotool', ['getwindowfocus'], { env: { ...process.env, DISPLAY: h.display() }, encoding: 'utf8' })) === Number(win);
  }, { what: `window ${win} to have the keyboard` });
}

// One environment per row: only LANG speaks, whatever the machine has set.
const LANGUAGES = [
  {
    name: 'German under LANG=de_DE.UTF-8',
    lang: 'de_DE.UTF-8',
    header: 'de-DE,de;q=0.9,en;q=0.8',
    share: { texts: ['Ihren gesamten Bildschirm in diesem Anruf teilen?',
      'Die Seite sieht alles auf dem Bildschirm, auch andere Fenster, bis sie das Teilen beendet.'],
    buttons: ['Bildschirm &teilen', 'Abbrechen'] },
    picker: { texts: ['Wählen Sie, was Sie in diesem Anruf teilen:', 'Bildschirme', 'Fenster'], buttons: ['&Teilen', 'Abbrechen'] },
    confirmButtons: ['OK', 'Abbrechen'],
    // The engine's entries (Qt's translation of them) and the shell's own.
    menu: ['Zurück', 'Vorwärts', 'Neu laden', 'Seite speichern', 'Quelltext der Seite anzeigen', 'Inspizieren',
      'DevTools &anzeigen', 'DevTools schließen'],
    errorPage: /^Die URL http:\/\/127\.0\.0\.1:\d+\/ konnte nicht geladen werden, Fehler net::ERR_CONNECTION_REFUSED \(-102\)\.$/,
  },
  {
    name: 'English under LANG=C',
    lang: 'C',
    header: 'en-US,en;q=0.9',
    share: { texts: ['Share your entire screen with this call?',
      'The page will see everything on the screen, other windows included, until it stops sharing.'],
    buttons: ['&Share screen', 'Cancel'] },
    picker: { texts: ['Choose what to share with this call:', 'Screens', 'Windows'], buttons: ['&Share', 'Cancel'] },
    confirmButtons: ['OK', 'Cancel'],
    menu: ['Back', 'Forward', 'Reload', 'Save page', 'View page source', 'Inspect', '&Show DevTools', 'Close DevTools'],
    errorPage: /^Failed to load URL http:\/\/127\.0\.0\.1:\d+\/ with error net::ERR_CONNECTION_REFUSED \(-102\)\.$/,
  },
];

function servicePage() {
  return `<!doctype html><html><head><title>Call</title></head><body style="margin:0">
<button id="share" style="position:absolute;left:20px;top:20px;width:200px;height:60px"
  onclick="out.share = navigator.mediaDevices.getDisplayMedia({ video: true }).then(() => 'shared', (e) => e.name)">share</button>
<script>window.out = {};</script></body></html>`;
}

// A port nobody listens on: taken free, then closed again.
async function closedPort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// The dialogs the shell has shown so far, as its dialog log has them; the
// main window is one too.
function shownDialogs(run) {
  return [...run.stderr.matchAll(/dialog shown: (\{.*\})$/gm)].map((m) => JSON.parse(m[1]))
    .filter((d) => d.class !== 'CVantrelDlg');
}

async function nextDialog(run, count) {
  return h.waitFor(() => shownDialogs(run)[count], { what: `dialog number ${count + 1}; stderr: ${run.stderr}` });
}

// What a user does: a click of the mouse at the element, in the window.
async function clickAt(win, frame, selector) {
  const box = await frame.$eval(selector, (e) => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
  xdotool('mousemove', '--window', win, String(Math.round(box[0])), String(Math.round(box[1])), 'click', '1');
}

async function escapeDialog(run, pid, main) {
  const dialog = await h.waitFor(() => h.x11Windows(pid).find((id) => id !== main), { what: 'the dialog window' });
  await focusWindow(dialog);
  xdotool('key', '--clearmodifiers', 'Escape');
}

for (const c of LANGUAGES) {
  test(`${c.name}: the share question, a message box, the context menu and the error page, and the Accept-Language header`, async () => {
    const heard = [];
    const server = await h.httpServer((req, res) => {
      heard.push({ path: req.url, language: req.headers['accept-language'] });
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(servicePage());
    });
    const staged = h.stageShell({ page: `<script>location.replace(${JSON.stringify(server.url + '/call.html')})</script>` });
    const run = await h.launch({
      staged,
      env: { LANG: c.lang, LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '',
        QT_LOGGING_RULES: 'qt.webenginecontext.info=false;vantrel.dialogs.debug=true;vantrel.client.debug=true' },
    });
    const page = await run.pageAt(server.url);
    await page.waitForFunction(() => document.readyState === 'complete' && window.out);
    const win = await run.window();
    const pid = await run.shellPid();

    // Every request the page made said which languages the user reads.
    assert.ok(heard.length > 0);
    for (const r of heard) assert.equal(r.language, c.header, r.path);
    assert.equal(await page.evaluate(() => navigator.languages.join(',')), c.header.replace(/;q=0\.\d/g, ''));

    // The shell's own question.
    await clickAt(win, page.mainFrame(), '#share');
    const share = await nextDialog(run, 0);
    // The yes-or-no question, or where the engine lets the user choose, the picker.
    assert.deepEqual({ texts: share.texts, buttons: share.buttons }, (await run.engine()).picker ? c.picker : c.share);
    await escapeDialog(run, pid, win);
    assert.equal(await page.evaluate(() => out.share), 'NotAllowedError');

    // A page's message box: the page's text, the buttons in the user's language.
    page.evaluate(() => { setTimeout(() => { out.confirmed = confirm('Leave the call?'); }); });
    const box = await nextDialog(run, 1);
    assert.deepEqual({ texts: box.texts, buttons: box.buttons }, { texts: ['Leave the call?'], buttons: c.confirmButtons });
    await escapeDialog(run, pid, win);
    await page.waitForFunction(() => out.confirmed === false);

    // The page's context menu.
    xdotool('mousemove', '--window', win, '600', '400', 'click', '3');
    const menu = await h.waitFor(() => /vantrel\.client: context menu: (.*)/.exec(run.stderr), { what: 'the context menu' });
    assert.deepEqual(menu[1].split('|'), c.menu);
    await h.sleep(400);
    xdotool('key', 'Escape');

    // The error page of a load that fails.
    const port = await closedPort();
    await page.evaluate((url) => { location.href = url; }, `http://127.0.0.1:${port}/`);
    const failed = await run.pageAt(`http://127.0.0.1:${port}/`);
    await failed.waitForFunction(() => document.querySelector('h2'), { timeout: 20000 });
    assert.match(await failed.$eval('h2', (e) => e.textContent), c.errorPage);

    failed.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
    const r = await run.result();
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.equal(r.signalledTimes, 1, r.stdout);
  });
}
