'use strict';
// The shell on a Wayland desktop: sway (and weston, where Qt draws the frame)
// headless, as an ordinary account in namespaces of their own
// (tests/e2e/wayland.js). Each behaviour is checked on both paths a user can
// get: Qt's own Wayland platform, which Qt picks when WAYLAND_DISPLAY is set,
// and X11 through Xwayland (QT_QPA_PLATFORM=xcb).

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { waylandSession, missing, PATHS } = require('./wayland');
const fs = require('node:fs');
const { join } = require('node:path');
const { spawn } = require('node:child_process');

const A11Y_LAUNCHER = '/usr/libexec/at-spi-bus-launcher';
const ATSPI_TREE = join(h.ROOT, 'tests/tools/atspi-tree.py');


after(h.cleanupAll);

const OUTPUT = { width: 1280, height: 1024 };

const PAGE = `<!doctype html><html><head><title>Wayland call</title></head><body style="margin:0;background:#3a7">
<div id="stage" style="background:#234;width:320px;height:180px"></div>
<button id="fullscreen" onclick="out.fullscreen = stage.requestFullscreen().then(() => 'entered', (e) => e.name)">full</button>
<button id="popup" onclick="window.open('popup.html', 'chat')">chat</button>
<button id="copy" onclick="out.copy = navigator.clipboard.writeText(document.title + ' é').then(() => 'written', (e) => e.name)">copy</button>
<button id="share" onclick="share()">share</button>
<script>
window.out = {};
function share() {
  const asked = performance.now();
  out.share = navigator.mediaDevices.getDisplayMedia({ video: true })
    .then((s) => { s.getTracks().forEach((t) => t.stop()); return { answer: 'a track' }; },
          (e) => ({ answer: e.name, ms: performance.now() - asked }));
}
</script></body></html>`;
const FILES = {
  'popup.html': '<title>Chat</title><p>chat</p><button id="more" onclick="window.open(\'more.html\', \'more\')">more</button>',
  'more.html': '<title>More</title><p>more</p>',
};

let sway = null;
async function swaySession(t) {
  const lacking = missing('sway');
  if (lacking) { t.skip(lacking); return null; }
  if (!sway) {
    sway = await waylandSession({ compositor: 'sway' });
    sway.services = await h.desktopServices(sway.bus);
  }
  return sway;
}

let weston = null;
async function westonSession(t) {
  const lacking = missing('weston');
  if (lacking) { t.skip(lacking); return null; }
  // The sway session carries its own debugging port out already.
  if (!weston) weston = await waylandSession({ compositor: 'weston', port: h.PORT + 1 });
  return weston;
}

async function start(session, path, extra = {}) {
  const run = await h.launch({ session, staged: h.stageShell({ page: PAGE, files: FILES }), env: { ...path.env, ...extra.env } });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const pid = await run.shellPid();
  const main = await session.waitForView(pid, (v) => v.name === 'Wayland call', 'the main window');
  return { run, page, pid, main };
}

async function expectCleanClose(run) {
  const r = await run.result();
  assert.deepEqual({ status: r.exitStatus, signalled: r.signalledTimes, left: r.leftBehind },
    { status: 0, signalled: 1, left: 0 }, r.stdout + r.stderr);
  return r;
}

for (const path of PATHS) {
  test(`${path.name}: the window floats at its fixed size, mirrors the title (empty too) and closes through the compositor`, async (t) => {
    const session = await swaySession(t);
    if (!session) return;
    const { run, page, pid, main } = await start(session, path);
    // sway draws the frame and never says how large it is: the contents keep the fixed size.
    assert.deepEqual({ shell: main.shell, floating: main.floating, content: main.content },
      { shell: path.shell, floating: true, content: { width: 1050, height: 739 } });
    assert.equal(main.appId || main.xClass, 'vantrel');
    await page.evaluate(() => { document.title = ''; });
    await session.waitForView(pid, (v) => v.id === main.id && v.name === '', 'an empty caption').catch((e) => { throw new Error(e.message + JSON.stringify(session.viewsOf(pid)) + run.stderr); });
    session.swaymsg(`[con_id=${main.id}]`, 'kill');
    const r = await expectCleanClose(run);
    assert.doesNotMatch(r.stderr, /qt\.qpa\.plugin|Could not find the Qt platform plugin/);
  });

  test(`${path.name}: dialogs and popups float over the call, full screen covers the output and gives the window back`, async (t) => {
    const session = await swaySession(t);
    if (!session) return;
    const { run, page, pid, main } = await start(session, path);

    const answered = page.evaluate(() => new Promise((r) => setTimeout(() => r(confirm('leave?')), 0)));
    const dialog = await session.waitForView(pid, (v) => v.id !== main.id, 'the dialog');
    assert.deepEqual({ name: dialog.name, floating: dialog.floating }, { name: 'Wayland call', floating: true });
    session.swaymsg(`[con_id=${dialog.id}]`, 'kill');
    assert.equal(await answered, false);

    // A popup, and the popup's own popup: each floats, transient for the
    // window that opened it.
    await page.click('#popup');
    const popup = await session.waitForView(pid, (v) => v.name === 'Chat', 'the popup');
    const chat = await run.pageAt(run.staged.pageUrl.replace('video.html', 'popup.html'));
    await chat.click('#more');
    const more = await session.waitForView(pid, (v) => v.name === 'More', "the popup's popup");
    assert.deepEqual([popup.floating, more.floating], [true, true], JSON.stringify(session.viewsOf(pid)));
    if (path.shell === 'xwayland') {
      const x11 = (v) => session.exec('xprop', ['-id', String(v.xWindow), 'WM_TRANSIENT_FOR', '_NET_WM_WINDOW_TYPE']);
      const hex = (v) => '0x' + v.xWindow.toString(16);
      assert.match(x11(popup), new RegExp(`WM_TRANSIENT_FOR\\(WINDOW\\): window id # ${hex(main)}\\b[^]*_NET_WM_WINDOW_TYPE_DIALOG`));
      assert.match(x11(more), new RegExp(`WM_TRANSIENT_FOR\\(WINDOW\\): window id # ${hex(popup)}\\b`));
    }
    for (const v of [more, popup]) session.swaymsg(`[con_id=${v.id}]`, 'kill');
    await h.waitFor(() => session.viewsOf(pid).length === 1, { what: 'the popups to close' });

    await page.click('#fullscreen');
    assert.equal(await page.evaluate(() => out.fullscreen), 'entered');
    const full = await session.waitForView(pid, (v) => v.id === main.id && v.fullscreen, 'full screen');
    assert.deepEqual(full.content, OUTPUT);
    await page.evaluate(() => document.exitFullscreen());
    const back = await session.waitForView(pid, (v) => v.id === main.id && !v.fullscreen && v.content.width === 1050, 'the window back');
    assert.deepEqual({ floating: back.floating, content: back.content }, { floating: true, content: { width: 1050, height: 739 } });

    page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
    await expectCleanClose(run);
  });

  test(`${path.name}: the clipboard reaches Wayland clients, notifications the session's service, and screen sharing is refused at once`, async (t) => {
    const session = await swaySession(t);
    if (!session) return;
    const { services } = session;
    const { run, page, pid, main } = await start(session, path);

    // A Wayland client may set the selection only in answer to the user's
    // input: a key from a virtual keyboard, then the click. The keyboard
    // stays a moment first, so that the shell has bound it when the key comes.
    session.exec('wtype', ['-s', '500', '-P', 'Shift_L', '-s', '50', '-p', 'Shift_L', '-s', '200']);
    await page.click('#copy');
    assert.equal(await page.evaluate(() => out.copy), 'written');
    await h.waitFor(() => session.exec('wl-paste', ['--no-newline']) === 'Wayland call é', { what: 'wl-paste to read the copied text' });

    assert.equal(await page.evaluate(() => Notification.requestPermission()), 'granted');
    await page.evaluate(() => { window.note = new Notification('Ann joined', { body: 'say hello' }); });
    const notify = await services.waitForCall('Notify', services.of('Notify').length + 1);
    assert.deepEqual({ summary: notify.summary, body: notify.body }, { summary: 'Ann joined', body: 'say hello' });

    // The engine would capture Xwayland's root window: black, whatever is on
    // the screen. Asked with a real key, which would have brought the question.
    await page.focus('#share');
    session.exec('wtype', ['-s', '300', '-k', 'Return', '-s', '100']);
    await h.waitFor(async () => session.viewsOf(pid).length > 1 || page.evaluate(() => !!out.share), { what: 'an answer or a question' });
    assert.deepEqual(session.viewsOf(pid).map((v) => v.name), [main.name], 'no question is shown');
    const share = await page.evaluate(() => out.share);
    assert.equal(share.answer, 'NotAllowedError');
    t.diagnostic(`getDisplayMedia refused after ${share.ms.toFixed(1)} ms`);

    page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
    await expectCleanClose(run);
  });
}

// weston draws no frame for Wayland clients, and Qt's own frame would have
// minimise and maximise buttons: the window draws its own title bar, with
// the caption and a close box only, inside the fixed outer size. Through
// Xwayland weston frames the window itself.
test('on weston, natively, the window draws its own title bar with a close box only, 1050 x 739 outside', async (t) => {
  const session = await westonSession(t);
  if (!session) return;
  const port = h.PORT + 1;
  const run = await h.launch({ session, port, staged: h.stageShell({ page: PAGE, files: FILES }) });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const background = [0x20, 0x30, 0x40];
  const same = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];
  let seen = null;
  let shot = null;
  const box = await h.waitFor(() => {
    shot = session.screenshot();
    let left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (let y = 0; y < shot.height; y += 1) {
      for (let x = 0; x < shot.width; x += 1) {
        if (same(shot.pixel(x, y), background)) continue;
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
      }
    }
    seen = { left, top, width: right - left + 1, height: bottom - top + 1 };
    return seen.width === 1050 && seen.height === 739 && seen;
  }, { timeoutMs: 15000, intervalMs: 500, what: 'a 1050 x 739 window on the screen' })
    .catch((e) => { throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`); });
  if (process.env.VANTREL_E2E_SHOT) shot.save(process.env.VANTREL_E2E_SHOT);
  // A 30-pixel bar above the page, nothing at the sides or below.
  assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [1050, 709]);
  // Each column of the bar: is anything drawn on it but the bar itself?
  const bar = shot.pixel(box.left + 525, box.top + 15);
  const drawn = [];
  for (let x = 0; x < box.width; x += 1) {
    let any = false;
    for (let y = 2; y < 28 && !any; y += 1) any = !same(shot.pixel(box.left + x, box.top + y), bar);
    drawn.push(any);
  }
  const runs = [];
  drawn.forEach((any, x) => {
    if (!any) return;
    const last = runs[runs.length - 1];
    if (last && x - last.to <= 12) last.to = x; else runs.push({ from: x, to: x });
  });
  // The caption on the left, the close box at the right edge, and nothing
  // between them (Qt's frame has maximise and minimise left of close).
  assert.ok(runs.length >= 2, JSON.stringify(runs));
  assert.ok(runs[0].from < 40 && runs[0].to < 200, `the caption: ${JSON.stringify(runs)}`);
  assert.deepEqual(runs.slice(1).map((r) => r.from > box.width - 32 && r.to < box.width), runs.slice(1).map(() => true),
    `only a close box right of the caption: ${JSON.stringify(runs)}`);
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  await expectCleanClose(run);
});

test('on weston, natively, full screen is the page\'s alone, and the title bar comes back after it', async (t) => {
  const session = await westonSession(t);
  if (!session) return;
  // Headless weston has no seat, and Qt 6.4's Wayland input method crashes
  // on the page's first focus change without one (in
  // QWaylandInputDevice::textInput); a desktop always has one.
  const run = await h.launch({ session, port: h.PORT + 1, staged: h.stageShell({ page: PAGE, files: FILES }), env: { QT_IM_MODULE: 'none' } });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  await page.click('#fullscreen');
  assert.equal(await page.evaluate(() => out.fullscreen), 'entered');
  await page.waitForFunction(() => innerWidth === screen.width && innerHeight === screen.height);
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => innerWidth === 1050 && innerHeight === 709);
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  await expectCleanClose(run);
});

// Nothing can send headless weston's clients pointer input from outside: the
// close box is pressed as a screen reader's user would, over AT-SPI. Qt's
// own check of the desktop's accessibility setting is taken out of the way.
test('on weston, natively, the close box closes the call', async (t) => {
  const session = await westonSession(t);
  if (!session) return;
  if (!fs.existsSync(A11Y_LAUNCHER)) { t.skip('at-spi2-core is not installed'); return; }
  const [cmd, args] = session.command(A11Y_LAUNCHER, ['--launch-immediately']);
  const a11y = spawn(cmd, args, { stdio: 'ignore', detached: true });
  h.addCleanup(() => { try { process.kill(-a11y.pid, 'SIGTERM'); } catch (e) { /* gone */ } });
  const run = await h.launch({ session, port: h.PORT + 1, staged: h.stageShell({ page: PAGE, files: FILES }),
    env: { QT_IM_MODULE: 'none', QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1' } });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const pid = String(await run.shellPid());
  // The account may not enter the clone's folders.
  const atspiTree = h.stageForAnyone(ATSPI_TREE);
  let tree = '';
  await h.waitFor(() => {
    // Debian 13's at-spi2 calls a push button "button".
    return ['push button', 'button'].some((role) => {
      try { return /pressed/.test(session.exec('python3', [atspiTree, pid, '--press', role, 'Close'])); } catch (e) { return false; }
    });
  }, { timeoutMs: 20000, intervalMs: 500, what: 'the close box in the AT-SPI tree' })
    .catch((e) => { try { tree = session.exec('python3', [atspiTree, pid]); } catch (x) { /* gone */ } throw new Error(`${e.message}: ${tree}`); });
  await expectCleanClose(run);
});

// Each in a session of its own, which it ends. Natively Qt ends the process
// without exit() when the connection breaks; through Xwayland the X server
// goes with the compositor.
PATHS.forEach((path, i) => {
  test(`${path.name}: a killed compositor still signals the exit event once and leaves no process behind`, async (t) => {
    const lacking = missing('sway');
    if (lacking) { t.skip(lacking); return; }
    const port = h.PORT + 2 + i;
    const session = await waylandSession({ compositor: 'sway', port });
    const run = await h.launch({ session, port, staged: h.stageShell({ page: PAGE, files: FILES }), env: path.env });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    await session.waitForView(await run.shellPid(), (v) => v.name === 'Wayland call', 'the main window');
    const killedAt = Date.now();
    session.killCompositor();
    await h.waitFor(() => /event signalled after/.test(run.stdout), { timeoutMs: 30000, intervalMs: 5, what: 'the exit event' });
    const eventMs = Date.now() - killedAt;
    const r = await run.result();
    assert.deepEqual({ signalled: r.signalledTimes, left: r.leftBehind }, { signalled: 1, left: 0 }, r.stdout + r.stderr);
    t.diagnostic(`exit event ${eventMs} ms after the compositor was killed`);
  });
});
