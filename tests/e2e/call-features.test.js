'use strict';
// What a call page uses every day, on a page served over http from 127.0.0.1
// that the staged file:// start page hands over to, as a deployed start page
// does: by navigating to its service, or by showing it in an iframe. Full
// screen, screen sharing, the clipboard, hanging up with window.close(), and
// the captions of the page's dialogs.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const SCREEN = { x: 0, y: 0, width: 1280, height: 1024 };
const LINK = 'http://127.0.0.1/meet/room-42?pin=1&x=é';

function xenv() { return { ...process.env, DISPLAY: h.display() }; }
function xdotool(...args) { return execFileSync('xdotool', args, { env: xenv(), encoding: 'utf8' }); }

// The call service's page: one button per feature, the outcome of each kept
// for the test to read.
function servicePage(title) {
  return `<!doctype html><html><head>${title === null ? '' : `<title>${title}</title>`}</head><body>
<div id="stage" style="background:#234;width:320px;height:180px"></div>
<button id="fullscreen" onclick="goFullScreen()">full screen</button>
<button id="share" onclick="share()">share screen</button>
<button id="copy" onclick="copyLink()">copy meeting link</button>
<button id="popup" onclick="window.pop = window.open('/popup.html', 'chat')">chat</button>
<video id="screen" muted autoplay></video>
<script>
window.out = { keys: [] };
addEventListener('keydown', (e) => out.keys.push(e.key));
addEventListener('pagehide', () => navigator.sendBeacon('/pagehide', location.href));
function goFullScreen() {
  out.fullscreen = document.getElementById('stage').requestFullscreen().then(() => 'entered', (e) => e.name);
}
function copyLink() {
  out.copy = navigator.clipboard.writeText(${JSON.stringify(LINK)}).then(() => 'written', (e) => e.name);
}
function share() {
  out.share = navigator.mediaDevices.getDisplayMedia({ video: true, audio: true }).then(async (stream) => {
    const track = stream.getVideoTracks()[0];
    const video = document.getElementById('screen');
    video.srcObject = stream;
    let frames = 0;
    await new Promise((resolve) => {
      const next = () => video.requestVideoFrameCallback(() => (++frames >= 3 ? resolve() : next()));
      next();
    });
    const { width, height } = track.getSettings();
    const audio = stream.getAudioTracks().length;
    stream.getTracks().forEach((t) => t.stop());
    return { frames, width, height, audio };
  }, (e) => e.name);
}
</script></body></html>`;
}

// A loopback service; `title` null serves an untitled page. Beacons are kept.
async function service(title = 'Team call') {
  const beacons = [];
  const server = await h.httpServer((req, res, body) => {
    if (req.method === 'POST') { beacons.push({ path: req.url, body }); res.end(); return; }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    if (req.url.startsWith('/popup.html')) res.end('<title>Chat</title><p>chat</p>');
    else res.end(servicePage(title));
  });
  server.beacons = beacons;
  return server;
}

// The two ways a start page hands over. An iframe has to allow what its page
// uses, as in any browser.
const HANDOVERS = {
  navigate: (url) => `<script>location.replace(${JSON.stringify(url)} + location.search)</script>`,
  iframe: (url) => `<!doctype html><body style="margin:0">
<iframe src="${url}" allow="fullscreen; display-capture; clipboard-write"
        style="border:0;width:100%;height:100vh"></iframe></body>`,
};

// Starts the shell on a start page that hands over to `server`; gives the
// frame of the service page and the main window.
async function handedOver(server, how = 'navigate') {
  const staged = h.stageShell({ page: HANDOVERS[how](server.url + '/call.html') });
  const run = await h.launch({ staged });
  // Attached once the handover has happened: a page attached to while its
  // main frame moves to another process may keep the old frame.
  const browser = await run.browser();
  const target = await browser.waitForTarget((t) => t.type() === 'page' && !t.url().startsWith('devtools://') &&
    (how !== 'navigate' || t.url().startsWith(server.url)), { timeout: 20000 });
  const page = await target.page();
  const frame = await h.waitFor(() => page.frames().find((f) => f.url().startsWith(server.url + '/call.html')),
    { timeoutMs: 20000, what: 'the service page' });
  await frame.waitForFunction(() => document.readyState === 'complete' && window.out);
  const win = await run.window();
  return { run, page, frame, win };
}

async function outcome(frame, name) {
  return frame.evaluate((n) => window.out[n], name);
}

// Top-level windows of the shell other than the main window (dialogs, popups).
async function otherWindows(run, main) {
  return h.x11Windows(await run.shellPid()).filter((id) => id !== main);
}

async function dialogOf(run, main) {
  return h.waitFor(async () => (await otherWindows(run, main))[0], { what: 'a dialog' });
}

// Keys to a dialog as a user types them: the dialog has the keyboard first.
function typeInto(win, ...keys) {
  xdotool('windowfocus', '--sync', win);
  xdotool('key', '--clearmodifiers', ...keys);
}

async function expectCleanClose(run) {
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
}

// ---- full screen ---------------------------------------------------------

// The window as the desktop sees it: its client area, and with a window
// manager the frame around it.
function outer(win) {
  const info = h.xwininfo(win);
  const m = /= (\d+), (\d+), (\d+), (\d+)/.exec(h.xprop(win, '_NET_FRAME_EXTENTS'));
  const [left, right, top, bottom] = m ? m.slice(1).map(Number) : [0, 0, 0, 0];
  return { x: info.x - left, y: info.y - top, width: info.width + left + right, height: info.height + top + bottom };
}

function client(win) {
  const { x, y, width, height } = h.xwininfo(win);
  return { x, y, width, height };
}

async function expectFullScreen(frame, win) {
  await h.waitFor(() => JSON.stringify(client(win)) === JSON.stringify(SCREEN),
    { what: 'the window to cover the screen', timeoutMs: 10000 });
  assert.equal(await frame.evaluate(() => document.fullscreenElement && document.fullscreenElement.id), 'stage');
  assert.deepEqual(await frame.evaluate(() => [screen.width, screen.height, innerWidth, innerHeight]),
    [SCREEN.width, SCREEN.height, SCREEN.width, SCREEN.height]);
}

async function expectBack(frame, win, before) {
  await h.waitFor(async () => JSON.stringify(outer(win)) === JSON.stringify(before) &&
    !(await frame.evaluate(() => document.fullscreenElement)),
  { what: `the window back at ${JSON.stringify(before)}, now ${JSON.stringify(outer(win))}`, timeoutMs: 10000 });
  const hints = h.xprop(win, 'WM_NORMAL_HINTS');
  const { width, height } = h.xwininfo(win);
  assert.match(hints, new RegExp(`minimum size: ${width} by ${height}`), hints);
  assert.match(hints, new RegExp(`maximum size: ${width} by ${height}`), hints);
}

async function enterFullScreen(frame, win, { wm = false } = {}) {
  await frame.click('#fullscreen');
  assert.equal(await outcome(frame, 'fullscreen'), 'entered');
  await expectFullScreen(frame, win);
  // A window manager knows, so that it keeps the window above its panels.
  if (wm) assert.match(h.xprop(win, '_NET_WM_STATE'), /_NET_WM_STATE_FULLSCREEN/);
}

for (const setup of ['without a window manager', 'under openbox']) {
  test(`full screen ${setup}: the window covers the screen, Escape or exitFullscreen() leave, and it is back at 1050x739 where it was`, async () => {
    const wm = setup === 'under openbox';
    if (wm) await h.startWindowManager();
    try {
      const server = await service();
      const { run, frame, win } = await handedOver(server);
      assert.equal(await frame.evaluate(() => document.fullscreenEnabled), true);
      // Moved off the centre first, so that "where it was" is not where a new window goes.
      if (wm) xdotool('windowmove', '--sync', win, '40', '60');
      await h.sleep(300);
      const before = outer(win);
      // The outer size is the window's fixed size (a window manager's frame included).
      assert.deepEqual([before.width, before.height], [1050, 739]);

      await enterFullScreen(frame, win, { wm: !!wm });
      xdotool('key', 'Escape');
      await expectBack(frame, win, before);
      assert.ok(!(await frame.evaluate(() => out.keys.includes('Escape'))), 'the Escape that leaves is not the page\'s');

      await enterFullScreen(frame, win, { wm: !!wm });
      await frame.evaluate(() => document.exitFullscreen());
      await expectBack(frame, win, before);

      // Outside full screen Escape is the page's key again and hangs nothing up.
      xdotool('key', 'Escape');
      await h.waitFor(() => frame.evaluate(() => out.keys.includes('Escape')), { what: 'the page to see Escape' });
      assert.equal(run.child.exitCode, null);
      await run.kill();
    } finally {
      if (wm) await h.stopWindowManager();
    }
  });
}

test('a full-screen request in the service\'s iframe fills the screen too, and a reload while full screen gives the window back', async () => {
  const server = await service();
  const { run, page, frame, win } = await handedOver(server, 'iframe');
  const before = outer(win);
  await enterFullScreen(frame, win);
  await frame.evaluate(() => document.exitFullscreen());
  await expectBack(frame, win, before);

  await enterFullScreen(frame, win);
  await page.reload();
  const again = await h.waitFor(() => page.frames().find((f) => f.url().startsWith(server.url + '/call.html')),
    { what: 'the service page again' });
  await expectBack(again, win, before);
  await run.kill();
});

// ---- screen sharing ------------------------------------------------------

for (const how of Object.keys(HANDOVERS)) {
  test(`getDisplayMedia (${how} handover) asks first: Share gives a whole-screen track with frames, Cancel a NotAllowedError`, async () => {
    const server = await service();
    const { run, frame, win } = await handedOver(server, how);

    await h.userClick(run, frame, '#share');
    let dialog = await dialogOf(run, win);
    // The iframe's start page has no title: its window has no caption. The
    // picker is not told which frame asks, and names the start page's host.
    const untitled = (await run.engine()).picker ? 'Vantrel' : new URL(server.url).host;
    assert.equal(h.caption(dialog), how === 'navigate' ? 'Team call' : untitled);
    typeInto(dialog, ...await run.shareScreenKeys());
    const shared = await outcome(frame, 'share');
    assert.equal(typeof shared, 'object', `the share failed: ${shared}`);
    assert.ok(shared.frames >= 3, JSON.stringify(shared));
    // The whole screen; asked with audio too, which the engine does not capture on Linux.
    assert.deepEqual([shared.width, shared.height], [SCREEN.width, SCREEN.height], JSON.stringify(shared));

    // Enter and Escape both keep the screen to the user.
    for (const key of ['Return', 'Escape']) {
      await h.userClick(run, frame, '#share');
      dialog = await dialogOf(run, win);
      typeInto(dialog, key);
      assert.equal(await outcome(frame, 'share'), 'NotAllowedError', key);
    }
    await run.kill();
  });
}

// Where the engine lets the user choose the source (Qt 6.7 and later): the
// lists follow the desktop while the picker is up, Enter shares nothing, and
// the page gets exactly the window chosen.
const PICKER_PAGE = `<!doctype html><title>Team call</title><button id="share" style="width:200px;height:60px"
onclick="window.shared = navigator.mediaDevices.getDisplayMedia({ video: true }).then((s) => {
  const { displaySurface, width, height } = s.getVideoTracks()[0].getSettings();
  s.getTracks().forEach((t) => t.stop());
  return { displaySurface, width, height };
}, (e) => e.name)">share</button>`;

function pickerSources(run) {
  return [...run.stderr.matchAll(/vantrel\.picker: sources: (\{.*\})$/gm)].map((m) => JSON.parse(m[1]));
}

test('the picker lists screens and windows as they come and go; Enter shares nothing, and the page gets the window chosen', async (t) => {
  const note = (title) => {
    const child = require('node:child_process').spawn('xmessage', ['-title', title, title], { env: xenv(), stdio: 'ignore' });
    t.after(() => child.kill());
    return child;
  };
  const run = await h.launch({ staged: h.stageShell({ page: PICKER_PAGE }),
    env: { QT_LOGGING_RULES: 'qt.webenginecontext.info=false;vantrel.picker.debug=true' } });
  const page = await run.page();
  if (!(await run.engine()).picker) { t.skip('this engine shares the whole screen after a yes: no picker'); await run.kill(); return; }
  // The desktop names its windows through the window manager.
  await h.startWindowManager();
  t.after(() => h.stopWindowManager());
  note('Notes before');
  const win = await run.window();
  const windowsListed = (title) => h.waitFor(() => {
    const last = pickerSources(run).at(-1);
    return last && last.windows.includes(title) && last;
  }, { timeoutMs: 15000, what: `${title} in the picker: ${JSON.stringify(pickerSources(run).at(-1))}` });

  await h.userClick(run, page, '#share');
  let dialog = await dialogOf(run, win);
  assert.equal(h.caption(dialog), 'Team call');
  let sources = await windowsListed('Notes before');
  assert.equal(sources.screens.length, 1, JSON.stringify(sources));
  typeInto(dialog, 'Return');
  assert.equal(await page.evaluate(() => window.shared), 'NotAllowedError');

  await h.userClick(run, page, '#share');
  dialog = await dialogOf(run, win);
  await windowsListed('Notes before');
  // A window that opens while the picker is up joins the list.
  note('Notes after');
  sources = await windowsListed('Notes after');
  const chosen = sources.windows.indexOf('Notes before');
  typeInto(dialog, 'Tab', ...Array(chosen).fill('Down'), 'space', 'alt+s');
  const shared = await page.evaluate(() => window.shared);
  const size = h.xwininfo(xdotool('search', '--onlyvisible', '--name', '^Notes before$').split('\n')[0]);
  assert.equal(shared.displaySurface, 'window', JSON.stringify(shared));
  assert.ok(Math.abs(shared.width - size.width) <= 2 && shared.height >= size.height && shared.height <= size.height + 40,
    `the window's ${size.width}x${size.height}, the page got ${JSON.stringify(shared)}`);
  await run.kill();
});

// ---- clipboard -----------------------------------------------------------

function xClipboard() {
  return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-target', 'UTF8_STRING'], { env: xenv(), encoding: 'utf8', timeout: 5000 });
}

for (const how of Object.keys(HANDOVERS)) {
  test(`"copy meeting link" (${how} handover) puts the text on the X clipboard; reading it stays refused`, async () => {
    const server = await service();
    const { run, frame } = await handedOver(server, how);
    await frame.click('#copy');
    assert.equal(await outcome(frame, 'copy'), 'written');
    await h.waitFor(() => xClipboard() === LINK, { what: 'the link on the clipboard' })
      .catch((e) => { throw new Error(`${e.message}; it holds ${JSON.stringify(xClipboard())}`); });
    const read = await frame.evaluate(() => navigator.clipboard.readText().then(() => 'read', (e) => e.name));
    assert.equal(read, 'NotAllowedError');
    await run.kill();
  });
}

// What the user copied, held on the X clipboard by xclip until something else takes it.
function userCopied(text) {
  const { spawn } = require('node:child_process');
  const owner = spawn('xclip', ['-i', '-quiet', '-selection', 'clipboard'], { env: xenv(), stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(text);
  h.addCleanup(() => owner.kill());
  return h.waitFor(() => { try { return xClipboard() === text; } catch { return false; } }, { what: 'the user\'s text on the clipboard' });
}

// Every way a page writes the clipboard, tried on its own every 100 ms for
// 1.5 s; what each gave is posted back. No user action reaches this page.
const WRITER_PAGE = `<!doctype html><title>Writer</title><body><textarea id="t">by execCommand</textarea><script>
const tries = { execCommand: [], writeText: [], write: [] };
document.addEventListener('copy', (e) => { e.clipboardData.setData('text/plain', 'by the copy event'); e.preventDefault(); });
const started = Date.now();
const timer = setInterval(async () => {
  const t = document.getElementById('t');
  t.focus(); t.select();
  tries.execCommand.push(document.execCommand('copy'));
  tries.writeText.push(await navigator.clipboard.writeText('by writeText').then(() => 'written', (e) => e.name));
  tries.write.push(await navigator.clipboard.write([new ClipboardItem({ 'text/plain': new Blob(['by write'], { type: 'text/plain' }) })])
    .then(() => 'written', (e) => e.name));
  if (Date.now() - started > 1500) { clearInterval(timer); navigator.sendBeacon('/tries', JSON.stringify(tries)); }
}, 100);
</script></body>`;

test('without a user action a page writes nothing on the clipboard, by any means; a frame not allowed clipboard-write writes nothing on a click', async () => {
  await h.ensureDisplay();
  await userCopied('what the user copied');
  let tries = null;
  const server = await h.httpServer((req, res, body) => {
    if (req.url === '/tries') tries = JSON.parse(body);
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(req.url.startsWith('/frame') ? servicePage('Framed') : WRITER_PAGE);
  });
  const staged = h.stageShell({ page: `<script>location.replace(${JSON.stringify(server.url + '/writer')})</script>` });
  const run = await h.launch({ staged });
  // Nothing is evaluated in the page: a script run from outside counts as a user action.
  await h.waitFor(() => tries, { what: 'the tries posted', timeoutMs: 20000 });
  assert.ok(tries.execCommand.length >= 5, JSON.stringify(tries));
  assert.equal(xClipboard(), 'what the user copied', JSON.stringify(tries));
  assert.deepEqual([...new Set(tries.execCommand)], [false]);
  assert.deepEqual([...new Set(tries.writeText)], ['NotAllowedError']);
  assert.deepEqual([...new Set(tries.write)], ['NotAllowedError']);
  assert.equal(xClipboard(), 'what the user copied');
  await run.kill();

  // A cross-origin frame that was not allowed clipboard-write, clicked.
  const other = await service();
  const framing = await h.httpServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(`<iframe src="${other.url.replace('127.0.0.1', 'localhost')}/call.html" style="width:100%;height:90vh"></iframe>`);
  });
  const staged2 = h.stageShell({ page: `<script>location.replace(${JSON.stringify(framing.url + '/')})</script>` });
  const run2 = await h.launch({ staged: staged2 });
  const browser = await run2.browser();
  const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().startsWith(framing.url), { timeout: 20000 });
  const page = await target.page();
  const frame = await h.waitFor(() => page.frames().find((f) => f.url().includes('/call.html')), { what: 'the frame' });
  await frame.waitForFunction(() => document.readyState === 'complete' && window.out);
  // Run from outside, as a user action: the frame is active, only not allowed.
  assert.equal(await frame.evaluate(() => { copyLink(); return out.copy; }), 'NotAllowedError');
  assert.match(await frame.evaluate(() => navigator.clipboard.writeText('x').then(() => 'written', (e) => e.message)),
    /permissions policy/);
  assert.equal(xClipboard(), 'what the user copied');
  await run2.kill();
});

// ---- window.close() --------------------------------------------------------

test('window.close() of the page hangs up like the close box: pagehide runs, then the exit event once; a popup\'s closes only the popup', async () => {
  const server = await service();
  const { run, page, frame, win } = await handedOver(server);

  await frame.click('#popup');
  const popup = await h.waitFor(async () => (await otherWindows(run, win))[0], { what: 'the popup window' });
  await frame.evaluate(() => window.pop.close());
  await h.waitFor(async () => !(await otherWindows(run, win)).includes(popup), { what: 'the popup to go' });
  await h.sleep(500);
  assert.equal(run.child.exitCode, null, 'the popup\'s close left the call running');
  assert.deepEqual(server.beacons, []);

  page.evaluate(() => setTimeout(() => window.close(), 0)).catch(() => {});
  await expectCleanClose(run);
  assert.deepEqual(server.beacons.map((b) => b.path), ['/pagehide']);
});

test('the service in an iframe hangs up with top.close()', async () => {
  const server = await service();
  const { run, frame } = await handedOver(server, 'iframe');
  frame.evaluate(() => setTimeout(() => top.close(), 0)).catch(() => {});
  await expectCleanClose(run);
  assert.deepEqual(server.beacons.map((b) => b.path), ['/pagehide']);
});

test('window.close() twice, or with the close box at once, still signals the exit event once', async () => {
  const server = await service();
  const { run, page, win } = await handedOver(server);
  page.evaluate(() => { window.close(); window.close(); }).catch(() => {});
  try { execFileSync(require('node:path').join(h.BUILD, 'wm-close'), [win], { env: xenv() }); } catch (e) { /* already gone */ }
  await expectCleanClose(run);
  assert.deepEqual(server.beacons.map((b) => b.path), ['/pagehide']);
});

// ---- dialogs -------------------------------------------------------------

const DIALOGS = [
  { kind: 'alert', call: () => alert('hello'), answer: undefined },
  { kind: 'confirm', call: () => confirm('leave?'), answer: true },
  { kind: 'prompt', call: () => prompt('name?', 'Ann & Bob'), answer: 'Ann & Bob' },
];

// Raises a dialog in `frame`, reads its caption and accepts it with Enter.
async function dialogCaption(run, win, frame, call) {
  const answered = frame.evaluate((source) => new Promise((resolve) => {
    setTimeout(() => resolve({ answer: (0, eval)(`(${source})()`) }), 0);
  }), call.toString());
  const dialog = await dialogOf(run, win);
  const caption = h.caption(dialog);
  typeInto(dialog, 'Return');
  return { caption, answer: (await answered).answer };
}

test('alert, confirm and prompt are captioned by the window\'s caption, else by the host, never by the address', async () => {
  const server = await service();
  const { run, frame, win } = await handedOver(server);
  await h.waitFor(() => h.caption(win) === 'Team call', { what: 'the caption' });
  for (const d of DIALOGS) {
    const got = await dialogCaption(run, win, frame, d.call);
    assert.deepEqual(got, { caption: 'Team call', answer: d.answer }, d.kind);
  }
  await frame.evaluate(() => { document.title = ''; });
  await h.waitFor(() => h.caption(win) === '', { what: 'an empty caption' });
  const host = new URL(server.url).host;
  assert.equal((await dialogCaption(run, win, frame, DIALOGS[0].call)).caption, host);
  await run.kill();
});

test('dialogs of an untitled start page and of its service iframe show the shell\'s name and the host', async () => {
  const server = await service(null);
  const { run, page, frame, win } = await handedOver(server, 'iframe');
  await h.waitFor(() => h.caption(win) === '', { what: 'an empty caption' });
  assert.match(page.url(), /userId=/);
  assert.equal((await dialogCaption(run, win, frame, DIALOGS[0].call)).caption, new URL(server.url).host);
  assert.equal((await dialogCaption(run, win, page.mainFrame(), DIALOGS[0].call)).caption, 'Vantrel');
  await run.kill();
});
