'use strict';
// Shared set-up of the end-to-end tests: a display, a staged copy of the built
// shell with a fixture page beside it, the reference launcher, puppeteer-core
// on the remote-debugging port, and clean-up that runs even when a check fails.

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const assert = require('node:assert/strict');
const puppeteer = require('puppeteer-core');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = process.env.VANTREL_BUILD_DIR || path.join(ROOT, 'build');
const LAUNCHER = path.join(BUILD, 'vantrel-launch');
const APP_ID = '5820371946qtmwrzk';
// Tests that run at the same time on one machine each take their own port:
// the one given, or the first of four free ports in a row (tests also use the
// three above it), looked for from a place of this process's own so that two
// suites side by side start apart. Below Linux's ephemeral range, where no
// outgoing connection takes one meanwhile.
function freePortRun(count = 4) {
  const probe = `
    const net = require('node:net');
    const free = (p) => new Promise((r) => { const s = net.createServer(); s.once('error', () => r(false));
      s.listen(p, '127.0.0.1', () => s.close(() => r(true))); });
    (async () => {
      const span = 30000 - 10000 - ${count};
      for (let i = 0, start = 10000 + (${process.pid} * 7919) % span; i < span; i += ${count}) {
        const base = 10000 + (start - 10000 + i) % span;
        let ok = true;
        for (let k = 0; k < ${count} && ok; k++) ok = await free(base + k);
        if (ok) { process.stdout.write(String(base)); return; }
      }
      process.exit(1);
    })();`;
  return Number(execFileSync(process.execPath, ['-e', probe], { encoding: 'utf8' }));
}
const PORT = Number(process.env.VANTREL_E2E_PORT || freePortRun());

let xvfb = null;
let display = process.env.VANTREL_E2E_DISPLAY || null;
const cleanups = [];
const liveRuns = new Set();

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }
// Like sleep, but never keeps the test process alive on its own.
function deadline(ms) { return new Promise((r) => setTimeout(r, ms).unref()); }

// One Xvfb per test file, unless a display is given. `size`: the screen's, for
// a file that needs more room than the usual one (taken only by the first call).
// -noreset: an X server resets when its last client goes, and drops the
// connections that arrive meanwhile; a shell starting then cannot open its
// display (about 1 in 100 starts between two tests).
async function ensureDisplay({ size = '1280x1024' } = {}) {
  if (display) return display;
  const fdRead = await new Promise((resolve, reject) => {
    xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  display = ':' + fdRead;
  return display;
}

// Debian's openbox on this file's display, as users have it; stopped again by
// stopWindowManager() or with the display. Resolves once it manages the screen.
let windowManager = null;
async function startWindowManager() {
  const disp = await ensureDisplay();
  if (windowManager) return;
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: disp }, stdio: 'ignore' });
  windowManager = wm;
  const exited = new Promise((r) => wm.on('exit', r));
  wm.exited = exited;
  // A running window manager names its check window on the root window.
  await waitFor(() => /window id # 0x/.test(x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])),
    { timeoutMs: 10000, what: 'openbox to manage the screen' });
}

async function stopWindowManager() {
  if (!windowManager) return;
  const wm = windowManager;
  windowManager = null;
  wm.kill('SIGTERM');
  await Promise.race([wm.exited, deadline(5000)]);
  if (wm.exitCode === null && wm.signalCode === null) wm.kill('SIGKILL');
}

function uniqueId(tag = 'u') {
  uniqueId.n = (uniqueId.n || 0) + 1;
  return `vt${tag}${process.pid}x${uniqueId.n}`;
}

// A folder with the shell (copied: the start page is looked up beside the
// real executable) and Multi-partyVideo/ holding `files` ({name: content}).
// `page: null` leaves the start page out; `folder` names the install folder.
function stageShell({ page = defaultPage(), files = {}, shell = 'vantrel', folder = null } = {}) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-e2e-'));
  cleanups.push(() => fs.rmSync(top, { recursive: true, force: true }));
  const dir = folder ? path.join(top, folder) : top;
  if (folder) { fs.mkdirSync(dir); fs.chmodSync(top, 0o755); }
  fs.copyFileSync(path.join(BUILD, shell), path.join(dir, 'vantrel'));
  fs.chmodSync(path.join(dir, 'vantrel'), 0o755);
  const pageDir = path.join(dir, 'Multi-partyVideo');
  fs.mkdirSync(pageDir);
  if (page !== null) fs.writeFileSync(path.join(pageDir, 'video.html'), page);
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(pageDir, name)), { recursive: true });
    fs.writeFileSync(path.join(pageDir, name), content);
  }
  fs.chmodSync(dir, 0o755);
  return { dir, shell: path.join(dir, 'vantrel'), pageDir, pageUrl: 'file://' + path.join(pageDir, 'video.html') };
}

// A copy of `file` in a fresh folder that every account can enter.
function stageForAnyone(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-e2e-bin-'));
  cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.chmodSync(dir, 0o755);
  const copy = path.join(dir, path.basename(file));
  fs.copyFileSync(file, copy);
  fs.chmodSync(copy, 0o755);
  return copy;
}

function defaultPage() {
  return '<!doctype html><html><head><title>Fixture</title></head><body>fixture</body></html>';
}

// The bundled demo page, staged like any fixture; with `call` ({signalingUrl,
// key, loopbackOnly}) it also gets the file that points it at a call server.
function demoFiles(call = null) {
  const src = path.join(ROOT, 'resources', 'Multi-partyVideo');
  const files = {};
  for (const name of fs.readdirSync(src)) files[name] = fs.readFileSync(path.join(src, name));
  if (call) files[CALL_CONFIG_FILE] = `window.vantrelCallConfig = ${JSON.stringify(call)};\n`;
  return files;
}
const CALL_CONFIG_FILE = 'call-config.js';

// Starts the shell through the reference launcher.
//   room, user: the ids (null leaves the switch out: raw mode)
//   raw: exact shell arguments (with `user` naming the event)
//   engineArgs: extra switches after --webEngineArgs
//   launcher: another launcher; with `staged: null` it starts the shell it finds itself
async function launch({ staged = stageShell(), room = '42', user = uniqueId(), raw = null, engineArgs = [],
  env = {}, timeout = 60, noEvent = false, port = PORT, spawnAs = null, launcher = LAUNCHER, session = null } = {}) {
  // A desktop session of its own (tests/e2e/wayland.js) brings its displays.
  const disp = session ? null : await ensureDisplay();
  // Two shells on one debugging port would answer for each other: a shell
  // still running from an earlier test goes first.
  for (const other of liveRuns) if (other.port === port) await other.kill();
  const portArgs = port === 8080 ? [] : [`--remote-debugging-port=${port}`];
  const allEngine = [...portArgs, ...engineArgs];
  const tail = allEngine.length ? ['--webEngineArgs', ...allEngine] : [];
  const args = [...(staged ? ['--shell', staged.shell] : []), '--timeout', String(timeout)];
  if (noEvent) args.push('--no-event');
  if (raw) args.push('--raw', '--user', user, '--', ...raw, ...tail);
  else args.push(room, user, ...tail);
  const childEnv = { ...process.env, DISPLAY: disp, QT_LOGGING_RULES: 'qt.webenginecontext.info=false', ...env };
  let cmd = launcher;
  let cmdArgs = args;
  // The account may not enter the folders above the clone (a clone in /root,
  // or under mktemp -d): it runs a copy of the launcher where it can.
  if (session) [cmd, cmdArgs] = session.command(staged ? stageForAnyone(launcher) : launcher, args, env);
  else if (spawnAs) {
    if (staged) launcher = stageForAnyone(launcher);
    cmd = 'runuser'; cmdArgs = ['-u', spawnAs, '--', 'env', ...Object.entries(childEnv).filter(([k]) => ['DISPLAY', 'QT_LOGGING_RULES', 'HOME', 'PATH', ...Object.keys(env)].includes(k)).map(([k, v]) => `${k}=${v}`), launcher, ...args];
  }
  const child = spawn(cmd, cmdArgs, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = new ShellRun(child, { staged, user, port });
  liveRuns.add(run);
  run.exited.then(() => liveRuns.delete(run));
  cleanups.push(() => run.kill());
  return run;
}

class ShellRun {
  constructor(child, { staged, user, port }) {
    this.child = child;
    this.staged = staged;
    this.user = user;
    this.port = port;
    this.stdout = '';
    this.stderr = '';
    this.lines = [];
    this.lineTimes = [];  // [Date.now() on arrival, line]
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    child.stdout.on('data', (d) => {
      const at = Date.now();
      this.stdout += d.toString();
      this.lines = this.stdout.split('\n').filter(Boolean);
      const complete = this.stdout.slice(0, this.stdout.lastIndexOf('\n') + 1).split('\n').filter(Boolean);
      for (const line of complete.slice(this.lineTimes.length)) this.lineTimes.push([at, line]);
    });
    child.stderr.on('data', (d) => { this.stderr += d.toString(); });
  }

  // The pid the launcher started, as it reports it: the shell's guardian,
  // which hands the close signals on to the shell.
  async launchedPid(timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const m = /shell pid (\d+)/.exec(this.stdout);
      if (m) return Number(m[1]);
      await sleep(10);
    }
    throw new Error('launcher did not report the shell pid:\n' + this.stdout + this.stderr);
  }

  // The shell itself: the process with the window and the engine, the
  // guardian's first child (the launched process itself where it has no child).
  async shellPid(timeoutMs = 10000) {
    if (this._shellPid) return this._shellPid;
    const launched = await this.launchedPid(timeoutMs);
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      let children = '';
      try { children = fs.readFileSync(`/proc/${launched}/task/${launched}/children`, 'utf8'); } catch (e) { return launched; }
      const first = children.trim().split(/\s+/).filter(Boolean)[0];
      if (first) return (this._shellPid = Number(first));
      await sleep(5);
    }
    return launched;
  }

  // When the launcher's first line matching `re` arrived (Date.now()), or null.
  lineAt(re) {
    const found = this.lineTimes.find(([, line]) => re.test(line));
    return found ? found[0] : null;
  }

  // Waits for the launcher to finish and parses what it said.
  async result(timeoutMs = 90000) {
    const exit = await Promise.race([this.exited, deadline(timeoutMs).then(() => null)]);
    if (!exit) throw new Error('launcher still running:\n' + this.stdout);
    const count = /event signalled (\d+) times/.exec(this.stdout);
    const status = /shell exited with status (\d+) after (\d+) ms/.exec(this.stdout);
    const killed = /shell killed by signal (\d+)/.exec(this.stdout);
    const after = /event signalled after (\d+) ms/.exec(this.stdout);
    const left = /processes left behind: (\d+)/.exec(this.stdout);
    return {
      launcherCode: exit.code,
      signalledTimes: count ? Number(count[1]) : (/event not signalled/.test(this.stdout) ? 0 : null),
      eventAfterMs: after ? Number(after[1]) : null,
      exitStatus: status ? Number(status[1]) : null,
      exitAfterMs: status ? Number(status[2]) : null,
      killedBy: killed ? Number(killed[1]) : null,
      timedOut: /timeout after/.test(this.stdout),
      leftBehind: left ? Number(left[1]) : null,
      stdout: this.stdout,
      stderr: this.stderr,
    };
  }

  // puppeteer-core over the remote-debugging port, once it answers.
  async browser(timeoutMs = 20000) {
    if (this._browser) return this._browser;
    const deadline = Date.now() + timeoutMs;
    let lastError;
    while (Date.now() < deadline) {
      try {
        this._browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${this.port}`, defaultViewport: null, protocolTimeout: 60000 });
        return this._browser;
      } catch (e) { lastError = e; await sleep(100); }
    }
    throw new Error('remote debugging did not answer: ' + (lastError && lastError.message) + '\n' + this.stdout + this.stderr + await this.stalled());
  }

  // The engine behind the shell, from its debugging server: Qt WebEngine's
  // version, Chromium's major version, and whether the user picks what a
  // page shares (Qt 6.7 and later) or answers yes or no for the whole screen.
  async engine() {
    if (this._engine) return this._engine;
    const { 'User-Agent': agent } = await (await fetch(`http://127.0.0.1:${this.port}/json/version`)).json();
    const qt = /QtWebEngine\/(\d+)\.(\d+)/.exec(agent);
    const chrome = Number(/Chrome\/(\d+)/.exec(agent)[1]);
    this._engine = { qt: `${qt[1]}.${qt[2]}`, chrome, picker: Number(qt[1]) * 100 + Number(qt[2]) >= 607 };
    return this._engine;
  }

  // The keys that share the (first) screen in the shell's dialog: its
  // "Share screen", or in the picker the first screen, then "Share".
  async shareScreenKeys() {
    return (await this.engine()).picker ? ['space', 'alt+s'] : ['alt+s'];
  }

  // The main page: the page target that is not DevTools and that no page
  // opened. The engine lists targets in an order of its own, and Qt 6.8 also
  // lists popups that a page wrote into.
  async page(timeoutMs = 20000) {
    const browser = await this.browser(timeoutMs);
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const pages = (await browser.pages()).filter((p) => !p.url().startsWith('devtools://') && !p.target().opener());
      if (pages.length) return pages[0];
      await sleep(50);
    }
    throw new Error('no page target');
  }

  // The main page once it is at an address starting with `prefix` (a start
  // page that hands over to a service). Looked up by its target, whose
  // address the engine keeps current: a page object made while the main
  // frame moves to another process may keep the old frame and its address.
  async pageAt(prefix, timeoutMs = 20000) {
    const browser = await this.browser(timeoutMs);
    const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().startsWith(prefix), { timeout: timeoutMs });
    return target.page();
  }

  // The shell's top-level window as X11 sees it (id in hex), once it is mapped.
  async window(timeoutMs = 15000) {
    const pid = await this.shellPid();
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const ids = x11Windows(pid);
      if (ids.length) return ids[0];
      await sleep(50);
    }
    throw new Error('no window for pid ' + pid + '\n' + this.stdout + this.stderr + await this.stalled());
  }

  // What a shell that does not come up is doing: each process's state and
  // system call, and its threads' stacks where gdb is installed.
  async stalled() {
    let out = '';
    try {
      for (const p of processTree(await this.launchedPid(100))) {
        const read = (f) => { try { return fs.readFileSync(`/proc/${p.pid}/${f}`, 'utf8').trim(); } catch (e) { return '?'; } };
        out += `\n--- ${p.pid} ${p.comm} ${p.stat} wchan ${read('wchan')} syscall ${read('syscall')}\n`;
        try {
          out += execFileSync('gdb', ['-p', String(p.pid), '-batch', '-ex', 'thread apply all bt 25'],
            { encoding: 'utf8', timeout: 30000, stdio: ['ignore', 'pipe', 'ignore'] })
            .split('\n').filter((l) => /^(Thread|#)/.test(l)).join('\n');
        } catch (e) { /* no gdb, or the process went */ }
      }
    } catch (e) { out += `\n(no stacks: ${e.message})`; }
    return out;
  }

  async kill() {
    if (this._browser) { try { this._browser.disconnect(); } catch (e) { /* gone */ } this._browser = null; }
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      await Promise.race([this.exited, deadline(8000)]);
      if (this.child.exitCode === null) this.child.kill('SIGKILL');
    }
  }
}

// Visible top-level windows of a process, main window first (largest).
function x11Windows(pid) {
  let out = '';
  try {
    out = x('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]);
  } catch (e) { return []; }
  const ids = out.split('\n').filter(Boolean).map((id) => '0x' + Number(id).toString(16));
  // A window may go between the search and the query (a closing shell): it is no longer visible.
  const alive = (id) => { try { return { id, info: xwininfo(id) }; } catch (e) { return null; } };
  return ids.map(alive)
    .filter((w) => w && w.info.width > 1 && w.info.height > 1)
    .sort((a, b) => b.info.width * b.info.height - a.info.width * a.info.height)
    .map((w) => w.id);
}

function x(cmd, args) {
  return execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: 'pipe' });
}

function xwininfo(id) {
  const out = x('xwininfo', ['-id', id]);
  const num = (re) => { const m = re.exec(out); return m ? Number(m[1]) : null; };
  const name = /xwininfo: Window id: \S+ (?:"(.*)"|\(has no name\))/.exec(out);
  return {
    x: num(/Absolute upper-left X:\s+(-?\d+)/), y: num(/Absolute upper-left Y:\s+(-?\d+)/),
    width: num(/Width:\s+(\d+)/), height: num(/Height:\s+(\d+)/),
    mapped: /Map State: IsViewable/.test(out), name: name ? (name[1] || '') : '',
  };
}

function xprop(id, ...props) { return x('xprop', ['-id', id, ...props]); }

// The frame the window manager drew (left, right, top, bottom), zeros for none.
function frameExtents(id) {
  const m = /= (\d+), (\d+), (\d+), (\d+)/.exec(xprop(id, '_NET_FRAME_EXTENTS'));
  return m ? m.slice(1).map(Number) : [0, 0, 0, 0];
}

// The window as the desktop sees it: outer place and size, the frame, and
// the client area inside it.
function outerGeometry(id) {
  const info = xwininfo(id);
  const [left, right, top, bottom] = frameExtents(id);
  return { x: info.x - left, y: info.y - top, width: info.width + left + right, height: info.height + top + bottom,
    frame: [left, right, top, bottom], client: { width: info.width, height: info.height } };
}

// The window's caption as UTF-8 (_NET_WM_NAME), '' when empty.
function caption(id) {
  const out = xprop(id, '_NET_WM_NAME');
  const m = /= "(.*)"/.exec(out);
  return m ? JSON.parse('"' + m[1] + '"') : '';
}

// A click the way a user makes one: through the X server, on the middle of
// `selector` in `frame` (a page or one of its frames), in the main window.
// Input sent over remote debugging never passes the window system, so the
// shell does not take it for the user's.
async function userClick(run, frame, selector) {
  const element = await frame.waitForSelector(selector);
  const box = await element.boundingBox();
  const win = await run.window();
  x('xdotool', ['mousemove', '--window', win, String(Math.round(box.x + box.width / 2)),
    String(Math.round(box.y + box.height / 2)), 'click', '1']);
}

async function waitFor(fn, { timeoutMs = 10000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try { last = await fn(); if (last) return last; } catch (e) { last = e; }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
}

// A loopback HTTP server for the tests; `handler(req, res, body)`.
async function httpServer(handler) {
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => handler(req, res, body));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  cleanups.push(() => new Promise((r) => server.close(() => r())));
  server.url = `http://127.0.0.1:${server.address().port}`;
  return server;
}

// Shell processes still alive: the browser and its QtWebEngineProcess children.
function processTree(pid) {
  const out = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,stat=,comm='], { encoding: 'utf8' });
  const rows = out.split('\n').filter(Boolean).map((l) => l.trim().split(/\s+/));
  const kids = new Map();
  for (const [p, pp, stat, comm] of rows) {
    if (!kids.has(pp)) kids.set(pp, []);
    kids.get(pp).push({ pid: Number(p), stat, comm });
  }
  const all = [];
  const walk = (p) => { for (const k of kids.get(String(p)) || []) { all.push(k); walk(k.pid); } };
  const self = rows.find((r) => Number(r[0]) === pid);
  if (self) all.push({ pid, stat: self[2], comm: self[3] });
  walk(pid);
  return all;
}

// Watches this file's display for top-level windows being shown, by any client
// (tests/tools/x-maps.c). `stop()` resolves to the ids of all windows shown
// until then, those the server showed just before included.
async function watchMaps() {
  const disp = await ensureDisplay();
  const child = spawn(path.join(BUILD, 'x-maps'), [], { env: { ...process.env, DISPLAY: disp }, stdio: ['pipe', 'pipe', 'pipe'] });
  cleanups.push(() => { if (child.exitCode === null) child.kill('SIGTERM'); });
  let text = '';
  child.stdout.on('data', (d) => { text += d.toString(); });
  const exited = new Promise((r) => child.on('exit', r));
  await waitFor(() => text.startsWith('watching\n') || child.exitCode !== null, { what: 'x-maps to watch the display' });
  if (!text.startsWith('watching\n')) throw new Error('x-maps could not watch the display');
  return {
    async stop() {
      child.stdin.end();
      await Promise.race([exited, deadline(5000)]);
      return text.split('\n').filter((l) => l.startsWith('mapped ')).map((l) => l.split(' ')[1]);
    },
  };
}

// An ordinary system account for what must not run as root (the engine's
// sandbox, a compositor); made once and kept. `env` gives it a home and a
// runtime folder of its own, removed by `cleanup`.
const ORDINARY_USER = 'vantrel-e2e';
function ordinaryAccount() {
  if (process.getuid() !== 0) return { skip: 'needs root to create an ordinary user and run the shell as it' };
  try { execFileSync('id', ['-u', ORDINARY_USER], { stdio: 'ignore' }); } catch (e) {
    execFileSync('useradd', ['--system', '--create-home', '--home-dir', `/var/lib/${ORDINARY_USER}`, '--shell', '/usr/sbin/nologin', ORDINARY_USER]);
  }
  const uid = Number(execFileSync('id', ['-u', ORDINARY_USER], { encoding: 'utf8' }));
  const gid = Number(execFileSync('id', ['-g', ORDINARY_USER], { encoding: 'utf8' }));
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-e2e-runtime-'));
  fs.chownSync(runtime, uid, gid);
  fs.chmodSync(runtime, 0o700);
  return {
    name: ORDINARY_USER, uid, gid, home: `/var/lib/${ORDINARY_USER}`, runtime,
    env: { HOME: `/var/lib/${ORDINARY_USER}`, XDG_RUNTIME_DIR: runtime },
    cleanup: () => fs.rmSync(runtime, { recursive: true, force: true }),
  };
}

// Runs `fn` with the other clean-ups, last registered first.
function addCleanup(fn) { cleanups.push(fn); }

// A private session bus: dbus-daemon with a configuration of its own, so that
// no service of this machine is started on demand. Ends with the test file.
// `socket`: listen at that path (as a systemd user session's $XDG_RUNTIME_DIR/bus);
// `anyUser`: other accounts may connect too (a shell run as an ordinary user).
async function sessionBus({ socket = null, anyUser = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-bus-'));
  const config = path.join(dir, 'session.conf');
  fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>${socket ? `unix:path=${socket}` : `unix:dir=${dir}`}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">${anyUser ? '\n    <allow user="*"/>' : ''}
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--nopidfile', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  cleanups.push(() => { daemon.kill('SIGTERM'); fs.rmSync(dir, { recursive: true, force: true }); });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(text.split('\n')[0].trim());
    });
    daemon.on('error', reject);
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { address, pid: daemon.pid };
}

// Calls `onLine` with each line of `stream`, read as JSON (the stand-in
// services' way of saying what they were asked).
function readJsonLines(stream, onLine) {
  let text = '';
  stream.on('data', (d) => {
    text += d.toString();
    let end;
    while ((end = text.indexOf('\n')) >= 0) {
      const line = JSON.parse(text.slice(0, end));
      text = text.slice(end + 1);
      onLine(line);
    }
  });
}

// Closes the shell as a launcher would (SIGTERM) and checks that it ended
// well: status 0, the event once, nothing left behind.
async function expectCleanClose(run) {
  run.child.kill('SIGTERM');
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
  return r;
}

// Stand-ins for the desktop's notification service and screen saver on `bus`
// (tests/tools/fake_desktop_services.cpp): `calls` is what the shell asked,
// `send('invoke <id> default')` sends a service signal.
async function desktopServices(bus, args = []) {
  const child = spawn(path.join(BUILD, 'fake-desktop-services'), args, {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: ['pipe', 'pipe', 'pipe'],
  });
  cleanups.push(() => { if (child.exitCode === null) child.kill('SIGTERM'); });
  const services = {
    pid: child.pid,
    calls: [],
    stderr: '',
    send(line) { child.stdin.write(line + '\n'); },
    of(name) { return services.calls.filter((c) => c.call === name); },
    async waitForCall(name, count = 1, timeoutMs = 10000) {
      await waitFor(() => services.of(name).length >= count, { timeoutMs, what: `${count} ${name} call(s); got ${JSON.stringify(services.calls)}` });
      return services.of(name)[count - 1];
    },
  };
  let ready;
  const isReady = new Promise((r) => { ready = r; });
  readJsonLines(child.stdout, (line) => { if (line.ready) ready(); else if (line.call) services.calls.push(line); });
  child.stderr.on('data', (d) => { services.stderr += d.toString(); });
  await Promise.race([isReady, deadline(10000).then(() => { throw new Error('fake desktop services did not start: ' + services.stderr); })]);
  return services;
}

async function cleanupAll() {
  while (cleanups.length) {
    const fn = cleanups.pop();
    try { await fn(); } catch (e) { /* keep cleaning */ }
  }
}

function stopDisplay() {
  if (windowManager) { windowManager.kill('SIGKILL'); windowManager = null; }
  if (xvfb) { xvfb.kill('SIGTERM'); xvfb = null; display = process.env.VANTREL_E2E_DISPLAY || null; }
}

process.on('exit', () => {
  if (windowManager) windowManager.kill('SIGKILL');
  if (xvfb) xvfb.kill('SIGKILL');
});

module.exports = {
  ROOT, BUILD, LAUNCHER, APP_ID, PORT, sleep, ensureDisplay, uniqueId, stageShell, defaultPage, demoFiles, launch,
  x11Windows, watchMaps, xwininfo, xprop, frameExtents, outerGeometry, caption, waitFor, httpServer, processTree, addCleanup, cleanupAll, stopDisplay,
  startWindowManager, stopWindowManager, sessionBus, desktopServices, readJsonLines, expectCleanClose, userClick, ordinaryAccount,
  stageForAnyone,
  display: () => display,
};
