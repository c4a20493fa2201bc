'use strict';
// What a call page uses from the desktop: downloads saved into the user's
// download folder, notifications shown by the desktop's notification service,
// and the screen kept awake while the page captures. The start page hands over
// to a service on 127.0.0.1, as a deployed one does; the session bus is a
// private dbus-daemon with stand-in services that record what the shell asks.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const MEDIA = ['--use-fake-device-for-media-stream'];
// getDisplayMedia without a permission prompt: the capture itself is the point here.
const SCREEN = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];

const CALL_PAGE = `<!doctype html><html><head><title>Call</title></head><body>
<p>call</p>
<script>
  window.events = [];
  window.streams = [];
  window.download = (name, text) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([text], { type: 'application/octet-stream' }));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  };
  window.notify = (title, options) => {
    const n = new Notification(title, options);
    n.onshow = () => events.push('show:' + title);
    n.onclick = () => events.push('click:' + title);
    n.onclose = () => events.push('close:' + title);
    return n;
  };
  window.capture = async (how) => {
    const s = how === 'screen' ? await navigator.mediaDevices.getDisplayMedia({ video: true })
      : await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
    streams.push(s);
    return s.getTracks().length;
  };
</script></body></html>`;

const stalled = [];
after(() => { for (const res of stalled) res.destroy(); });

// The service the start page hands over to.
async function callService() {
  return h.httpServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/call.html' || url.pathname === '/frame.html') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(CALL_PAGE);
    } else if (url.pathname === '/slow') {
      // A download that is still running when the window goes.
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-disposition': 'attachment; filename="slow.bin"' });
      res.write(Buffer.alloc(64 * 1024, 1));
      stalled.push(res);
    } else if (url.pathname === '/big' || url.pathname === '/cut') {
      // 4 MB, or half of it and then the connection goes.
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(4 << 20),
        'content-disposition': `attachment; filename="${url.pathname.slice(1)}.bin"` });
      if (url.pathname === '/big') res.end(Buffer.alloc(4 << 20, 2));
      else res.write(Buffer.alloc(2 << 20, 2), () => setTimeout(() => res.socket.destroy(), 200));
    } else if (url.pathname === '/file') {
      res.writeHead(200, {
        'content-type': url.searchParams.get('type') || 'application/octet-stream',
        'content-disposition': `attachment; filename="${url.searchParams.get('name')}"`,
      });
      res.end(url.searchParams.get('body') || 'body');
    } else {
      res.writeHead(404);
      res.end();
    }
  });
}

function handOver(server) {
  return `<!doctype html><script>location.replace(${JSON.stringify(server.url + '/call.html')} + location.search)</script>`;
}

// A home of its own for one run, with an XDG configuration when `userDirs` is given.
function tempHome(userDirs = null) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-home-'));
  h.addCleanup(() => fs.rmSync(root, { recursive: true, force: true }));
  const home = path.join(root, 'home');
  const config = path.join(root, 'config');
  const runtime = path.join(root, 'run');
  fs.mkdirSync(home);
  fs.mkdirSync(config);
  fs.mkdirSync(runtime, { mode: 0o700 });
  if (userDirs) fs.writeFileSync(path.join(config, 'user-dirs.dirs'), userDirs);
  return { root, home, config, runtime, env: { HOME: home, XDG_CONFIG_HOME: config, XDG_RUNTIME_DIR: runtime } };
}

async function start({ bus = null, home = tempHome(), engineArgs = MEDIA } = {}) {
  const server = await callService();
  const staged = h.stageShell({ page: handOver(server) });
  // Without a bus the session names none, not even the default one.
  const env = { ...home.env, DBUS_SESSION_BUS_ADDRESS: bus ? bus.address : '' };
  const run = await h.launch({ staged, env, engineArgs });
  const page = await run.page();
  await page.waitForFunction(() => location.pathname === '/call.html' && document.readyState === 'complete' &&
    typeof window.capture === 'function', { timeout: 20000 });
  return { run, page, server, home };
}

const { expectCleanClose } = h;

// The root's children that are windows of a size, top-most first.
function stacking() {
  const out = execFileSync('xwininfo', ['-root', '-children'], { env: { ...process.env, DISPLAY: h.display() }, encoding: 'utf8' });
  return [...out.matchAll(/^\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+/gm)]
    .filter((m) => Number(m[2]) > 1 && Number(m[3]) > 1).map((m) => m[1]);
}

function focused() {
  const id = execFileSync('xdotool', ['getwindowfocus'], { env: { ...process.env, DISPLAY: h.display() }, encoding: 'utf8' });
  return '0x' + Number(id.trim()).toString(16);
}

function files(dir) { return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : []; }

async function waitForFile(file) {
  await h.waitFor(() => fs.existsSync(file) && !fs.existsSync(file + '.download') && fs.statSync(file).size > 0,
    { what: file, timeoutMs: 15000 });
  return fs.readFileSync(file, 'utf8');
}

test('downloads go into the XDG download folder under a new safe name, never over a file, never executable', async () => {
  const bus = await h.sessionBus();
  const services = await h.desktopServices(bus);
  const home = tempHome('XDG_DOWNLOAD_DIR="$HOME/Saved Files"\n');
  const folder = path.join(home.home, 'Saved Files');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'report.txt'), 'old');
  const { run, page, server } = await start({ bus, home });

  await page.evaluate(() => download('report.txt', 'first'));
  assert.equal(await waitForFile(path.join(folder, 'report (1).txt')), 'first');
  await page.evaluate(() => download('report.txt', 'second'));
  assert.equal(await waitForFile(path.join(folder, 'report (2).txt')), 'second');
  assert.equal(fs.readFileSync(path.join(folder, 'report.txt'), 'utf8'), 'old');

  // Names the page chooses to leave the folder, to hide the file or to run it.
  await page.evaluate(() => download('../../escape.txt', 'up'));
  await page.evaluate(() => download('.bashrc', 'hidden'));
  const script = new URL(server.url + '/file');
  script.searchParams.set('name', 'run.sh');
  script.searchParams.set('type', 'application/x-sh');
  script.searchParams.set('body', '#!/bin/sh\necho hi\n');
  await page.evaluate((href) => { const a = document.createElement('a'); a.href = href; document.body.appendChild(a); a.click(); }, script.href);
  await h.waitFor(() => files(folder).length === 6 && !files(folder).some((f) => f.endsWith('.download')),
    { what: 'six files', timeoutMs: 15000 });

  const names = files(folder);
  assert.ok(!names.some((f) => f.startsWith('.')), names.join(', '));
  // The engine keeps its caches in ~/.cache; nothing else lands beside the folder.
  assert.deepEqual(files(home.home).filter((f) => f !== '.cache'), ['Saved Files']);
  assert.deepEqual(files(home.root), ['config', 'home', 'run']);
  const byContent = Object.fromEntries(names.map((f) => [fs.readFileSync(path.join(folder, f), 'utf8'), f]));
  assert.equal(byContent.up, 'escape.txt');
  assert.equal(byContent.hidden, 'bashrc');
  const ran = byContent['#!/bin/sh\necho hi\n'];
  assert.equal(ran, 'run.sh');
  for (const f of names) assert.equal(fs.statSync(path.join(folder, f)).mode & 0o111, 0, f + ' is executable');

  // The desktop is told where each went.
  const saved = await services.waitForCall('Notify', 5);
  assert.equal(saved.summary, 'Download saved');
  assert.ok(services.of('Notify').some((n) => n.body === `report (1).txt in ${folder}`), JSON.stringify(services.calls));

  // Still running when the window goes: cancelled, and no empty or partial file stays.
  await page.evaluate((href) => { const a = document.createElement('a'); a.href = href; document.body.appendChild(a); a.click(); }, server.url + '/slow');
  await h.waitFor(() => files(folder).some((f) => f.startsWith('slow.bin')), { what: 'the slow download under way' });
  await expectCleanClose(run);
  assert.deepEqual(files(folder), names);
});

test('a download that fails on the way (the disk full, the connection lost) says so at once and leaves nothing behind', async (t) => {
  const bus = await h.sessionBus();
  const services = await h.desktopServices(bus);
  const home = tempHome('XDG_DOWNLOAD_DIR="$HOME/Small"\n');
  const folder = path.join(home.home, 'Small');
  fs.mkdirSync(folder);
  // A disk of 1 MB for a download of 4 MB, where this machine lets us mount one.
  const routes = [['/cut', 'cut.bin']];
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'vantrel-small', folder], { stdio: 'pipe' });
    h.addCleanup(() => execFileSync('umount', ['-l', folder]));
    routes.unshift(['/big', 'big.bin']);
  } catch (e) {
    t.diagnostic(`no tmpfs of our own here (${String(e.stderr || e.message).trim()}): the full disk is not tried`);
  }
  const { run, page, server } = await start({ bus, home });
  const click = (href) => page.evaluate((u) => { const a = document.createElement('a'); a.href = u; document.body.appendChild(a); a.click(); }, href);

  for (const [n, [route, name]] of routes.map((r, i) => [i + 1, r])) {
    await click(server.url + route);
    const failed = await services.waitForCall('Notify', n);
    assert.deepEqual([failed.summary, failed.body], ['Download failed', name]);
    await h.waitFor(() => files(folder).length === 0, { what: `${name} gone from ${files(folder)}`, timeoutMs: 3000 });
  }
  await expectCleanClose(run);
  assert.equal(services.of('Notify').length, routes.length, JSON.stringify(services.calls));
});

test('notifications are granted and shown by the desktop; the page closes them, a click reaches the page', async () => {
  const bus = await h.sessionBus();
  const services = await h.desktopServices(bus, ['--markup']);
  const { run, page } = await start({ bus });

  assert.equal(await page.evaluate(() => Notification.requestPermission()), 'granted');
  assert.equal(await page.evaluate(() => Notification.permission), 'granted');

  await page.evaluate(() => { window.first = notify('Ann joined', { body: 'Ann <b>& Bob</b>' }); });
  const shown = await services.waitForCall('Notify');
  assert.equal(shown.app, 'Vantrel');
  assert.equal(shown.summary, 'Ann joined');
  // The service reads markup: the page's text is shown as text.
  assert.equal(shown.body, 'Ann &lt;b&gt;&amp; Bob&lt;/b&gt;');
  assert.deepEqual(shown.actions.slice(0, 1), ['default']);
  await page.waitForFunction(() => events.includes('show:Ann joined'));

  await page.evaluate(() => window.first.close());
  const closed = await services.waitForCall('CloseNotification');
  assert.equal(closed.id, shown.id);

  // A click brings the call window forward, here from behind a popup.
  const win = await run.window();
  await page.evaluate(() => { window.popup = window.open('about:blank', 'p', 'width=400,height=300'); });
  await h.waitFor(() => stacking()[0] !== win, { what: 'the popup on top' });
  await page.evaluate(() => { window.second = notify('Chat', { body: 'hello' }); });
  const second = await services.waitForCall('Notify', 2);
  await page.waitForFunction(() => events.includes('show:Chat'));
  services.send(`invoke ${second.id} default`);
  await page.waitForFunction(() => events.includes('click:Chat'));
  await h.waitFor(() => stacking()[0] === win && focused() === win, { what: 'the call window on top, focused' });
  // Closed by the desktop: the page hears of it and nothing is sent back.
  services.send(`close ${second.id} 2`);
  await page.waitForFunction(() => events.includes('close:Chat'));
  assert.equal(services.of('CloseNotification').length, 1);

  // One with the tag of one still shown takes its place.
  await page.evaluate(() => { notify('Tagged', { tag: 'room', body: 'one' }); });
  const tagged = await services.waitForCall('Notify', 3);
  await page.waitForFunction(() => events.includes('show:Tagged'));
  await page.evaluate(() => { notify('Tagged', { tag: 'room', body: 'two' }); });
  const replacing = await services.waitForCall('Notify', 4);
  assert.deepEqual([replacing.replaces, replacing.body], [tagged.id, 'two']);

  // A notification still shown when the window goes goes with it.
  await page.evaluate(() => { window.third = notify('Left open', { body: '' }); });
  const third = await services.waitForCall('Notify', 5);
  await page.waitForFunction(() => events.includes('show:Left open'));
  await expectCleanClose(run);
  assert.ok(services.of('CloseNotification').some((c) => c.id === third.id), JSON.stringify(services.calls));
});

test('a page flooding notifications gets a burst, then about one a second, each title and body cut', async (t) => {
  const bus = await h.sessionBus();
  const services = await h.desktopServices(bus);
  const { run, page } = await start({ bus });
  assert.equal(await page.evaluate(() => Notification.requestPermission()), 'granted');
  const started = Date.now();
  await page.evaluate(() => {
    const title = 'T'.repeat(100000);
    const body = 'x' + '\u{1F600}'.repeat(512 * 1024);
    for (let i = 0; i < 5000; i++) new Notification(i + title, { body });
  });
  await h.sleep(2500);
  const shown = services.of('Notify');
  const seconds = (Date.now() - started) / 1000;
  t.diagnostic(`${shown.length} of 5000 notifications passed to the desktop in ${seconds.toFixed(1)} s`);
  assert.ok(shown.length >= 10 && shown.length <= 10 + Math.ceil(seconds), `${shown.length} shown in ${seconds} s`);
  assert.equal(shown[0].summary, '0' + 'T'.repeat(255));
  // 1024 code units would end inside the last pair: it is left out whole.
  assert.ok(shown[0].body === 'x' + '\u{1F600}'.repeat(511), `a body of ${shown[0].body.length} code units`);
  await expectCleanClose(run);
});

test('a page that starts and stops capturing without pause changes the inhibition a few times a second, and it ends as the page left it', async (t) => {
  const bus = await h.sessionBus();
  const services = await h.desktopServices(bus);
  const { run, page } = await start({ bus });
  const changes = () => services.of('Inhibit').length + services.of('UnInhibit').length;
  const flips = await page.evaluate(async () => {
    let n = 0;
    for (const until = Date.now() + 3000; Date.now() < until; n++) {
      const s = await navigator.mediaDevices.getUserMedia({ video: true });
      s.getTracks().forEach((t) => t.stop());
    }
    return n;
  });
  const during = changes();
  t.diagnostic(`${flips} captures started and stopped in 3 s: ${during} Inhibit/UnInhibit calls`);
  assert.ok(flips > 50, `only ${flips} captures`);
  assert.ok(during >= 2 && during <= 3 * 4 + 2, `${during} changes for ${flips} captures`);
  // Stopped at the end: let go once the last change had its turn.
  await h.waitFor(() => services.of('UnInhibit').length === services.of('Inhibit').length, { what: 'let go at the end' });
  await h.sleep(500);
  assert.equal(services.of('UnInhibit').length, services.of('Inhibit').length);
  const held = services.of('Inhibit').length;
  await page.evaluate(() => capture('camera'));
  await services.waitForCall('Inhibit', held + 1);
  await expectCleanClose(run);
  assert.equal(services.of('UnInhibit').length, held + 1);
});

test('the screen is kept awake while the camera, the microphone or the screen is captured, and let go after', async () => {
  const bus = await h.sessionBus();
  const services = await h.desktopServices(bus);
  const { run, page } = await start({ bus, engineArgs: SCREEN });

  assert.equal(await page.evaluate(() => capture('camera')), 2);
  const held = await services.waitForCall('Inhibit');
  assert.equal(held.app, 'Vantrel');
  assert.equal(held.path, '/org/freedesktop/ScreenSaver');
  assert.ok(held.reason.length > 0);
  // One track stopped, one still live: still held. A clone outlives its original.
  await page.evaluate(() => { const [a, v] = streams[0].getTracks(); a.stop(); window.copy = v.clone(); v.stop(); });
  await h.sleep(300);
  assert.equal(services.of('UnInhibit').length, 0, JSON.stringify(services.calls));
  await page.evaluate(() => window.copy.stop());
  assert.equal((await services.waitForCall('UnInhibit')).cookie, held.cookie);

  assert.equal(await page.evaluate(() => capture('screen')), 1);
  const screen = await services.waitForCall('Inhibit', 2);
  await page.evaluate(() => streams[1].getTracks().forEach((t) => t.stop()));
  assert.equal((await services.waitForCall('UnInhibit', 2)).cookie, screen.cookie);

  // Tracks the page drops without stopping them are collected, which ends
  // their capture: the watch holds none of them alive.
  assert.equal(await page.evaluate(() => capture('camera')), 2);
  const dropped = await services.waitForCall('Inhibit', 3);
  await page.evaluate(() => { streams.length = 0; });
  const cdp = await page.createCDPSession();
  await h.waitFor(async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return services.of('UnInhibit').length === 3;
  }, { what: 'the dropped tracks collected', timeoutMs: 15000, intervalMs: 300 });
  assert.equal(services.of('UnInhibit')[2].cookie, dropped.cookie);
  await cdp.detach();

  // A frame that goes while it captures lets go too.
  await page.evaluate(() => new Promise((resolve) => {
    const f = document.createElement('iframe');
    f.src = '/frame.html';
    f.allow = 'camera; microphone';
    f.onload = resolve;
    document.body.appendChild(f);
  }));
  const frame = page.frames().find((f) => f.url().endsWith('/frame.html'));
  assert.equal(await frame.evaluate(() => capture('camera')), 2);
  const framed = await services.waitForCall('Inhibit', 4);
  await page.evaluate(() => document.querySelector('iframe').remove());
  assert.equal((await services.waitForCall('UnInhibit', 4)).cookie, framed.cookie);

  // Still capturing when the window goes: released before the shell ends.
  await page.evaluate(() => capture('camera'));
  const last = await services.waitForCall('Inhibit', 5);
  await expectCleanClose(run);
  assert.equal(services.of('UnInhibit').length, 5);
  assert.equal(services.of('UnInhibit')[4].cookie, last.cookie);
});

test('the bus of a systemd session ($XDG_RUNTIME_DIR/bus) is found; an older screen saver on /ScreenSaver is used; no notification service denies quietly', async () => {
  const home = tempHome();
  const bus = await h.sessionBus({ socket: path.join(home.runtime, 'bus') });
  const services = await h.desktopServices(bus, ['--no-notifications', '--screensaver-path', '/ScreenSaver']);
  // The session names no address: only the socket where such a session keeps it.
  const { run, page } = await start({ home });

  assert.equal(await page.evaluate(() => Notification.requestPermission()), 'denied');
  await page.evaluate(() => capture('camera'));
  const held = await services.waitForCall('Inhibit');
  assert.equal(held.path, '/ScreenSaver');
  await page.evaluate(() => streams[0].getTracks().forEach((t) => t.stop()));
  const released = await services.waitForCall('UnInhibit');
  assert.deepEqual([released.path, released.cookie], ['/ScreenSaver', held.cookie]);
  await expectCleanClose(run);
});

test('without a session bus, or with one nobody answers: notifications denied, capture and downloads work, a clean close', async () => {
  for (const address of ['', 'unix:path=/nonexistent/vantrel-bus']) {
    const home = tempHome();
    const { run, page } = await start({ home, bus: address ? { address } : null });

    assert.equal(await page.evaluate(() => Notification.requestPermission()), 'denied', address);
    assert.equal(await page.evaluate(() => Notification.permission), 'denied');
    assert.equal(await page.evaluate(() => capture('camera')), 2);
    // No user-dirs.dirs: ~/Downloads, made for the purpose.
    await page.evaluate(() => download('notes.txt', 'kept'));
    assert.equal(await waitForFile(path.join(home.home, 'Downloads', 'notes.txt')), 'kept');
    const r = await expectCleanClose(run);
    assert.doesNotMatch(r.stderr, /ScreenSaver|Notifications|D-?Bus/i);
  }
});

test('under a window manager, a click on a notification makes the call window the active one', async () => {
  await h.startWindowManager();
  try {
    const active = () => {
      const out = execFileSync('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { env: { ...process.env, DISPLAY: h.display() }, encoding: 'utf8' });
      const m = /window id # (0x[0-9a-f]+)/.exec(out);
      return m ? m[1] : null;
    };
    const bus = await h.sessionBus();
    const services = await h.desktopServices(bus);
    const { run, page } = await start({ bus });
    const win = await run.window();
    assert.equal(await page.evaluate(() => Notification.requestPermission()), 'granted');
    await page.evaluate(() => { window.popup = window.open('about:blank', 'p', 'width=400,height=300'); });
    await h.waitFor(() => active() && active() !== win, { what: 'the popup active' });
    await page.evaluate(() => { window.n = notify('Raise', { body: 'x' }); });
    const shown = await services.waitForCall('Notify');
    services.send(`invoke ${shown.id} default`);
    await h.waitFor(() => active() === win, { what: `the call window ${win} active; it is ${active()}` });
    await expectCleanClose(run);
  } finally {
    await h.stopWindowManager();
  }
});

test('a stalled session bus does not hold up the exit event: the screen saver and the notifications are given back after it', async () => {
  const bus = await h.sessionBus();
  const services = await h.desktopServices(bus);
  const { run, page } = await start({ bus });
  assert.equal(await page.evaluate(() => Notification.requestPermission()), 'granted');
  await page.evaluate(() => { notify('still shown'); });
  await services.waitForCall('Notify');
  assert.equal(await page.evaluate(() => capture('camera')), 2);
  await services.waitForCall('Inhibit');
  // The services stop answering: each call at teardown waits out its bound.
  process.kill(services.pid, 'SIGSTOP');
  h.addCleanup(() => { try { process.kill(services.pid, 'SIGCONT'); } catch (e) { /* gone */ } });
  const asked = Date.now();
  process.kill(await run.launchedPid(), 'SIGTERM');
  const r = await run.result();
  process.kill(services.pid, 'SIGCONT');
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
  const event = run.lineAt(/event signalled after/) - asked;
  const gone = run.lineAt(/shell exited/) - asked;
  // The waits come after the event, not before it.
  assert.ok(event < gone - event, `event ${event} ms, exit ${gone} ms after the request`);
  console.log(`stalled bus: event ${event} ms, exit ${gone} ms after the request`);
  // Queued meanwhile, the calls reach the services once they run again.
  await services.waitForCall('UnInhibit');
  await services.waitForCall('CloseNotification');
});
