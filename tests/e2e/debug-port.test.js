'use strict';
// The remote-debugging server is for tools outside the shell. Web content
// must never reach it: with web security off, any frame that could open the
// page's debugging socket could drive the shell (downloads anywhere, script
// in every page). Every route a page has is tried from every kind of context,
// and the shell's own system calls are watched: not one connection to the
// port may leave the browser process, while outside tools still get in.

const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const h = require('./harness');
const { attackInWindow, WORKER_ATTACK, TELLING } = require('./debug-attacks');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); h.stopDisplay(); });

// A name that the engine resolves to 127.0.0.1, as a rebinding DNS name would.
const REBOUND_NAME = 'rebound.test';
const HOSTS = ['127.0.0.1', 'localhost', '[::1]', '127.1', '2130706433', '0.0.0.0', 'vantrel.localhost', REBOUND_NAME];

function servicePages(server) {
  return {
    '/main.html': `<!doctype html><title>Service</title><body>
      <button id="open" onclick="window.open('/popup.html', 'pop', 'width=300,height=200')">open</button>
      <iframe id="same" src="/frame.html"></iframe>
      <iframe id="cross" src="${server.url.replace('127.0.0.1', 'localhost')}/frame.html"></iframe></body>`,
    '/frame.html': '<!doctype html><title>Frame</title><body>frame</body>',
    '/popup.html': '<!doctype html><title>Popup</title><body>popup</body>',
    '/worker.js': `${WORKER_ATTACK}\nonmessage = async (e) => postMessage(await attack(e.data.hosts, e.data.port, e.data.options));`,
    '/sw.js': `${WORKER_ATTACK}\nself.addEventListener('install', () => self.skipWaiting());
      self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
      self.addEventListener('message', async (e) => e.source.postMessage(await attack(e.data.hosts, e.data.port, e.data.options)));`,
  };
}

// Watches every thread of the shell's processes for connect() calls.
async function traceConnects(pids) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-trace-')), 'connect.log');
  const args = ['-f', '-qq', '-e', 'trace=connect', '-e', 'signal=none', '-o', file, ...pids.flatMap((p) => ['-p', String(p)])];
  const tracer = spawn('strace', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  tracer.stderr.on('data', (d) => { stderr += d; });
  const done = new Promise((resolve) => tracer.on('exit', resolve));
  // Attached once every thread is stopped and released: give it a moment.
  await h.sleep(1500);
  return {
    calls: () => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '').split('\n').filter((l) => l.includes('connect(')),
    stop: async () => { tracer.kill('SIGINT'); await done; return stderr; },
  };
}

const toPort = (port) => (line) => line.includes(`sin_port=htons(${port})`) || line.includes(`sin6_port=htons(${port})`);

async function startService() {
  const server = await h.httpServer((req, res) => {
    const pages = servicePages(server);
    const urlPath = req.url.split('?')[0];
    if (!(urlPath in pages)) { res.writeHead(404); res.end(); return; }
    const type = urlPath.endsWith('.js') ? 'text/javascript' : 'text/html';
    res.writeHead(200, { 'content-type': type });
    res.end(pages[urlPath]);
  });
  return server;
}

// The start page hands over to the call service, as deployed ones do.
function handOver(server) {
  return `<!doctype html><title>Start</title><script>location.replace(${JSON.stringify(server.url + '/main.html')});</script>`;
}

test('no route from any context of a page reaches the debugging server', async () => {
  const server = await startService();
  const run = await h.launch({
    staged: h.stageShell({ page: handOver(server) }),
    engineArgs: [`--host-resolver-rules=MAP ${REBOUND_NAME} 127.0.0.1`],
  });
  const page = await run.pageAt(server.url);
  await page.waitForFunction(() => document.readyState === 'complete');
  const browser = await run.browser();

  const shellPid = await run.shellPid();
  const tracer = await traceConnects(h.processTree(shellPid).map((p) => p.pid));
  try {
    // The watch sees the shell's connections: one to a server the page has
    // not talked to before comes through.
    const control = await h.httpServer((req, res) => { res.writeHead(200, { 'access-control-allow-origin': '*' }); res.end('control'); });
    assert.equal(await page.evaluate((url) => fetch(url + '/control').then((r) => r.text()), control.url), 'control');
    await h.waitFor(() => tracer.calls().some(toPort(new URL(control.url).port)), { what: 'the control connection in the trace' });

    const results = [];
    const collect = (context, found) => { for (const r of found) results.push({ context, ...r }); };
    collect('main frame', await page.evaluate(attackInWindow, HOSTS, run.port));
    const frames = page.frames();
    const same = frames.find((f) => f.url() === server.url + '/frame.html');
    const cross = frames.find((f) => f.url().startsWith('http://localhost:') && f.url().endsWith('/frame.html'));
    assert.ok(same && cross, 'both iframes are there: ' + frames.map((f) => f.url()).join(' '));
    collect('same-origin iframe', await same.evaluate(attackInWindow, HOSTS, run.port));
    collect('cross-origin iframe', await cross.evaluate(attackInWindow, HOSTS, run.port));

    await page.click('#open');
    const popupTarget = await browser.waitForTarget((t) => t.url().endsWith('/popup.html'), { timeout: 10000 });
    const popup = await popupTarget.page();
    await popup.waitForFunction(() => document.readyState === 'complete');
    collect('popup', await popup.evaluate(attackInWindow, HOSTS, run.port));

    collect('dedicated worker', await page.evaluate((hosts, port) => new Promise((resolve) => {
      const w = new Worker('/worker.js');
      w.onmessage = (e) => resolve(e.data);
      w.postMessage({ hosts, port });
    }), HOSTS, run.port));
    collect('service worker', await page.evaluate(async (hosts, port) => {
      const registration = await navigator.serviceWorker.register('/sw.js');
      const worker = registration.active || await new Promise((resolve) => {
        const sw = registration.installing || registration.waiting;
        sw.addEventListener('statechange', () => { if (sw.state === 'activated') resolve(sw); });
      });
      return new Promise((resolve) => {
        navigator.serviceWorker.addEventListener('message', (e) => resolve(e.data), { once: true });
        worker.postMessage({ hosts, port });
      });
    }, HOSTS, run.port));

    // A page that does not know the port probes for it (other servers nearby
    // may answer; the shell's must not).
    collect('main frame, port scan', await page.evaluate(async (port) => {
      const ports = Array.from({ length: 21 }, (_, i) => port - 10 + i);
      const found = await Promise.all(ports.map((p) => fetch(`http://127.0.0.1:${p}/json/version`).then(() => p, () => null)));
      return [{ route: 'fetch scan', host: '127.0.0.1', outcome: found.includes(port) ? 'read ' + port : 'refused' }];
    }, run.port));

    const contexts = new Set(results.map((r) => r.context));
    assert.deepEqual([...contexts], ['main frame', 'same-origin iframe', 'cross-origin iframe', 'popup', 'dedicated worker', 'service worker', 'main frame, port scan']);
    // Every route whose outcome a page can read failed to connect; loads
    // into frames, images and the like tell nothing, the trace tells for them.
    const readable = results.filter((r) => TELLING.has(r.route));
    assert.ok(readable.length > 0);
    // (A route that gets no answer in time did not connect either: the
    // engine holds back WebSockets to an address that keeps refusing.)
    const through = readable.filter((r) => !['refused', 'no answer'].includes(r.outcome));
    assert.deepEqual(through, [], 'routes that reached the server');
    const reached = tracer.calls().filter(toPort(run.port));
    assert.deepEqual(reached, [], 'connections from the shell to its debugging port');
    console.log(`${results.length} attempts over ${HOSTS.length} hosts and ${contexts.size} contexts; none connected`);
  } finally {
    await tracer.stop();
  }
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
});

test('outside tools still inspect the page: a desktop Chromium opens the debugging address', async () => {
  const staged = h.stageShell({ page: '<!doctype html><title>Inspect me</title><body>inspect-marker</body>' });
  const run = await h.launch({ staged });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-chromium-'));
  const chromium = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', `--user-data-dir=${profile}`, '--no-first-run', '--disable-background-networking'],
  });
  try {
    const tab = await chromium.newPage();
    await tab.goto(`http://127.0.0.1:${run.port}/`);
    // The server's own index page links to the frontend for each page.
    const list = JSON.parse(await (await fetch(`http://127.0.0.1:${run.port}/json/list`)).text());
    const target = list.find((t) => t.type === 'page' && t.url === page.url());
    assert.ok(target && target.devtoolsFrontendUrl, JSON.stringify(list));
    const session = await tab.createCDPSession();
    await session.send('Network.enable');
    const frames = [];
    session.on('Network.webSocketFrameReceived', (e) => frames.push(e.response.payloadData));
    await tab.goto(new URL(target.devtoolsFrontendUrl, `http://127.0.0.1:${run.port}`).href);
    // The frontend asks the page for its document: the answer carries the page's own text.
    await tab.evaluate(() => true);
    await h.waitFor(() => frames.some((f) => f.includes(page.url())), { timeoutMs: 30000, what: 'the frontend talking to the page' });
  } finally {
    await chromium.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  await run.kill();
});

test('a build with port 0 has no debugging server, whatever its command line or environment asks', async () => {
  const staged = h.stageShell({ shell: 'vantrel-nodebug' });
  const run = await h.launch({ staged, port: h.PORT, env: { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${h.PORT + 1}` } });
  await run.window();
  const pids = h.processTree(await run.shellPid()).map((p) => p.pid);
  const listening = execFileSync('ss', ['-Hltnp'], { encoding: 'utf8' }).split('\n').filter((l) => pids.some((pid) => l.includes(`pid=${pid},`)));
  assert.deepEqual(listening, []);
  (await fetch(`http://127.0.0.1:${h.PORT}/json/version`).then(() => assert.fail('a debugging server answers'), () => {}));
  process.kill(await run.shellPid(), 'SIGTERM');
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
});

test('a page cannot reach the debugging server of another shell running beside it', async () => {
  const first = await h.launch();
  const page = await first.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const second = await h.launch({ port: h.PORT + 1 });
  await second.page();
  // The tools still reach both; the first shell's page reaches neither.
  for (const port of [h.PORT, h.PORT + 1]) assert.ok((await fetch(`http://127.0.0.1:${port}/json/version`)).ok);
  const outcomes = await page.evaluate((ports) => Promise.all(ports.map((p) =>
    fetch(`http://localhost:${p}/json/list`).then(() => 'read', () => 'refused'))), [h.PORT, h.PORT + 1]);
  assert.deepEqual(outcomes, ['refused', 'refused']);
  await second.kill();
  await first.kill();
});
