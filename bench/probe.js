#!/usr/bin/env node
'use strict';
// Looks inside one bridge transport: where the time of a round trip goes.
//
//   node bench/probe.js [--contender shell|bare] [--kind ty|api|scheme|prompt|http]
//                       [--where main|frame] [--calls N] [--via cdp|page] [--modes a,b]
//                       [--perf FILE] [--trace FILE [--categories a,b]]
//
// Starts the contender (bare: with its scheme and prompt transports) on the
// remote-debugging port 8093, runs N calls of one kind through CDP, and
// prints per thread the CPU time each call costs (from schedstat), against
// the wall time a call takes. With --perf it samples every process of the tree
// with perf record during the loop (the engine's libraries carry no symbols
// here, so this tells threads and libraries apart, not functions). With
// --trace it records a Chromium trace (CDP Tracing) of a 200-call loop into
// FILE, to open in Perfetto or chrome://tracing. Keep to the default
// categories: with netlog or the disabled-by-default flow ones, Qt 6.4's
// engine hung (bare) or lost its renderer (shell) while tracing.
// Needs bench/run.sh to have built build-bench/ once.

const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const puppeteer = require('puppeteer-core');
const { Harness } = require('./lib/server');
const { stage, writePage, command, Tracked, DEBUG_PORT } = require('./lib/contenders');
const proc = require('./lib/proc');

const args = process.argv.slice(2);
const opt = (name, def) => { const i = args.indexOf('--' + name); return i >= 0 ? args[i + 1] : def; };
const contender = opt('contender', 'shell');
const kind = opt('kind', contender === 'shell' ? 'ty' : 'scheme');
const where = opt('where', 'main');
const calls = Number(opt('calls', 3000));
const traceFile = opt('trace', null);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function threads(root, exclude) {
  const out = new Map();
  for (const p of proc.descendants(root, { exclude })) {
    const role = proc.role(p.pid, p.comm);
    let tids = [];
    try { tids = fs.readdirSync(`/proc/${p.pid}/task`); } catch (e) { continue; }
    for (const tid of tids) {
      try {
        const name = fs.readFileSync(`/proc/${p.pid}/task/${tid}/comm`, 'utf8').trim();
        const ns = Number(fs.readFileSync(`/proc/${p.pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
        out.set(`${p.pid}/${tid}`, { role, name, ns });
      } catch (e) { /* gone */ }
    }
  }
  return out;
}

// The loop, run inside the page (or in a frame of it) through CDP.
function loopSource(n) {
  return `(() => { const b = window.benchBridge; if (!b) throw new Error('bridge.js not loaded');
    return b.syncLoop(${JSON.stringify(kind)}, ${JSON.stringify(where)}, ${n}, 50, ${JSON.stringify('@HARNESS@')}); })()`;
}

async function main() {
  const display = await new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    process.on('exit', () => x.kill('SIGKILL'));
    let text = '';
    x.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(':' + text.trim()); });
    x.on('error', reject);
  });
  const harness = new Harness();
  await harness.listen();
  const staged = stage();
  const id = 'probe';
  writePage(staged, harness.url, id);
  harness.run(id);
  const plan = command(contender, { staged, modes: opt('modes', 'scheme,prompt,webchannel').split(',') });
  if (contender === 'bare') plan.argv.push(`--remote-debugging-port=${DEBUG_PORT}`);
  const env = { ...process.env, DISPLAY: display, QT_LOGGING_RULES: 'qt.webenginecontext.info=false' };
  delete env.QTWEBENGINE_CHROMIUM_FLAGS;
  const t = new Tracked(contender, plan, env, opt('log', '/dev/null'));
  try {
    await harness.waitEvent(id, 'load', 60000);
    const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${DEBUG_PORT}`, defaultViewport: null, protocolTimeout: 600000 });
    const page = (await browser.pages()).find((p) => p.url().startsWith('file:'));
    await page.evaluate((h) => window.benchLoadScript(h + '/bridge.js'), harness.url);
    let target = page.mainFrame();
    if (where === 'frame') {
      await page.evaluate((h) => new Promise((resolve) => {
        const f = document.createElement('iframe');
        f.src = h + '/frame.html?run=none&kind=none&n=0&warm=0';
        f.onload = resolve;
        document.body.appendChild(f);
      }), harness.url);
      target = page.frames().find((f) => f.url().startsWith('http:'));
    }
    const src = loopSource(calls).replace('@HARNESS@', harness.url);
    await sleep(500);
    let perf = null;
    if (opt('perf', null)) {
      const pids = proc.descendants(t.child.pid, { exclude: t.exclude() }).map((p) => p.pid).join(',');
      perf = spawn('perf', ['record', '-q', '-F', '2000', '-g', '-o', opt('perf'), '-p', pids], { stdio: 'inherit' });
      await sleep(300);
    }
    const before = threads(t.child.pid, t.exclude());
    // --via page: the loop starts from the page's own command channel, as in
    // bench.js, rather than from a CDP evaluation.
    const result = opt('via', 'cdp') === 'page'
      ? (await harness.command(id, { do: 'bridge', items: [{ kind, where, n: calls, warm: 50 }] }, 600000))[0]
      : await target.evaluate(src);
    const after = threads(t.child.pid, t.exclude());
    if (perf) { perf.kill('SIGINT'); await new Promise((r) => perf.on('exit', r)); }
    console.log(`${contender} ${kind}@${where}: ${result.n} calls, ${result.callsPerSec.toFixed(0)} calls/s, ` +
      `median ${result.medianMs.toFixed(3)} ms, p99 ${result.p99Ms.toFixed(3)} ms, wall ${(result.totalMs * 1000 / result.n).toFixed(0)} µs/call`);
    const rows = [];
    let total = 0;
    for (const [key, a] of after) {
      const b = before.get(key);
      if (!b) continue;
      const us = (a.ns - b.ns) / 1000 / result.n;
      total += us;
      if (us >= 2) rows.push({ us, role: a.role, name: a.name });
    }
    rows.sort((x, y) => y.us - x.us);
    console.log(`CPU per call, all threads: ${total.toFixed(0)} µs; threads over 2 µs/call:`);
    for (const r of rows) console.log(`  ${r.us.toFixed(1).padStart(7)} µs  ${r.role} / ${r.name}`);

    if (traceFile) {
      await page.tracing.start({
        path: traceFile,
        categories: opt('categories', 'toplevel').split(','),
      });
      await target.evaluate(loopSource(200).replace('@HARNESS@', harness.url));
      await page.tracing.stop();
      console.log(`trace: ${traceFile}`);
    }
    browser.disconnect();
  } finally {
    await t.kill();
    await harness.close();
    fs.rmSync(staged.dir, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
