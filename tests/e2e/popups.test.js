'use strict';
// Windows and frames a page makes: written popups (pop-out chat, print views),
// the size a popup asks for, the user action popups need and how many may be
// open, and the bridge in a window or frame that was made a moment ago. The
// page is a service on 127.0.0.1 that a staged file:// start page hands over
// to, as a deployed start page does.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

// The cap on popups open at once (client/cef_handler.cpp: kMaxPopups).
const MAX_POPUPS = 10;
// The Xvfb screen of the harness, all of it available without a window manager.
const SCREEN = { width: 1280, height: 1024 };

// A click on #go runs window.__action, which each test sets.
const CALL_PAGE = `<!doctype html><html><head><title>Call</title></head><body>
<button id="go" style="position:fixed;left:0;top:0;width:300px;height:200px">go</button>
<script>document.getElementById('go').onclick = function () { window.__action(); };</script>
</body></html>`;

// On load, with no user action: forty popups, half of them empty.
const ON_LOAD_PAGE = `<!doctype html><html><head><title>Eager</title></head><body><script>
var results = [];
for (var i = 0; i < 40; ++i) results.push(window.open(i % 2 ? '' : '/plain', 'eager' + i));
window.__opened = results.filter(function (w) { return w !== null; }).length;
</script></body></html>`;

// A popup that tries to open the next one as soon as it loads.
const CHAIN_PAGE = `<!doctype html><html><head><title>Chain</title></head><body><script>
window.__next = window.open('/chain', 'chain' + Date.now());
document.title = 'Chain ' + (window.__next === null ? 'stopped' : 'went on');
</script></body></html>`;

const PLAIN_PAGE = '<!doctype html><html><head><title>Plain</title></head><body>plain</body></html>';

async function service() {
  const pages = { '/call': CALL_PAGE, '/eager': ON_LOAD_PAGE, '/chain': CHAIN_PAGE, '/plain': PLAIN_PAGE };
  return h.httpServer((req, res) => {
    const body = pages[new URL(req.url, 'http://127.0.0.1').pathname];
    res.writeHead(body ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
    res.end(body || '');
  });
}

// The shell on a start page that hands over to `path` on the service.
async function startOn(path = '/call') {
  const server = await service();
  const target = server.url + path;
  const staged = h.stageShell({ page: `<!doctype html><script>location.replace(${JSON.stringify(target)})</script>` });
  const run = await h.launch({ staged });
  const page = await run.pageAt(target);
  await page.waitForFunction(() => document.readyState === 'complete' && typeof TY === 'object');
  const main = await run.window();
  return { server, run, page, main, pid: await run.shellPid() };
}

// A click on the page runs `action` (a function's source, or a function).
async function clickTo(page, action) {
  await page.evaluate(`window.__action = ${action.toString()};`);
  await page.click('#go');
}

function popups(env) {
  return h.x11Windows(env.pid).filter((id) => id !== env.main);
}

async function popupTitled(env, title) {
  return h.waitFor(() => popups(env).find((id) => h.caption(id) === title), { timeoutMs: 15000, what: `a popup titled ${title}` });
}

async function disconnect(env) {
  const browser = await env.run.browser();
  env.run._browser = null;
  await browser.disconnect();
}

async function closeAndCheck(env) {
  env.page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await env.run.result();
  assert.equal(r.killedBy, null, r.stdout);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
}

const WRITTEN = [
  {
    name: 'document.write',
    fill: () => {
      window.__w.document.write('<title>Chat</title><p>hi</p><script>document.body.dataset.ty = typeof TY;</script>');
      window.__w.document.close();
    },
    ownScriptSawTY: 'object',
    closePopupFirst: true,
  },
  {
    name: 'body.innerHTML',
    fill: () => {
      window.__w.document.body.innerHTML = '<p>hi</p>';
      window.__w.document.title = 'Chat';
    },
    ownScriptSawTY: null,
    closePopupFirst: false,
  },
];

for (const c of WRITTEN) {
  test(`a popup filled by ${c.name} from a click opens with its title, has the bridge and closes; the shell lives on`, async () => {
    const env = await startOn();
    await clickTo(env.page, `function () { window.__w = window.open('', 'chat'); (${c.fill.toString()})(); }`);
    const popup = await popupTitled(env, 'Chat');
    const geometry = h.xwininfo(popup);
    assert.deepEqual([geometry.width, geometry.height], [800, 600], 'the size of a popup that asks for none');
    assert.deepEqual(await env.page.evaluate(() => ({
      text: __w.document.querySelector('p').textContent,
      ty: __w.document.body.dataset.ty || null,
      test: __w.TY.test(),
      exec: __w.TY.exec('popup', 'ping').status,
    })), { text: 'hi', ty: c.ownScriptSawTY, test: [200, 'ok', ''], exec: 200 });
    // The engine's fault came with the popup's first paint, within a second.
    await h.sleep(1500);
    assert.equal(env.run.child.exitCode, null, 'the shell is still running');
    if (c.closePopupFirst) {
      await env.page.evaluate(() => __w.close());
      await h.waitFor(() => popups(env).length === 0, { what: 'the popup to go' });
      assert.equal(await env.page.evaluate(() => __w.closed), true);
      const main = h.xwininfo(env.main);
      assert.deepEqual([main.mapped, main.width, main.height], [true, 1050, 739]);
      assert.equal(h.caption(env.main), 'Call');
      assert.deepEqual(await env.page.evaluate(() => TY.test()), [200, 'ok', '']);
    }
    await closeAndCheck(env);
  });
}

test('popups get the size they ask for, within the screen', async () => {
  const env = await startOn();
  const rows = [
    { features: '', size: [800, 600] },
    { features: 'width=400,height=300', size: [400, 300] },
    { features: 'left=50,top=60,width=420,height=310', size: [420, 310], at: [50, 60] },
    { features: 'width=5000,height=5000', size: [SCREEN.width, SCREEN.height] },
    { features: 'left=2000,top=2000,width=300,height=200', size: [300, 200], at: [SCREEN.width - 300, SCREEN.height - 200] },
  ];
  for (const [n, row] of rows.entries()) {
    const title = `Sized ${n}`;
    await clickTo(env.page, `function () {
      window.__w = window.open('', ${JSON.stringify('sized' + n)}, ${JSON.stringify(row.features)});
      window.__w.document.write('<title>${title}</title>');
      window.__w.document.close();
    }`);
    const popup = await popupTitled(env, title);
    const want = { size: row.size, inner: row.size, ...(row.at ? { at: row.at } : {}) };
    const seen = await h.waitFor(async () => {
      const g = h.xwininfo(popup);
      const inner = await env.page.evaluate(() => [__w.innerWidth, __w.innerHeight]);
      const got = { size: [g.width, g.height], inner, ...(row.at ? { at: [g.x, g.y] } : {}) };
      return JSON.stringify(got) === JSON.stringify(want) ? got : null;
    }, { what: `the geometry for "${row.features}"` }).catch(() => null);
    const g = h.xwininfo(popup);
    assert.deepEqual(seen || { size: [g.width, g.height], at: [g.x, g.y] }, want, `features "${row.features}"`);
    await env.page.evaluate(() => __w.close());
    await h.waitFor(() => popups(env).length === 0, { what: 'the popup to go' });
  }
  // A popup's own resizeTo and moveTo are requests of the same kind.
  await clickTo(env.page, `function () {
    window.__w = window.open('', 'resized', 'width=400,height=300');
    window.__w.document.write('<title>Resized</title>');
    window.__w.document.close();
  }`);
  const popup = await popupTitled(env, 'Resized');
  await env.page.evaluate(() => __w.resizeTo(500, 350));
  await h.waitFor(() => { const g = h.xwininfo(popup); return g.width === 500 && g.height === 350; }, { what: 'the popup resized to 500 x 350' });
  await env.page.evaluate(() => __w.moveTo(100, 120));
  await h.waitFor(() => { const g = h.xwininfo(popup); return g.x === 100 && g.y === 120; }, { what: 'the popup moved to 100, 120' });
  await closeAndCheck(env);
});

test('without a user action a page opens no popup, and a popup cannot open the next one on its own', async (t) => {
  await t.test('forty window.open calls on load', async () => {
    const env = await startOn('/eager');
    await h.sleep(1500);
    assert.equal(await env.page.evaluate(() => window.__opened), 0);
    assert.deepEqual(popups(env), []);
    const pages = (await (await env.run.browser()).pages()).filter((p) => !p.url().startsWith('devtools://'));
    assert.equal(pages.length, 1, pages.map((p) => p.url()).join(' '));
    await closeAndCheck(env);
  });

  await t.test('a chain of popups', async () => {
    const env = await startOn();
    await clickTo(env.page, () => { window.__w = window.open('/chain', 'chain'); });
    await popupTitled(env, 'Chain stopped');
    await h.sleep(1000);
    assert.equal(popups(env).length, 1);
    await closeAndCheck(env);
  });
});

// A click of the user's, through the X server.
function userClick(env) {
  execFileSync('xdotool', ['mousemove', '--window', env.main, '100', '100', 'click', '1'],
    { env: { ...process.env, DISPLAY: h.display() } });
}

test(`at most ${MAX_POPUPS} popups are open at once; closing one makes room`, async () => {
  const env = await startOn();
  // Placed clear of the button, so that the clicks reach it.
  await env.page.evaluate(() => {
    window.__ws = [];
    window.__action = () => {
      const w = window.open('', 'p' + window.__ws.length, 'left=700,top=600,width=200,height=150');
      window.__ws.push(w);
      if (w) { w.document.write('<title>P' + (window.__ws.length - 1) + '</title>'); w.document.close(); }
    };
  });
  for (let n = 0; n < MAX_POPUPS; ++n) {
    userClick(env);
    await h.waitFor(() => env.page.evaluate((k) => window.__ws.length === k, n + 1), { what: `click ${n + 1}` });
  }
  await h.waitFor(() => popups(env).length === MAX_POPUPS, { what: `${MAX_POPUPS} popups` });
  // With puppeteer attached (it holds every new window until it has attached
  // to it), a popup the shell refuses leaves the opener's renderer waiting:
  // its next input and evaluations never complete. So the refused ones are
  // opened with no debugging client attached.
  await disconnect(env);
  for (let n = 0; n < 2; ++n) { userClick(env); await h.sleep(300); }
  await h.sleep(1000);
  env.page = await env.run.page();
  // The ones over the cap are refused: the engine closes what it had begun.
  const states = await h.waitFor(async () => {
    const closed = await env.page.evaluate(() => window.__ws.map((w) => w === null || w.closed));
    return closed.slice(MAX_POPUPS).every(Boolean) && closed;
  }, { what: 'the popups over the cap to be closed' });
  assert.deepEqual(states, [...Array(MAX_POPUPS).fill(false), true, true]);
  await h.sleep(500);
  assert.equal(popups(env).length, MAX_POPUPS);

  await env.page.evaluate(() => window.__ws[0].close());
  await h.waitFor(() => popups(env).length === MAX_POPUPS - 1, { what: 'one popup to go' });
  userClick(env);
  await popupTitled(env, `P${MAX_POPUPS + 2}`);
  assert.equal(popups(env).length, MAX_POPUPS);
  await closeAndCheck(env);
});

// What code sees in a window it has just made, before any task has run.
const LOOK = `function look(w) {
  var r = { ty: typeof w.TY, api: typeof w._TessalyApi_ };
  try {
    r.own = Object.getOwnPropertyNames(w._TessalyApi_).sort();
    r.test = w.TY.test();
    // Replaced afterwards, they cannot reroute what the bridge took.
    w.prompt = function () { return '[418, "rerouted", ""]'; };
    w.XMLHttpRequest = null;
    r.after = w.TY.exec('fresh', 'window').status;
    // A request made at once gets its one answer after the window's own injection.
    r.ty0 = w.TY;
    r.answers = [];
    w.TY.ajax('p', 'c', 't', {}, function (status) { r.answers.push(status); });
  } catch (e) { r.error = String(e); }
  return r;
}`;
// After a task, when the window's own injection has run: the same TY, one answer, the bridge intact.
const SETTLE_FN = `function settled(r, w) {
  if (r.error) return { error: r.error };
  return { ty: r.ty, api: r.api, own: r.own, test: r.test, after: r.after, answers: r.answers,
    kept: w.TY === r.ty0, later: w.TY.test() };
}`;
const LOOK_AND_SETTLE = LOOK + '\n' + SETTLE_FN;
const SETTLED = {
  ty: 'object', api: 'object', own: ['exec', 'run'], test: [200, 'ok', ''], after: 200,
  answers: [501], kept: true, later: [200, 'ok', ''],
};

test('a new empty frame or window.open("") has the bridge and TY at once, and keeps them', async () => {
  const env = await startOn();
  // Each way of making an empty frame, and the way the code then reaches it.
  const frames = await env.page.evaluate(`(async function () {
    ${LOOK_AND_SETTLE}
    var made = {};
    var f = document.createElement('iframe');
    document.body.appendChild(f);
    made.appendChild = f.contentWindow;
    var holder = document.createElement('div');
    holder.innerHTML = '<iframe></iframe>';
    document.body.appendChild(holder);
    made['innerHTML, then frames[i]'] = window.frames[window.frames.length - 1];
    document.body.insertAdjacentHTML('beforeend', '<iframe name="byname" src="about:blank"></iframe>');
    made['src about:blank, by its name'] = window.byname;
    var d = document.createElement('iframe');
    document.body.appendChild(d);
    made.contentDocument = d.contentDocument.defaultView;
    var seen = {};
    Object.keys(made).forEach(function (k) { seen[k] = look(made[k]); });
    await new Promise(function (r) { setTimeout(r, 500); });
    var out = {};
    Object.keys(made).forEach(function (k) { out[k] = settled(seen[k], made[k]); });
    // Sent to an address later, the frame's new document has a bridge of its own.
    f.src = '/plain';
    await new Promise(function (r) { f.onload = r; });
    out.navigated = { title: f.contentWindow.document.title, test: f.contentWindow.TY.test() };
    return out;
  })()`);
  const { navigated, ...made } = frames;
  for (const [how, seen] of Object.entries(made)) assert.deepEqual(seen, SETTLED, how);
  assert.deepEqual(navigated, { title: 'Plain', test: [200, 'ok', ''] });

  await clickTo(env.page, `function () { ${LOOK} window.__w = window.open('', 'fresh'); window.__seen = look(window.__w); }`);
  await popupTitled(env, '');
  await h.sleep(500);
  assert.deepEqual(await env.page.evaluate(`(${SETTLE_FN})(window.__seen, window.__w)`), SETTLED, 'window.open("")');
  await closeAndCheck(env);
});
