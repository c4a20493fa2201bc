'use strict';
// What a new connection costs a page: a tight loop of fetches to a loopback
// server that closes every connection, so that each fetch makes one (and
// passes the shell's guard of the debugging servers), in the shell and in the
// bare engine program. Prints median and p99 per contender.
//
//   node bench/connection-cost.js [--runs N] [--fetches N] [--contenders shell,bare,shell=BUILD_DIR]
//
// Needs build/ (the shell and launcher) and build-bench/bench-bare (bench/run.sh
// builds both). Starts an Xvfb of its own. `shell=DIR` is the shell of another
// build folder (VANTREL_BUILD_DIR changes the default one), so that two builds
// run alternately under the same load.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');
const BUILD = process.env.VANTREL_BUILD_DIR || path.join(ROOT, 'build');
const BARE = path.join(process.env.VANTREL_BENCH_BUILD_DIR || path.join(ROOT, 'build-bench'), 'bench-bare');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : fallback;
}
const RUNS = Number(option('runs', 3));
const FETCHES = Number(option('fetches', 2000));
const WARMUP = 200;
const CONTENDERS = option('contenders', 'shell,bare').split(',');

const LOOP_PAGE = `<!doctype html><title>loop</title><script>
(async () => {
  const times = [];
  for (let i = 0; i < ${WARMUP + FETCHES}; i++) {
    const t = performance.now();
    await (await fetch('/f?' + i, { cache: 'no-store' })).text();
    if (i >= ${WARMUP}) times.push(performance.now() - t);
  }
  await fetch('/result', { method: 'POST', body: JSON.stringify(times) });
})();
</script>`;

async function freePort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-noreset', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const display = await new Promise((resolve) => xvfb.stdout.once('data', (d) => resolve(':' + String(d).trim())));
  return { display, stop: () => xvfb.kill('SIGTERM') };
}

function percentile(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]; }

async function runOnce(kind, display) {
  let deliver;
  const result = new Promise((r) => { deliver = r; });
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      if (req.url === '/loop.html') { res.writeHead(200, { 'content-type': 'text/html' }); res.end(LOOP_PAGE); return; }
      if (req.url === '/result') { res.end(); deliver(JSON.parse(body)); return; }
      res.writeHead(200, { connection: 'close', 'content-type': 'text/plain' });
      res.end('ok');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/loop.html`;
  const env = { ...process.env, DISPLAY: display, QT_LOGGING_RULES: 'qt.webenginecontext.info=false' };
  let child;
  let dir = null;
  if (kind.startsWith('shell')) {
    const build = kind.includes('=') ? kind.slice(kind.indexOf('=') + 1) : BUILD;
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-conn-'));
    fs.copyFileSync(path.join(build, 'vantrel'), path.join(dir, 'vantrel'));
    fs.chmodSync(path.join(dir, 'vantrel'), 0o755);
    fs.mkdirSync(path.join(dir, 'Multi-partyVideo'));
    fs.writeFileSync(path.join(dir, 'Multi-partyVideo', 'video.html'),
      `<!doctype html><script>location.replace(${JSON.stringify(url)})</script>`);
    child = spawn(path.join(build, 'vantrel-launch'), ['--shell', path.join(dir, 'vantrel'), '--timeout', '300', '42',
      `vtconn${process.pid}x${Date.now()}`, '--webEngineArgs', `--remote-debugging-port=${await freePort()}`],
    { env, stdio: ['ignore', 'pipe', process.env.VANTREL_BENCH_VERBOSE ? 'inherit' : 'ignore'] });
  } else {
    child = spawn(BARE, [url], { env, stdio: 'ignore' });
  }
  let said = '';
  if (child.stdout) child.stdout.on('data', (d) => { said += d; });
  const exited = new Promise((r) => child.on('exit', r));
  try {
    const times = await Promise.race([result, exited.then(() => { throw new Error(`${kind} exited early\n${said}`); })]);
    return times.sort((a, b) => a - b);
  } finally {
    child.kill('SIGTERM');
    await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
    child.kill('SIGKILL');
    server.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  }
}

(async () => {
  const { display, stop } = await startDisplay();
  const all = Object.fromEntries(CONTENDERS.map((k) => [k, []]));
  try {
    for (let run = 0; run < RUNS; run++) {
      for (const kind of CONTENDERS) all[kind].push(...await runOnce(kind, display));
    }
  } finally {
    stop();
  }
  console.log(`| contender | fetches | median ms | p99 ms |\n|---|---|---|---|`);
  for (const [kind, times] of Object.entries(all)) {
    times.sort((a, b) => a - b);
    console.log(`| ${kind} | ${times.length} | ${percentile(times, 0.5).toFixed(3)} | ${percentile(times, 0.99).toFixed(3)} |`);
  }
})().catch((e) => { console.error(e); process.exit(1); });
