'use strict';
// Developer tools from the page's context menu, driven with real X input.
const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const PAGE = `<!doctype html><html><head><title>Menu page</title></head>
<body style="margin:0">
  <a id="link" href="other.html" style="position:absolute;left:40px;top:40px">a link</a>
  <p id="text" style="position:absolute;left:40px;top:120px">some selectable text</p>
  <input id="field" style="position:absolute;left:40px;top:200px" value="edit me">
</body></html>`;

const LOG_RULES = 'qt.webenginecontext.info=false;vantrel.client.debug=true';

function xdo(...args) {
  execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() } });
}

// Right-clicks the main window at (x, y) of its client area; the menu the
// shell built is logged by the client's debug category.
async function openMenu(run, win, x, y) {
  const before = menusLogged(run).length;
  xdo('mousemove', '--window', win, String(x), String(y));
  xdo('click', '3');
  const menu = await h.waitFor(() => menusLogged(run).length > before && menusLogged(run).at(-1), { what: 'context menu' });
  // The entries are logged just before the menu pops up and takes the keyboard.
  await h.sleep(400);
  return menu;
}

function menusLogged(run) {
  return [...run.stderr.matchAll(/vantrel\.client: context menu: (.*)/g)].map((m) => m[1].split('|'));
}

// One Runtime.evaluate over a target's own debugging socket.
function evaluateIn(wsUrl, expression) {
  const WebSocket = require('ws');
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(wsUrl);
    ws.on('open', () => ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression } })));
    ws.on('message', (data) => {
      const msg = JSON.parse(data);
      if (msg.id === 1) { ws.close(); resolve(msg.result.result.value); }
    });
    ws.on('error', reject);
  });
}

function devToolsWindows(pid) {
  const named = (id) => { try { return h.caption(id) === 'CefDevTools'; } catch (e) { return false; } };
  return h.x11Windows(pid).filter(named);
}

async function startShell() {
  const staged = h.stageShell({ page: PAGE, files: { 'other.html': '<title>Other</title>' } });
  const run = await h.launch({ staged, env: { QT_LOGGING_RULES: LOG_RULES } });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const win = await run.window();
  await h.waitFor(() => h.caption(win) === 'Menu page', { what: 'caption' });
  return { run, page, win, pid: await run.shellPid() };
}

test('every context menu ends with the two developer-tools entries, after the engine\'s own', async () => {
  const { run, page, win } = await startShell();
  // Select the paragraph so that a selection menu is offered too.
  await page.evaluate(() => {
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('text'));
    getSelection().addRange(range);
  });
  const spots = { page: [600, 500], link: [50, 48], selection: [60, 128], editable: [60, 208] };
  const menus = {};
  for (const [kind, [x, y]] of Object.entries(spots)) {
    const menu = await openMenu(run, win, x, y);
    xdo('key', 'Escape');
    menus[kind] = menu;
    assert.deepEqual(menu.slice(-2), ['&Show DevTools', 'Close DevTools'], kind);
    assert.ok(menu.length > 2, `${kind}: the engine's own entries are kept (${menu.join('|')})`);
  }
  assert.ok(menus.link.some((e) => /link/i.test(e)), 'a link menu offers link entries: ' + menus.link.join('|'));
  assert.ok(menus.editable.some((e) => /paste/i.test(e)), 'an editable field offers paste: ' + menus.editable.join('|'));
  assert.equal(h.caption(win), 'Menu page');
});

test('an engine entry still works: Reload reloads the page', async () => {
  const { run, page, win } = await startShell();
  await page.evaluate(() => { window.marker = 1; });
  const menu = await openMenu(run, win, 600, 500);
  // Walk up to "Reload" from the end of the menu (the entries before it may be disabled).
  const index = menu.indexOf('Reload');
  assert.ok(index >= 0, menu.join('|'));
  for (let i = index; i < menu.length; ++i) xdo('key', 'Up');
  xdo('key', 'Return');
  await h.waitFor(async () => (await run.page()).evaluate(() => window.marker === undefined && document.readyState === 'complete'),
    { what: 'reload' });
});

test('Show DevTools opens one window tied to the main window; Close DevTools removes it', async () => {
  const { run, win, pid } = await startShell();
  const showDevTools = async () => {
    // A spot of the main window that the tools' window (placed at 0,0 without a window manager) leaves free.
    await openMenu(run, win, 1000, 700);
    xdo('key', 'Up', 'Up', 'Return');
  };
  await showDevTools();
  const [tools] = await h.waitFor(() => devToolsWindows(pid).length === 1 && devToolsWindows(pid), { what: 'DevTools window' });
  assert.match(h.xprop(tools, 'WM_TRANSIENT_FOR'), new RegExp(`window id # ${win}\\b`));
  const hints = h.xprop(tools, 'WM_NORMAL_HINTS');
  assert.doesNotMatch(hints, /program specified maximum size/, 'the tools window can be resized');
  // The tools' own title never reaches the main caption.
  await h.sleep(1500);
  assert.equal(h.caption(win), 'Menu page');
  // The tools' page has none of the shell's bridge.
  const target = await h.waitFor(async () => {
    const list = await (await fetch(`http://127.0.0.1:${run.port}/json/list`)).json();
    return list.find((t) => t.url.startsWith('devtools://')) || JSON.stringify(list.map((t) => t.url)) && false;
  }, { what: 'devtools target', timeoutMs: 20000 });
  assert.equal(await evaluateIn(target.webSocketDebuggerUrl, 'typeof _TessalyApi_ + "/" + typeof TY'), 'undefined/undefined');

  await showDevTools();
  await h.sleep(1000);
  assert.equal(devToolsWindows(pid).length, 1, 'choosing it again brings the same window forward');

  await openMenu(run, win, 1000, 700);
  xdo('key', 'Up', 'Return');
  await h.waitFor(() => devToolsWindows(pid).length === 0, { what: 'DevTools window gone' });
  assert.equal(h.caption(win), 'Menu page');
});

test('closing the main window with DevTools open ends the process cleanly, the event signalled once', async () => {
  const { run, page, win, pid } = await startShell();
  await openMenu(run, win, 1000, 700);
  xdo('key', 'Up', 'Up', 'Return');
  await h.waitFor(() => devToolsWindows(pid).length === 1, { what: 'DevTools window' });
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.deepEqual(h.processTree(pid), []);
});

// Chromium (from 111) refuses a connection to its debugging server that
// carries an origin not on its list, and Qt 6.8 would put "*" there: a page in
// another browser on this machine could then drive the shell. Tools that send
// no origin, the server's own pages and a browser's DevTools still get in.
test('the debugging server lets outside tools in and refuses a web page\'s origin where the engine checks it', async () => {
  const WebSocket = require('ws');
  const run = await h.launch();
  await run.page();
  const version = await (await fetch(`http://127.0.0.1:${h.PORT}/json/version`)).json();
  const checks = Number(/Chrome\/(\d+)/.exec(version['User-Agent'])[1]) >= 111;
  const connect = (origin) => new Promise((resolve) => {
    const ws = new WebSocket(version.webSocketDebuggerUrl, origin ? { origin } : {});
    ws.on('open', () => { ws.close(); resolve('open'); });
    ws.on('error', () => resolve('refused'));
  });
  const origins = { none: null, devtools: 'devtools://devtools', own: `http://127.0.0.1:${h.PORT}`,
    web: 'https://meeting.example', otherPort: `http://127.0.0.1:${h.PORT + 1}` };
  const got = {};
  for (const [name, origin] of Object.entries(origins)) got[name] = await connect(origin);
  assert.deepEqual(got, { none: 'open', devtools: 'open', own: 'open',
    web: checks ? 'refused' : 'open', otherPort: checks ? 'refused' : 'open' }, version['User-Agent']);
  assert.doesNotMatch(run.stderr, /Added \{--remote-allow-origins=\*\}/);
  await run.kill();
});
