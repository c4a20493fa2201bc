'use strict';
// How each contender is started, always under the subreaper, and what the
// subreaper tells about its tree.

const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitOn } = require('./server');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = process.env.VANTREL_BUILD_DIR || path.join(ROOT, 'build');
const BENCH_BUILD = process.env.VANTREL_BENCH_BUILD_DIR || path.join(ROOT, 'build-bench');
const PATHS = {
  shell: path.join(BUILD, 'vantrel'),
  launcher: path.join(BUILD, 'vantrel-launch'),
  bare: path.join(BENCH_BUILD, 'bench-bare'),
  subreaper: path.join(BENCH_BUILD, 'subreaper'),
  chromium: process.env.VANTREL_BENCH_CHROMIUM || '/usr/bin/chromium',
};
// Other developers' shells use 8080, 8091 and 8092 on this machine.
const DEBUG_PORT = Number(process.env.VANTREL_BENCH_DEBUG_PORT || 8093);
const IN_ROOT = path.join(ROOT, 'bench', 'in-root.sh');
// What bench/run.sh builds in another release's root (seen there at /mnt).
const ROOT_BUILD = path.join(ROOT, 'build-bench-root');

// Where the contenders run: this machine's engine, and with a root (another
// Debian release, bench/in-root.sh) that release's engine, Chromium and
// build of the shell. Every program of a root engine is started through
// in-root.sh and keeps its pid, so it is measured as any other.
function osRelease(prefix) {
  const text = fs.readFileSync(path.join(prefix, 'etc', 'os-release'), 'utf8');
  const value = (key) => { const m = new RegExp(`^${key}="?([^"\n]*)"?$`, 'm').exec(text); return m ? m[1] : ''; };
  return { name: value('PRETTY_NAME') || value('NAME'), version: value('VERSION_ID') };
}

function engines(root = null) {
  const host = osRelease('/');
  const list = [{ id: `deb${host.version}`, release: host.name, root: null, wrap: [], paths: PATHS }];
  if (root) {
    const release = osRelease(root);
    list.push({ id: `deb${release.version}`, release: release.name, root, wrap: [IN_ROOT, root], paths: {
      shell: path.join(ROOT_BUILD, 'shell', 'vantrel'),
      launcher: path.join(ROOT_BUILD, 'shell', 'vantrel-launch'),
      bare: path.join(ROOT_BUILD, 'bare', 'bench-bare'),
      subreaper: PATHS.subreaper,
      chromium: '/usr/bin/chromium',
    } });
    if (list[1].id === list[0].id) list[1].id += '-root';
  }
  return list;
}

// The bench page staged the way the e2e harness stages a fixture: a copy of
// the shell with Multi-partyVideo/video.html beside it. Chromium and the bare
// program open the very same file. A root engine's launcher and bare program
// are staged beside its shell: /tmp is all of this machine a root sees.
function stage(engine = engines()[0]) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-bench-'));
  const copy = (from, name) => {
    fs.copyFileSync(from, path.join(dir, name));
    fs.chmodSync(path.join(dir, name), 0o755);
    return path.join(dir, name);
  };
  copy(engine.paths.shell, 'vantrel');
  const launcher = engine.root ? copy(engine.paths.launcher, 'vantrel-launch') : engine.paths.launcher;
  const bare = engine.root ? copy(engine.paths.bare, 'bench-bare') : engine.paths.bare;
  fs.mkdirSync(path.join(dir, 'Multi-partyVideo'));
  fs.chmodSync(dir, 0o755);
  // The engines' caches (shaders, fonts) go to a home of the run's own, not
  // into the root's /root.
  let env = null;
  if (engine.root) {
    fs.mkdirSync(path.join(dir, 'home'));
    env = { HOME: path.join(dir, 'home'), XDG_CACHE_HOME: path.join(dir, 'home', '.cache'), XDG_CONFIG_HOME: path.join(dir, 'home', '.config') };
  }
  const page = path.join(dir, 'Multi-partyVideo', 'video.html');
  return { dir, shell: path.join(dir, 'vantrel'), launcher, bare, chromium: engine.paths.chromium, wrap: engine.wrap, env,
    engine: engine.id, page, pageUrl: 'file://' + page };
}

function writePage(staged, harnessUrl, runId) {
  const template = fs.readFileSync(path.join(__dirname, '..', 'page', 'video.html'), 'utf8');
  fs.writeFileSync(staged.page, template.replace('@HARNESS@', harnessUrl).replace('@RUN@', runId));
}

let userCount = 0;

// argv for one contender; `measured` tells whether the subreaper's direct
// child belongs to what is measured (the launcher does not).
// In a call: `call` = { room, user, port, extra, position } gives the
// participant's ids (the shell's own switches, the query for the others), its
// debugging port, extra engine switches and where its window goes, and the
// engine gets what a call on loopback needs: fake camera and microphone at
// 640x480, 30 fps, and loopback candidates only.
// The mDNS responder stays off, so nothing is announced on the machine's
// other interfaces; the page hands over 127.0.0.1 candidates only.
const CALL_SWITCHES = ['--use-fake-device-for-media-stream=fps=30', '--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns'];

function command(kind, options) {
  const plan = plainCommand(kind, options);
  const { staged } = options;
  if (staged.wrap && staged.wrap.length) plan.argv = [...staged.wrap, ...plan.argv];
  if (staged.env) plan.env = { ...staged.env, ...(plan.env || {}) };
  return plan;
}

function plainCommand(kind, { staged, camera = false, modes = [], call = null }) {
  if (call) return callCommand(kind, staged, call);

  if (kind === 'shell') {
    const user = `vtbench${process.pid}x${++userCount}`;
    const engine = [`--remote-debugging-port=${DEBUG_PORT}`];
    if (camera) engine.push('--use-fake-device-for-media-stream');
    return {
      argv: [staged.launcher || PATHS.launcher, '--shell', staged.shell, '--timeout', '600', '42', user, '--webEngineArgs', ...engine],
      directChildMeasured: false, user,
    };
  }
  if (kind === 'chromium') {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-bench-chromium-'));
    const argv = [staged.chromium || PATHS.chromium, `--app=${staged.pageUrl}`, '--no-sandbox', `--user-data-dir=${profile}`,
      '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-gpu', '--window-size=1050,739', '--disable-web-security'];
    // Chromium asks before it opens a camera; the fake UI says yes, as the shell does.
    if (camera) argv.push('--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream');
    return { argv, directChildMeasured: true, cleanup: () => fs.rmSync(profile, { recursive: true, force: true }) };
  }
  if (kind === 'bare') {
    const argv = [staged.bare || PATHS.bare, staged.pageUrl, ...modes.map((m) => '--' + m)];
    if (camera) argv.push('--use-fake-device-for-media-stream');
    return { argv, directChildMeasured: true };
  }
  throw new Error('no contender ' + kind);
}

// One contender's run under the subreaper, with what the subreaper reported.
class Tracked extends EventEmitter {
  constructor(kind, plan, env, logFile) {
    super();
    this.kind = kind;
    this.plan = plan;
    this.reports = [];
    this.exits = new Map();
    this.spawnedAt = process.hrtime.bigint();
    this.child = spawn(PATHS.subreaper, plan.argv, { env: plan.env ? { ...env, ...plan.env } : env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.log = fs.openSync(logFile, 'w');
    this.child.stderr.on('data', (d) => fs.writeSync(this.log, d));
    let partial = '';
    this.child.stdout.on('data', (d) => {
      partial += d.toString();
      const lines = partial.split('\n');
      partial = lines.pop();
      for (const line of lines) this.parse(line);
    });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => {
      if (partial) this.parse(partial);
      try { fs.closeSync(this.log); } catch (e) { /* closed */ }
      resolve({ code, signal });
    }));
    this.child.stdin.on('error', () => { /* the subreaper is gone */ });
  }

  parse(line) {
    const m = /^(\d+) (\S+) ?(.*)$/.exec(line);
    if (!m) return;
    const r = { ns: BigInt(m[1]), type: m[2], rest: m[3] };
    this.reports.push(r);
    if (r.type === 'start') this.directPid = Number(r.rest);
    if (r.type === 'exited') this.exits.set(Number(r.rest), r.ns);
    this.emit('report', r);
  }

  find(type, re) {
    return this.reports.find((r) => r.type === type && (!re || re.test(r.rest)));
  }

  waitReport(type, re, timeoutMs, after = 0) {
    return waitOn(this, 'report', () => this.reports.slice(after).find((r) => r.type === type && (!re || re.test(r.rest))),
      timeoutMs, `subreaper report ${type}${re ? ' ' + re : ''}`);
  }

  tell(word) { this.child.stdin.write(word + '\n'); }

  // Arms a pidfd on every process now in the tree.
  async watch(timeoutMs = 5000) {
    const after = this.reports.length;
    this.tell('watch');
    return this.waitReport('watching', null, timeoutMs, after);
  }

  async term(timeoutMs = 5000) {
    const after = this.reports.length;
    this.tell('term');
    return this.waitReport('term', null, timeoutMs, after);
  }

  // The pids that count: the whole tree less the launcher.
  exclude() { return this.plan.directChildMeasured ? [] : [this.directPid]; }

  async waitGone(timeoutMs) {
    const done = await Promise.race([this.exited, new Promise((r) => setTimeout(r, timeoutMs).unref())]);
    return !!done;
  }

  async kill() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.tell('kill');
    if (await this.waitGone(5000)) return;
    this.child.kill('SIGKILL');
    await this.exited;
  }
}

function callCommand(kind, staged, { room, user, port, extra = [], position, env = {} }) {
  const query = `?convId=${encodeURIComponent(room)}&userId=${encodeURIComponent(user)}`;
  if (kind === 'shell') {
    return {
      argv: [staged.launcher || PATHS.launcher, '--shell', staged.shell, '--timeout', '600', room, user, '--webEngineArgs',
        `--remote-debugging-port=${port}`, ...CALL_SWITCHES, ...extra],
      directChildMeasured: false, user, env,
    };
  }
  if (kind === 'chromium') {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-bench-chromium-'));
    const argv = [staged.chromium || PATHS.chromium, `--app=${staged.pageUrl}${query}`, '--no-sandbox', `--user-data-dir=${profile}`,
      '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-gpu', '--window-size=1050,739', `--window-position=${position.x},${position.y}`, '--disable-web-security',
      ...CALL_SWITCHES, '--use-fake-ui-for-media-stream', ...extra];
    return { argv, directChildMeasured: true, env, cleanup: () => fs.rmSync(profile, { recursive: true, force: true }) };
  }
  if (kind === 'bare') {
    return { argv: [staged.bare || PATHS.bare, staged.pageUrl + query, ...CALL_SWITCHES, ...extra], directChildMeasured: true, env };
  }
  throw new Error('no contender ' + kind);
}

module.exports = { PATHS, DEBUG_PORT, ROOT_BUILD, engines, stage, writePage, command, Tracked };
