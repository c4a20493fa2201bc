#!/usr/bin/env node
'use strict';
// Compares the shell with Chromium's app mode and with a bare Qt WebEngine
// window: start-up, memory, close, bridge round trips and idle CPU.
//
//   node bench/bench.js [--quick] [--runs N] [--phases base,camera,bridge,call] [--out DIR]
//                       [--parties 1,2,3,4] [--call-contenders shell,chromium,bare] [--call-runs N]
//                       [--root ROOT]
//
// With --root, every contender also runs on the engine of another Debian
// release's root (its Qt WebEngine, its Chromium, the shell built there by
// bench/run.sh), alternating with this machine's, and the tables say which
// engine each column is.
// Normally started by bench/run.sh, which builds what this needs first.
// Writes DIR/raw/<stamp>.json (and raw/latest.json), DIR/results.md and
// DIR/chart.png (the call: DIR/call.md and DIR/call.png). DIR defaults to
// bench/results, or bench/results/quick with --quick.

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Harness } = require('./lib/server');
const { DEBUG_PORT, engines: findEngines, stage, writePage, command, Tracked } = require('./lib/contenders');
const call = require('./lib/call');
const { startSignalingServer } = require('../tools/signaling-server');
const proc = require('./lib/proc');
const report = require('./lib/report');

function parseArgs(argv) {
  const o = { quick: false, runs: null, phases: ['base', 'camera', 'bridge', 'call'], out: null, parties: null, callContenders: null, callRuns: null, root: null };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--quick') o.quick = true;
    else if (a === '--runs') o.runs = Number(argv[++i]);
    else if (a === '--phases') o.phases = argv[++i].split(',');
    else if (a === '--out') o.out = path.resolve(argv[++i]);
    else if (a === '--parties') o.parties = argv[++i].split(',').map(Number);
    else if (a === '--call-contenders') o.callContenders = argv[++i].split(',');
    else if (a === '--call-runs') o.callRuns = Number(argv[++i]);
    else if (a === '--root') o.root = path.resolve(argv[++i]);
    else { console.error(`unknown argument ${a}`); process.exit(2); }
  }
  // A quick run proves the harness works; it must not replace the real figures.
  if (!o.out) o.out = path.join(__dirname, 'results', o.quick ? 'quick' : '');
  return o;
}

const opts = parseArgs(process.argv.slice(2));
const config = opts.quick
  ? { runs: 2, warmup: 0, settleMs: 500, idleMs: 2000, calls: 200, warmCalls: 20,
    parties: [2], callRuns: 1, callSettleMs: 1000, callWindowMs: 4000, fullSizeCapMs: 8000, firstFrameTimeoutMs: 30000 }
  : { runs: 10, warmup: 1, settleMs: 2000, idleMs: 10000, calls: 2000, warmCalls: 100,
    parties: [1, 2, 3, 4], callRuns: 3, callSettleMs: 3000, callWindowMs: 15000, fullSizeCapMs: 45000, firstFrameTimeoutMs: 40000 };
if (opts.runs) config.runs = opts.runs;
if (opts.parties) config.parties = opts.parties;
if (opts.callRuns) config.callRuns = opts.callRuns;
config.callContenders = opts.callContenders || ['shell', 'chromium', 'bare'];
config.quick = opts.quick;
config.phases = opts.phases;
const ENGINES = findEngines(opts.root);
config.engines = ENGINES.map((e) => e.id);

// Each contender on each engine.
const onEngines = (list) => ENGINES.flatMap((e) => list.map((c) => ({ ...c, engine: e.id })));
const CONTENDERS = {
  base: onEngines([{ kind: 'shell' }, { kind: 'chromium' }, { kind: 'bare' }]),
  camera: onEngines([{ kind: 'shell' }, { kind: 'chromium' }, { kind: 'bare' }]),
  bridge: onEngines([
    { kind: 'shell', items: ['ty:main', 'ty:frame', 'api:main', 'http:main', 'http:frame'] },
    { kind: 'bare', modes: ['webchannel', 'scheme', 'prompt'],
      items: ['webchannel:main', 'webchannel-pipelined:main', 'scheme:main', 'scheme:frame', 'prompt:main', 'prompt:frame',
        'http:main', 'http:frame'] },
  ]),
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ms = (ns) => Number(ns) / 1e6;
const log = (...a) => console.log('bench:', ...a);

let xvfb = null;
let current = null;

async function startDisplay() {
  return new Promise((resolve, reject) => {
    // Big enough for four call windows side by side.
    xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', call.SCREEN, '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

function contenderEnv(display) {
  const env = { ...process.env, DISPLAY: display, QT_LOGGING_RULES: 'qt.webenginecontext.info=false' };
  // Either would change what the engines get from their command lines.
  delete env.QTWEBENGINE_CHROMIUM_FLAGS;
  delete env.QTWEBENGINE_REMOTE_DEBUGGING;
  return env;
}

function memorySummary(m) {
  return { pssMB: m.pssKB / 1024, rssMB: m.rssKB / 1024, uniqueMB: m.uniqueKB === null ? null : m.uniqueKB / 1024, pssAnonMB: m.pssAnonKB / 1024, pssFileMB: m.pssFileKB / 1024,
    pssShmemMB: m.pssShmemKB / 1024, processes: m.processes,
    procs: m.procs.map((p) => ({ pid: p.pid, role: p.role, pssMB: +(p.pss / 1024).toFixed(2), rssMB: +(p.rss / 1024).toFixed(2) })) };
}

function bridgeItems(list) {
  return list.map((s) => {
    const [kind, where] = s.split(':');
    // The loopback HTTP reference is some 15 times slower than the rest: fewer calls.
    const n = kind === 'webchannel-pipelined' ? config.calls * 5 : kind === 'http' ? config.calls / 4 : config.calls;
    return { kind, where, n, warm: config.warmCalls };
  });
}

// Ends the run the contender's own way and times it: the shell through the
// page's close command, the others by SIGTERM.
async function close(t, harness, id, how) {
  const exclude = t.exclude();
  const r = { how };
  const roles = new Map(proc.descendants(t.child.pid).map((p) => [p.pid, p.pid === t.directPid && !t.plan.directChildMeasured ? 'launcher' : proc.role(p.pid, p.comm)]));
  await t.watch();
  let from;
  if (how === 'exec') {
    harness.send(id, { do: 'close', how: 'ty' });
    const mark = await harness.waitMark(id, 'close', 10000);
    from = mark.answered;
  } else {
    const shellLine = t.find('out', /shell pid \d+/);
    const pid = t.plan.directChildMeasured ? t.directPid : Number(/shell pid (\d+)/.exec(shellLine.rest)[1]);
    from = process.hrtime.bigint();
    process.kill(pid, 'SIGTERM');
  }
  r.gone = await t.waitGone(20000);
  const watched = [...t.exits.entries()].filter(([pid]) => !exclude.includes(pid));
  if (watched.length) r.lastGoneMs = ms(watched.reduce((a, [, ns]) => (ns > a ? ns : a), 0n) - from);
  const empty = t.find('empty');
  if (empty) r.emptyMs = ms(empty.ns - from);
  const event = t.find('out', /event signalled after \d+ ms/);
  if (event) r.eventMs = ms(event.ns - from);
  const status = t.find('out', /shell (exited with status|killed by signal) \d+/);
  if (status) r.shellEnd = status.rest.replace(/^vantrel-launch: /, '');
  const launcherEvent = t.find('out', /event signalled \d+ times|event not signalled/);
  if (launcherEvent) r.eventCount = launcherEvent.rest.replace(/^vantrel-launch: /, '');
  r.processesWatched = watched.length;
  r.exits = [...t.exits.entries()].map(([pid, ns]) => ({ pid, role: roles.get(pid) || '?', ms: +ms(ns - from).toFixed(2) }))
    .sort((a, b) => a.ms - b.ms);
  return r;
}

async function runOne(ctx, phase, contender, index, warmup) {
  const { harness, env, rawDir } = ctx;
  const staged = ctx.staged[contender.engine];
  const id = `${phase}-${contender.kind}${ENGINES.length > 1 ? '-' + contender.engine : ''}-${warmup ? 'w' : ''}${index}`;
  writePage(staged, harness.url, id);
  harness.run(id);
  const plan = command(contender.kind, { staged, camera: phase === 'camera', modes: contender.modes || [] });
  const result = { phase, kind: contender.kind, engine: contender.engine, index, warmup, id };
  const t = new Tracked(contender.kind, plan, env, path.join(rawDir, `${id}.log`));
  current = t;
  try {
    const dcl = await harness.waitEvent(id, 'dcl', 60000);
    result.startMs = ms(dcl.at - t.spawnedAt);
    result.ty = dcl.query.ty === '1';
    const load = await harness.waitEvent(id, 'load', 60000);
    result.loadMs = ms(load.at - t.spawnedAt);
    if (phase === 'base') {
      await sleep(config.settleMs);
      result.memory = memorySummary(proc.memory(t.child.pid, { exclude: t.exclude() }));
      const a = proc.cpuSample(t.child.pid, { exclude: t.exclude() });
      await sleep(config.idleMs);
      const b = proc.cpuSample(t.child.pid, { exclude: t.exclude() });
      result.idle = proc.cpuBetween(a, b);
      result.memoryAfterIdle = memorySummary(proc.memory(t.child.pid, { exclude: t.exclude() }));
      result.close = await close(t, harness, id, contender.kind === 'shell' ? 'exec' : 'sigterm');
    } else if (phase === 'camera') {
      result.camera = await harness.command(id, { do: 'camera' }, 30000);
      await sleep(config.settleMs);
      result.memory = memorySummary(proc.memory(t.child.pid, { exclude: t.exclude() }));
      result.close = await close(t, harness, id, 'sigterm');
    } else if (phase === 'bridge') {
      result.bridge = await harness.command(id, { do: 'bridge', items: bridgeItems(contender.items) }, 600000);
      result.close = await close(t, harness, id, contender.kind === 'shell' ? 'exec' : 'sigterm');
    }
  } catch (e) {
    result.error = e.message;
  } finally {
    await t.kill();
    if (plan.cleanup) plan.cleanup();
    harness.forget(id);
    current = null;
  }
  if (!result.error) fs.rmSync(path.join(rawDir, `${id}.log`), { force: true });
  return result;
}

function line(r) {
  if (r.error) return `${r.id}: FAILED ${r.error}`;
  const parts = [`${r.id}:`, `start ${r.startMs.toFixed(0)} ms`];
  if (r.memory) parts.push(`PSS ${r.memory.pssMB.toFixed(0)} MB/${r.memory.processes}p`);
  if (r.idle) parts.push(`idle ${r.idle.percent.toFixed(2)}%`);
  if (r.bridge) for (const b of r.bridge) parts.push(b.error ? `${b.kind}@${b.where} ERROR ${b.error}` : `${b.kind}@${b.where} ${b.callsPerSec.toFixed(0)}/s`);
  if (r.close) parts.push(`close ${r.close.how}${r.close.eventMs !== undefined ? ` event ${r.close.eventMs.toFixed(1)}` : ''} gone ${r.close.lastGoneMs !== undefined ? r.close.lastGoneMs.toFixed(1) : '?'} ms`);
  return parts.join(' ');
}

// Which shell was measured: the tree moves on while a benchmark runs.
function shellBuild(staged, engine) {
  const git = (...a) => { try { return execFileSync('git', a, { cwd: path.join(__dirname, '..'), encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }); } catch (e) { return ''; } };
  // Each entry is "XY path": the status letters may start with a blank, so the
  // output is split as it is, never trimmed. A rename or copy names its source next.
  const entries = git('status', '--porcelain', '-z', '--untracked-files=no', '--', 'app', 'bridge', 'client', 'window', 'resources', 'CMakeLists.txt').split('\0');
  const dirty = [];
  for (let i = 0; i < entries.length; i++) {
    if (entries[i].length < 4) continue;
    dirty.push(entries[i].slice(3));
    if (/^[RC]/.test(entries[i])) i++;
  }
  const hash = require('node:crypto').createHash('sha256').update(fs.readFileSync(staged.shell)).digest('hex');
  return { commit: git('rev-parse', '--short', 'HEAD').trim(), modified: dirty, sha256: hash.slice(0, 16),
    built: fs.statSync(engine.paths.shell).mtime.toISOString() };
}

// What an engine is: its release, Qt WebEngine and the Chromium inside it
// (as the bare program's engine reports them), and the release's Chromium.
function engineInfo(engine, staged) {
  const run = (argv) => { try { return execFileSync(argv[0], argv.slice(1), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(); } catch (e) { return ''; } };
  const [qt, engineChromium] = run([...engine.wrap, staged.bare, '--versions']).split(' ');
  const chromium = run([...engine.wrap, staged.chromium, '--version']).split('\n').pop() || 'unknown';
  const pkg = run([...engine.wrap, 'dpkg-query', '-W', '-f=${Version}', 'libqt6webenginecore6']);
  // What entering the root costs every program started there (its cold start included).
  let entryMs = null;
  if (engine.wrap.length) {
    const times = [];
    for (let i = 0; i < 11; ++i) {
      const from = process.hrtime.bigint();
      run([...engine.wrap, '/bin/true']);
      times.push(ms(process.hrtime.bigint() - from));
    }
    entryMs = times.sort((a, b) => a - b)[5];
  }
  return { id: engine.id, release: engine.release, root: engine.root, qt: qt || 'unknown', qtPackage: pkg || 'unknown',
    engineChromium: engineChromium || 'unknown', chromium, entryMs };
}

function machine(staged) {
  const cpus = os.cpus();
  const foreign = proc.descendants(1).filter((p) => /QtWebEngineProc|chromium/.test(p.comm)).length;
  const engines = ENGINES.map((e) => engineInfo(e, staged[e.id]));
  return {
    nproc: Number(execFileSync('nproc', { encoding: 'utf8' }).trim()), cpuModel: cpus[0] ? cpus[0].model : 'unknown',
    memGB: os.totalmem() / 2 ** 30, kernel: os.release(), loadavg: os.loadavg(), engines,
    chromium: engines[0].chromium, qtWebEngine: engines[0].qtPackage,
    otherBrowserProcessesAtStart: foreign, date: new Date().toISOString(), node: process.version,
  };
}

// A run that fails (a browser that never reports its page, now and then on a
// busy machine, Chromium's as well as the shell's) is tried once more; the
// second answer is the one kept, and a second failure counts.
async function tryTwice(runIt, describe) {
  const first = await runIt();
  if (!first.error) return first;
  log(describe(first), '(trying once more)');
  return runIt();
}

async function main() {
  const started = Date.now();
  for (const e of ENGINES) {
    for (const p of [e.paths.shell, e.paths.launcher, e.paths.bare, e.paths.subreaper]) {
      if (!fs.existsSync(p)) throw new Error(`missing ${p}: build it first (bench/run.sh does)`);
    }
  }
  const rawDir = path.join(opts.out, 'raw');
  fs.mkdirSync(rawDir, { recursive: true });
  const display = await startDisplay();
  const harness = new Harness();
  await harness.listen();
  const staged = Object.fromEntries(ENGINES.map((e) => [e.id, stage(e)]));
  const ctx = { harness, staged, env: contenderEnv(display), rawDir };
  const info = machine(staged);
  info.shell = shellBuild(staged[ENGINES[0].id], ENGINES[0]);
  for (const e of info.engines) e.shell = shellBuild(staged[e.id], ENGINES.find((x) => x.id === e.id));
  log(`${info.nproc} cores, ${info.cpuModel}; display ${display}; harness ${harness.url}; shell debugging port ${DEBUG_PORT}`);
  for (const e of info.engines) log(`engine ${e.id}: ${e.release}, Qt WebEngine ${e.qt} (Chromium ${e.engineChromium}), ${e.chromium}${e.root ? `, root ${e.root} (entering it: ${e.entryMs.toFixed(0)} ms)` : ''}`);
  log(`runs ${config.runs} each, warm-up ${config.warmup}, idle window ${config.idleMs} ms, ${config.calls} bridge calls`);

  const results = [];
  let signaling = null;
  try {
    for (const phase of config.phases) {
      if (phase === 'call') {
        signaling = await startSignalingServer({ port: 0, host: '127.0.0.1' });
        ctx.signalUrl = signaling.url;
        ctx.signalKey = signaling.key;
        const contenders = ENGINES.flatMap((e) => config.callContenders.map((c) => ({ ...call.parseContender(c), engine: e.id })));
        log(`call: ${config.parties.join(',')}-party, ${config.callRuns} runs of ${contenders.map((c) => c.name + (ENGINES.length > 1 ? '@' + c.engine : '')).join(', ')}; signaling ${signaling.url}`);
        for (const parties of config.parties) {
          for (let i = 0; i < config.callRuns; ++i) {
            const order = contenders.map((_, k) => contenders[(k + i) % contenders.length]);
            for (const contender of order) { const r = await tryTwice(() => call.runCall(ctx, contender, parties, i, config), call.line); results.push(r); log(call.line(r)); }
          }
        }
        continue;
      }
      const list = CONTENDERS[phase];
      for (let w = 0; w < config.warmup; ++w) {
        for (const c of list) { const r = await tryTwice(() => runOne(ctx, phase, c, w, true), line); results.push(r); log('(warm-up)', line(r)); }
      }
      for (let i = 0; i < config.runs; ++i) {
        // The order turns every round, so no contender always follows the same one.
        const order = list.map((_, k) => list[(k + i) % list.length]);
        for (const c of order) { const r = await tryTwice(() => runOne(ctx, phase, c, i, false), line); results.push(r); log(line(r)); }
      }
    }
  } finally {
    if (signaling) await signaling.close();
    await harness.close();
    for (const s of Object.values(staged)) fs.rmSync(s.dir, { recursive: true, force: true });
    if (xvfb) { xvfb.removeAllListeners('exit'); xvfb.kill('SIGTERM'); xvfb = null; }
  }

  const data = { config, machine: info, durationS: (Date.now() - started) / 1000, results };
  const stamp = info.date.replace(/[:.]/g, '-');
  fs.writeFileSync(path.join(rawDir, `${stamp}${opts.quick ? '-quick' : ''}.json`), JSON.stringify(data, null, 1));
  fs.writeFileSync(path.join(rawDir, 'latest.json'), JSON.stringify(data, null, 1));
  report.write(data, opts.out);
  const failed = results.filter((r) => r.error);
  log(`done in ${data.durationS.toFixed(0)} s; ${failed.length} of ${results.length} runs failed; wrote ${report.written(data, opts.out).join(', ')}`);
  // The quick run proves that the shell can be measured. A reference browser
  // that fails there (Chromium now and then never reports its page when the
  // machine is busy) is reported above, and fails a full run only.
  const counted = opts.quick ? failed.filter((r) => (r.baseKind || r.kind) === 'shell') : failed;
  if (opts.quick && counted.length < failed.length) {
    log(`quick mode: ${failed.length - counted.length} failed run(s) of the reference browsers do not count`);
  }
  return counted.length ? 1 : 0;
}

for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, async () => {
    if (current) await current.kill();
    if (xvfb) xvfb.kill('SIGKILL');
    process.exit(130);
  });
}

main().then((code) => process.exit(code), (e) => {
  console.error('bench:', e.stack || e.message);
  if (xvfb) xvfb.kill('SIGKILL');
  process.exit(1);
});
