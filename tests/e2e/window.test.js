'use strict';
// The shell's one window as the desktop sees it: fixed size, centred, the
// page's title as caption, the application icon, and the ways a user closes it.
// Every test runs twice: on a bare Xvfb, where the client area is the whole
// window, and under openbox, which frames it.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const SCREEN = { width: 1280, height: 1024 };
const SIZE = { width: 1050, height: 739 };

function xenv() { return { ...process.env, DISPLAY: h.display() }; }

async function started(options = {}) {
  const run = await h.launch(options);
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const win = await run.window();
  return { run, page, win };
}

async function expectCleanClose(run) {
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
}

// Widths and heights of the images in _NET_WM_ICON (width, height, pixels...).
function iconSizes(win) {
  const out = execFileSync('xprop', ['-len', '4000000', '-id', win, '-f', '_NET_WM_ICON', '32c', '=$0+', '_NET_WM_ICON'],
    { env: xenv(), encoding: 'utf8', maxBuffer: 64 << 20 });
  const at = out.indexOf('=');
  if (at < 0) return [];
  const cards = out.slice(at + 1).split(',').map(Number);
  const sizes = [];
  for (let i = 0; i + 1 < cards.length; i += 2 + cards[i] * cards[i + 1]) sizes.push(`${cards[i]}x${cards[i + 1]}`);
  return sizes;
}

// What a window manager sends when the close button is pressed (xdotool's
// windowclose destroys the window instead).
const WM_CLOSE = path.join(h.BUILD, 'wm-close');

async function captionBecomes(win, want) {
  try {
    await h.waitFor(() => h.caption(win) === want, { what: `caption ${JSON.stringify(want)}` });
  } catch (e) {
    throw new Error(`${e.message}; it reads ${JSON.stringify(h.caption(win))}`);
  }
}

const CENTRED = { x: (SCREEN.width - SIZE.width) / 2, y: Math.floor((SCREEN.height - SIZE.height) / 2) };

for (const wm of [false, true]) {
describe(wm ? 'under openbox' : 'without a window manager', () => {
before(() => (wm ? h.startWindowManager() : h.stopWindowManager()));

test('the window is 1050x739 outside, centred, of fixed size, and the page fills it', async () => {
  const { run, page, win } = await started();
  if (wm) await h.waitFor(() => h.frameExtents(win)[2] > 0, { what: 'the frame' });
  else assert.deepEqual(h.frameExtents(win), [0, 0, 0, 0]);
  const o = h.outerGeometry(win);
  assert.deepEqual({ width: o.width, height: o.height }, SIZE);
  assert.ok(Math.abs(o.x - CENTRED.x) <= 1 && Math.abs(o.y - CENTRED.y) <= 1, `at ${o.x},${o.y}`);
  const hints = h.xprop(win, 'WM_NORMAL_HINTS');
  assert.match(hints, new RegExp(`minimum size: ${o.client.width} by ${o.client.height}`), hints);
  assert.match(hints, new RegExp(`maximum size: ${o.client.width} by ${o.client.height}`), hints);
  assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [o.client.width, o.client.height]);
  await run.kill();
});

test('the window asks for a close button and no minimise or maximise button', async () => {
  const { run, win } = await started();
  // _MOTIF_WM_HINTS: flags, functions, decorations, ...
  const m = /= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)/.exec(h.xprop(win, '_MOTIF_WM_HINTS'));
  assert.ok(m, 'Motif hints are set');
  const [flags, functions, decorations] = m.slice(1).map(Number);
  const MWM = { functions: 1, decorations: 2, all: 1, minimize: 8, maximize: 16, close: 32, decorMinimize: 32, decorMaximize: 64 };
  assert.equal(flags & (MWM.functions | MWM.decorations), MWM.functions | MWM.decorations);
  assert.deepEqual({ all: functions & MWM.all, minimize: functions & MWM.minimize, maximize: functions & MWM.maximize, close: functions & MWM.close },
    { all: 0, minimize: 0, maximize: 0, close: MWM.close });
  assert.equal(decorations & (MWM.all | MWM.decorMinimize | MWM.decorMaximize), 0);
  if (wm) {
    // openbox keeps its minimise button whatever a window asks; maximising a
    // window of fixed size is not among what it allows.
    const actions = h.xprop(win, '_NET_WM_ALLOWED_ACTIONS');
    assert.match(actions, /_NET_WM_ACTION_CLOSE/);
    assert.doesNotMatch(actions, /MAXIMIZE|_NET_WM_ACTION_RESIZE/);
  }
  await run.kill();
});

if (wm) {
  test('the window keeps its size when asked to resize, and stays where it was moved after being minimised', async () => {
    const { run, win } = await started();
    await h.waitFor(() => h.outerGeometry(win).width === SIZE.width && h.outerGeometry(win).height === SIZE.height, { what: 'the framed size' });
    const x = (cmd, ...args) => execFileSync('xdotool', [cmd, ...args], { env: xenv() });
    x('windowsize', win, '600', '400');
    await h.sleep(500);
    assert.deepEqual((({ width, height }) => ({ width, height }))(h.outerGeometry(win)), SIZE);
    x('windowmove', win, '20', '30');
    await h.waitFor(() => h.outerGeometry(win).x !== CENTRED.x, { what: 'the move' });
    const moved = h.outerGeometry(win);
    x('windowminimize', win);
    await h.waitFor(() => !h.xwininfo(win).mapped, { what: 'minimised' });
    x('windowactivate', win);
    await h.waitFor(() => h.xwininfo(win).mapped, { what: 'restored' });
    await h.sleep(500);
    const back = h.outerGeometry(win);
    assert.deepEqual({ x: back.x, y: back.y, width: back.width, height: back.height },
      { x: moved.x, y: moved.y, width: SIZE.width, height: SIZE.height });
    await run.kill();
  });
}

test('the window carries the application icon in all its sizes', async () => {
  const { run, win } = await started();
  assert.deepEqual(iconSizes(win).sort(), ['16x16', '24x24', '32x32', '48x48', '64x64', '96x96', '128x128', '256x256'].sort());
  await run.kill();
});

test('the window\'s class is the application\'s, whatever the executable is called', async () => {
  // Desktops match the window to the installed desktop entry by this class.
  const staged = h.stageShell();
  const renamed = path.join(staged.dir, 'call-window');
  fs.renameSync(staged.shell, renamed);
  const { run, win } = await started({ staged: { ...staged, shell: renamed } });
  assert.match(h.xprop(win, 'WM_CLASS'), /^WM_CLASS\(STRING\) = "call-window", "vantrel"$/m);
  await run.kill();
});

test('the caption follows the document title as the page changes it', async () => {
  const { run, page, win } = await started({ staged: h.stageShell({ page: '<title>First call</title><body>x</body>' }) });
  await captionBecomes(win, 'First call');
  for (const title of ['Zweite Runde é 😀', '"quoted" <b>&amp;</b>']) {
    await page.evaluate((t) => { document.title = t; }, title);
    await captionBecomes(win, title);
  }
  await run.kill();
});

// Qt itself would put the application's name into _NET_WM_NAME here.
test('a page without a title, or one that clears it, leaves the caption empty', async () => {
  const untitled = await started({ staged: h.stageShell({ page: '<body>untitled</body>' }) });
  await captionBecomes(untitled.win, '');
  await untitled.run.kill();

  const cleared = await started();
  await captionBecomes(cleared.win, 'Fixture');
  await cleared.page.evaluate(() => { document.title = ''; });
  await captionBecomes(cleared.win, '');
  await cleared.run.kill();
});

test('the close button (WM_DELETE_WINDOW) closes the shell cleanly', async () => {
  const { run, win } = await started();
  execFileSync(WM_CLOSE, [win], { env: xenv() });
  await expectCleanClose(run);
});

// Escape ends the dialog only when the dialog itself has the keyboard focus;
// in the page it is the page's key (a stray Escape must not hang up a call).
test('Escape in the page goes to the page and leaves the call running', async () => {
  const { run, page, win } = await started();
  await page.evaluate(() => { window.keysSeen = []; addEventListener('keydown', (e) => window.keysSeen.push(e.key)); });
  // A real click gives the page the keyboard focus; XTEST keys then go where a user's would.
  execFileSync('xdotool', ['mousemove', '--window', win, '500', '300', 'click', '1'], { env: xenv() });
  await h.waitFor(() => page.evaluate(() => document.hasFocus()), { what: 'page focus' });
  execFileSync('xdotool', ['key', 'Escape'], { env: xenv() });
  await h.waitFor(() => page.evaluate(() => window.keysSeen.includes('Escape')), { what: 'the page to see Escape' });
  await h.sleep(1000);
  assert.equal(run.child.exitCode, null, 'the shell is still running');
  assert.equal(await page.evaluate(() => TY.test()[0]), 200);
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  await expectCleanClose(run);
});

// Over about 16 MB the X server refuses the property and the connection goes.
const LONG_TITLE = `<script>document.title = 'Long ' + '\\u00e9'.repeat(9 << 20);</script>`;
const LONG_CAPTION = ('Long ' + '\u00e9'.repeat(1100)).slice(0, 1024);
test('a title of 19 MB of UTF-8 shows its first 1024 characters, in the main window and in a popup', async () => {
  const staged = h.stageShell({
    page: `<title>x</title><body><button id="open" onclick="window.open('popup.html', 'p')">open</button>${LONG_TITLE}</body>`,
    files: { 'popup.html': `<body>popup${LONG_TITLE}</body>` },
  });
  const { run, page, win } = await started({ staged });
  await captionBecomes(win, LONG_CAPTION);
  await page.click('#open');
  const pid = await run.shellPid();
  const popup = await h.waitFor(() => h.x11Windows(pid).find((id) => id !== win), { what: 'the popup window' });
  await captionBecomes(popup, LONG_CAPTION);
  assert.equal(run.child.exitCode, null, 'the shell is still running');
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  await expectCleanClose(run);
});
});
}
