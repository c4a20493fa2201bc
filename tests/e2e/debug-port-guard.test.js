'use strict';
// The guard of the debugging servers holds whatever the set-up: a proxy in
// the environment or on the command line (which would make the connection
// itself, out of the shell's sight), engine switches that would move the
// network stack away or end the switch list, port spellings, a name squatted
// by another process. And it refuses no honest connection, however many
// shells connect at once.

const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const { execFileSync, spawn } = require('node:child_process');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const h = require('./harness');
const { attackInWindow, WORKER_ATTACK, through } = require('./debug-attacks');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); h.stopDisplay(); });

// Served by the proxy itself: proof that a page's requests go through it.
const PROXIED = 'proxied.test';

// A forward proxy on loopback, as local corporate proxies are: plain
// requests in absolute form, CONNECT tunnels, every target it is asked for
// recorded. It really connects, so a request that reached it would reach
// the debugging server.
async function forwardProxy() {
  const asked = [];
  const server = http.createServer((req, res) => {
    asked.push(req.url);
    const url = new URL(req.url);
    if (url.hostname === PROXIED) {
      const to = url.searchParams.get('to');
      res.writeHead(to ? 302 : 200, { 'access-control-allow-origin': '*', ...(to ? { location: to } : {}) });
      res.end('via proxy');
      return;
    }
    const upstream = http.request({ host: url.hostname.replace(/^\[|\]$/g, ''), port: url.port || 80, method: req.method,
      path: url.pathname + url.search, headers: req.headers }, (r) => { res.writeHead(r.statusCode, r.headers); r.pipe(res); });
    upstream.on('error', () => { res.writeHead(502); res.end(); });
    req.pipe(upstream);
  });
  server.on('connect', (req, socket, head) => {
    asked.push(req.url);
    const colon = req.url.lastIndexOf(':');
    const host = req.url.slice(0, colon).replace(/^\[|\]$/g, '');
    if (host === PROXIED) { socket.end('HTTP/1.1 403 Forbidden\r\n\r\n'); return; }
    const upstream = net.connect(Number(req.url.slice(colon + 1)), host, () => {
      socket.write('HTTP/1.1 200 Connection established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on('error', () => socket.destroy());
    socket.on('error', () => upstream.destroy());
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  h.addCleanup(() => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }));
  return { url: `http://127.0.0.1:${server.address().port}`, asked };
}

// The call service: a page, its workers, and a redirect to anywhere.
async function startService() {
  const server = await h.httpServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/redirect') {
      res.writeHead(302, { location: url.searchParams.get('to'), 'access-control-allow-origin': '*' });
      res.end();
      return;
    }
    const pages = {
      '/main.html': '<!doctype html><title>Service</title><body>service</body>',
      '/worker.js': `${WORKER_ATTACK}\nonmessage = async (e) => postMessage(await attack(e.data.hosts, e.data.port, e.data.options));`,
      '/sw.js': `${WORKER_ATTACK}\nself.addEventListener('install', () => self.skipWaiting());
        self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
        self.addEventListener('message', async (e) => e.source.postMessage(await attack(e.data.hosts, e.data.port, e.data.options)));`,
    };
    if (!(url.pathname in pages)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'content-type': url.pathname.endsWith('.js') ? 'text/javascript' : 'text/html' });
    res.end(pages[url.pathname]);
  });
  return server;
}

const handOver = (server) => `<!doctype html><title>Start</title><script>location.replace(${JSON.stringify(server.url + '/main.html')});</script>`;

// Every name a page can give this machine, loopback ones included.
function thisMachineHosts() {
  const hosts = ['0.0.0.0', '[::]', '0', os.hostname(), '127.0.0.1', 'localhost', '[::ffff:127.0.0.1]'];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list) if (!a.internal && a.family === 'IPv4') hosts.push(a.address);
  }
  return hosts;
}

async function inWorker(page, hosts, port, options) {
  return page.evaluate((hosts, port, options) => new Promise((resolve) => {
    const w = new Worker('/worker.js');
    w.onmessage = (e) => resolve(e.data);
    w.postMessage({ hosts, port, options });
  }), hosts, port, options);
}

async function inServiceWorker(page, hosts, port, options) {
  return page.evaluate(async (hosts, port, options) => {
    const registration = await navigator.serviceWorker.register('/sw.js');
    const worker = registration.active || await new Promise((resolve) => {
      const sw = registration.installing || registration.waiting;
      sw.addEventListener('statechange', () => { if (sw.state === 'activated') resolve(sw); });
    });
    return new Promise((resolve) => {
      navigator.serviceWorker.addEventListener('message', (e) => resolve(e.data), { once: true });
      worker.postMessage({ hosts, port, options });
    });
  }, hosts, port, options);
}

const PROXY_MODES = [
  { name: 'http_proxy', scheme: 'http', set: (p) => ({ env: { http_proxy: p.url } }) },
  { name: 'https_proxy', scheme: 'https', set: (p) => ({ env: { https_proxy: p.url } }) },
  { name: '--proxy-server', scheme: 'http', set: (p) => ({ engineArgs: [`--proxy-server=${p.url}`, '--proxy-bypass-list=*.corp'] }) },
];

for (const mode of PROXY_MODES) {
  test(`through a proxy given as ${mode.name}, no route to this machine reaches a debugging server`, async () => {
    const proxy = await forwardProxy();
    const service = await startService();
    // Another call's shell beside this one.
    const other = await h.launch({ port: h.PORT + 1 });
    await other.page();
    const run = await h.launch({ staged: h.stageShell({ page: handOver(service) }), ...mode.set(proxy) });
    const page = await run.pageAt(service.url);
    await page.waitForFunction(() => document.readyState === 'complete');

    // The page's requests do go through the proxy.
    await page.evaluate((url) => fetch(url).catch(() => {}), `${mode.scheme}://${PROXIED}/`);
    assert.ok(proxy.asked.some((t) => t.includes(PROXIED)), 'the proxy saw the control request: ' + proxy.asked.join(' '));

    const hosts = thisMachineHosts();
    const results = [];
    const collect = (context, found) => { for (const r of found) results.push({ context, ...r }); };
    const redirects = {
      direct: null,
      'redirect from the service': `${service.url}/redirect?to=`,
      'redirect from a proxied site': `${mode.scheme}://${PROXIED}/?to=`,
    };
    for (const port of [run.port, other.port]) {
      for (const [how, redirect] of Object.entries(redirects)) {
        const options = { scheme: mode.scheme, redirect };
        collect(`main frame, ${how}, port ${port}`, await page.evaluate(attackInWindow, hosts, port, options));
      }
    }
    const options = { scheme: mode.scheme };
    collect('dedicated worker', await inWorker(page, hosts, run.port, options));
    collect('service worker', await inServiceWorker(page, hosts, run.port, options));
    collect('service worker, redirect', await inServiceWorker(page, hosts, run.port, { ...options, redirect: `${service.url}/redirect?to=` }));

    assert.deepEqual(through(results), [], 'routes that reached a debugging server');
    const debugging = proxy.asked.filter((t) => [run.port, other.port].some((p) => t.includes(`:${p}`)));
    assert.deepEqual(debugging, [], 'requests the proxy was asked to make to a debugging port');
    console.log(`${mode.name}: ${results.length} attempts over ${hosts.length} hosts, none connected; the proxy saw ${proxy.asked.length} requests, none to a debugging port`);
    await run.kill();
    await other.kill();
  });
}

// A debugging server answers on this address (from outside the shell).
const answers = (host, port) => fetch(`http://${host}:${port}/json/version`).then((r) => r.ok, () => false);

// The shell's processes, with their command lines.
function processCommands(pid) {
  return h.processTree(pid).map((p) => {
    try { return execFileSync('ps', ['-o', 'args=', '-p', String(p.pid)], { encoding: 'utf8' }).trim(); } catch (e) { return ''; }
  });
}

const P2 = h.PORT + 2;
const REFUSED = [
  { name: 'the end of the switch list', engineArgs: ['--', '--use-fake-ui-for-media-stream'], line: '"--"' },
  { name: 'the network service out of process', engineArgs: ['--disable-features=NetworkServiceInProcess'], line: '"--disable-features=NetworkServiceInProcess"' },
  { name: 'the network service out of process, from QTWEBENGINE_CHROMIUM_FLAGS', env: { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-features=Foo,NetworkServiceInProcess' }, line: '"--disable-features=Foo,NetworkServiceInProcess"' },
  { name: 'a port with a plus', engineArgs: [`--remote-debugging-port=+${P2}`], line: `"--remote-debugging-port=+${P2}"` },
  { name: 'a port with a blank before', engineArgs: [`--remote-debugging-port= ${P2}`], line: `"--remote-debugging-port= ${P2}"` },
  { name: 'a port with a blank after', engineArgs: [`--remote-debugging-port=${P2} `], line: `"--remote-debugging-port=${P2} "` },
  { name: 'a proxy script', engineArgs: ['--proxy-pac-url=http://127.0.0.1:9/proxy.pac'], line: '"--proxy-pac-url=http://127.0.0.1:9/proxy.pac"' },
  { name: 'QTWEBENGINE_REMOTE_DEBUGGING beside a port switch', env: { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.2:${P2}` }, line: 'QTWEBENGINE_REMOTE_DEBUGGING: a --remote-debugging-port switch' },
];

test('refused engine switches: one line each, and the shell runs guarded on its own port', async () => {
  for (const row of REFUSED) {
    const run = await h.launch({ engineArgs: row.engineArgs || [], env: row.env || {} });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    assert.match(run.stderr, new RegExp(`^vantrel: ignoring .*${row.line.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`, 'm'), row.name);
    assert.equal(run.stderr.split('\n').filter((l) => l.includes(row.line)).length, 1, `${row.name}: one line\n${run.stderr}`);
    // The server is the shell's own, at its port only, and out of the page's reach.
    assert.equal(await answers('127.0.0.1', P2), false, `${row.name}: a server at ${P2}`);
    const outcome = await page.evaluate((port) => fetch(`http://0.0.0.0:${port}/json/version`).then(() => 'read', () => 'refused'), run.port);
    assert.equal(outcome, 'refused', row.name);
    // Connections stay in the browser process, where the guard is.
    const commands = processCommands(await run.shellPid());
    assert.deepEqual(commands.filter((c) => c.includes('network.mojom.NetworkService')), [], `${row.name}: a network service process`);
    page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
    const r = await run.result();
    assert.equal(r.signalledTimes, 1, `${row.name}\n${r.stdout}${r.stderr}`);
  }
});

test('QTWEBENGINE_REMOTE_DEBUGGING is read as the engine reads it, and its port is guarded', async () => {
  const host = '127.0.0.2';
  // No port switch at all (the harness gives none for 8080): the variable counts.
  const run = await h.launch({ port: 8080, env: { QTWEBENGINE_REMOTE_DEBUGGING: `${host}:${P2}` } });
  await run.window();
  await h.waitFor(() => answers(host, P2), { what: `the debugging server at ${host}:${P2}` });
  const browser = await puppeteer.connect({ browserURL: `http://${host}:${P2}`, defaultViewport: null });
  try {
    const page = (await browser.pages()).find((p) => !p.url().startsWith('devtools://'));
    const outcomes = await page.evaluate((hosts, port) => Promise.all(hosts.map((hh) =>
      fetch(`http://${hh}:${port}/json/version`).then(() => hh + ' read', () => hh + ' refused'))), [host, '127.0.0.1', '0.0.0.0', 'localhost'], P2);
    assert.deepEqual(outcomes, [host, '127.0.0.1', '0.0.0.0', 'localhost'].map((hh) => hh + ' refused'));
  } finally {
    browser.disconnect();
  }
  process.kill(await run.shellPid(), 'SIGTERM');
  assert.equal((await run.result()).signalledTimes, 1);
});

// Another process holding the name, bound only or listening too.
async function holdName(name, how) {
  const holder = spawn(path.join(h.BUILD, 'hold-name'), [name, how], { stdio: ['ignore', 'pipe', 'inherit'] });
  h.addCleanup(() => { holder.kill('SIGKILL'); });
  await new Promise((resolve, reject) => {
    holder.stdout.on('data', (d) => { if (String(d).includes('held')) resolve(); });
    holder.on('exit', (code) => reject(new Error(`hold-name exited with ${code}`)));
  });
}

for (const how of ['bind', 'listen']) test(`a shell whose guard name is taken (${how}) opens no debugging server and says why`, async () => {
  await holdName(`vantrel-remote-debugging-${h.PORT}`, how);
  const run = await h.launch();
  await run.window();
  await h.waitFor(() => /no remote debugging/.test(run.stderr), { what: 'the line saying why' });
  assert.equal(run.stderr.split('\n').filter((l) => l.startsWith('vantrel: no remote debugging')).length, 1, run.stderr);
  assert.match(run.stderr, new RegExp(`port ${h.PORT}.*held by another process`));
  // Given time to open one, it has none.
  await h.sleep(1000);
  assert.equal(await answers('127.0.0.1', h.PORT), false);
  const pids = h.processTree(await run.shellPid()).map((p) => p.pid);
  const listening = execFileSync('ss', ['-Hltnp'], { encoding: 'utf8' }).split('\n').filter((l) => pids.some((pid) => l.includes(`pid=${pid},`)));
  assert.deepEqual(listening, []);
  process.kill(await run.shellPid(), 'SIGTERM');
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
});

test('four shells fetching one loopback service at once lose no connection', async () => {
  // A new connection for every request: each one passes the guard.
  const service = await h.httpServer((req, res) => {
    res.writeHead(200, { 'access-control-allow-origin': '*', connection: 'close', 'content-type': 'text/html' });
    res.end(req.url === '/main.html' ? '<!doctype html><title>Service</title>' : 'ok');
  });
  const runs = [];
  for (let i = 0; i < 4; i++) runs.push(await h.launch({ port: h.PORT + i, staged: h.stageShell({ page: handOver(service) }) }));
  const pages = await Promise.all(runs.map((run) => run.pageAt(service.url)));
  await Promise.all(pages.map((p) => p.waitForFunction(() => document.readyState === 'complete')));
  const counts = await Promise.all(pages.map((p, i) => p.evaluate((url, n, tag) => Promise.all(Array.from({ length: n }, (_, k) =>
    fetch(`${url}/f?${tag}-${k}`, { cache: 'no-store' }).then((r) => r.text()).then((t) => t === 'ok', () => false)))
    .then((oks) => oks.filter((ok) => !ok).length), service.url, 300, i)));
  assert.deepEqual(counts, [0, 0, 0, 0], 'failed fetches per shell');
  await Promise.all(runs.map((run) => run.kill()));
});
