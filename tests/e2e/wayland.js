'use strict';
// A Wayland desktop for the end-to-end tests: sway or weston, headless, run as
// an ordinary account in a mount and network namespace of its own
// (tests/e2e/wayland-session.sh), with Xwayland, a private session bus, and
// the shell's debugging port carried out of the namespace to the same port on
// this side's 127.0.0.1, so that puppeteer-core connects as usual.

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

const SCRIPT = path.join(__dirname, 'wayland-session.sh');

// The two ways a user's desktop runs the shell: Qt's own Wayland platform,
// which Qt picks when WAYLAND_DISPLAY is set, and X11 through Xwayland; with
// the shell sway then names for its window.
const PATHS = [
  { name: 'natively', env: {}, shell: 'xdg_shell' },
  { name: 'through Xwayland', env: { QT_QPA_PLATFORM: 'xcb' }, shell: 'xwayland' },
];

// What the machine lacks for a session of `compositor`, or null.
function missing(compositor) {
  if (process.getuid() !== 0) return 'needs root for the namespaces and the ordinary account';
  const need = [compositor, 'Xwayland', 'xprop', 'unshare', 'nsenter', 'setpriv', 'ip', 'wl-paste', 'dbus-daemon'];
  if (compositor === 'sway') need.push('swaymsg', 'wtype');
  if (compositor === 'weston') need.push('weston-screenshooter', 'convert');
  for (const tool of need) {
    try { execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' }); } catch (e) { return `${tool} is not installed`; }
  }
  try { execFileSync('unshare', ['-m', '-n', 'true'], { stdio: 'ignore' }); } catch (e) {
    return 'this machine gives no mount and network namespaces (unshare -m -n fails)';
  }
  try { execFileSync('sh', ['-c', 'ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so'], { stdio: 'ignore' }); } catch (e) {
    return "Qt's Wayland platform plugin (qt6-wayland) is not installed";
  }
  return null;
}

// Starts a session; `port` is the shell's debugging port (the test file's).
// Everything it starts ends with the test file's clean-ups.
async function waylandSession({ compositor = 'sway', port = h.PORT } = {}) {
  const account = h.ordinaryAccount();
  h.addCleanup(account.cleanup);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-wl-'));
  fs.chmodSync(work, 0o755);
  h.addCleanup(() => fs.rmSync(work, { recursive: true, force: true }));

  const child = spawn('unshare', ['-m', '-n', 'setpriv', '--pdeathsig=KILL', 'bash', SCRIPT, compositor, account.name, account.runtime, work],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((r) => child.on('exit', r));
  h.addCleanup(async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    // The compositor goes first (as its account), then the namespace's root shell.
    try { process.kill(info.compositorPid, 'SIGTERM'); } catch (e) { /* gone */ }
    await Promise.race([exited, h.sleep(5000)]);
    if (child.exitCode === null) child.kill('SIGKILL');
  });
  const info = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const end = text.indexOf('\n');
      if (end >= 0) resolve(JSON.parse(text.slice(0, end)));
    });
    child.on('exit', (code) => reject(new Error(`the ${compositor} session ended (${code}): ${stderr}`)));
  });
  const nsPid = child.pid;  // unshare and setpriv run the script itself

  const bus = await h.sessionBus({ socket: path.join(work, 'bus'), anyUser: true });
  const baseEnv = {
    PATH: '/usr/bin:/bin', HOME: account.home, XDG_RUNTIME_DIR: account.runtime,
    WAYLAND_DISPLAY: info.WAYLAND_DISPLAY, DISPLAY: info.DISPLAY, DBUS_SESSION_BUS_ADDRESS: bus.address,
    QT_LOGGING_RULES: 'qt.webenginecontext.info=false',
  };
  if (info.SWAYSOCK) baseEnv.SWAYSOCK = info.SWAYSOCK;

  // A command line that runs `cmd` in the session as its account, with the
  // session's environment and `env` (a value of null leaves a variable out).
  const command = (cmd, args = [], env = {}) => {
    const all = { ...baseEnv, ...env };
    const pairs = Object.entries(all).filter(([, v]) => v !== null && v !== undefined).map(([k, v]) => `${k}=${v}`);
    return ['nsenter', ['-t', String(nsPid), '-m', '-n', '--', 'setpriv', `--reuid=${account.name}`,
      `--regid=${account.name}`, '--init-groups', 'env', '-i', ...pairs, cmd, ...args]];
  };
  const exec = (cmd, args = [], env = {}, options = {}) => {
    const [c, a] = command(cmd, args, env);
    return execFileSync(c, a, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: 20000, ...options });
  };

  await forwardPort(nsPid, port, work);

  const session = {
    compositor, account, info, bus, work, nsPid, command, exec,
    log: () => { try { return fs.readFileSync(path.join(work, 'compositor.log'), 'utf8'); } catch (e) { return ''; } },
    killCompositor: (signal = 'SIGKILL') => process.kill(info.compositorPid, signal),
  };
  if (compositor === 'sway') Object.assign(session, swayViews(session));
  if (compositor === 'weston') session.screenshot = () => westonScreenshot(session);
  return session;
}

// The debugging port, from inside the namespace to 127.0.0.1:`port` here,
// through a socket in the shared file system (unix sockets are not tied to a
// network namespace).
async function forwardPort(nsPid, port, work) {
  const sock = path.join(work, 'debug.sock');
  const inner = `
    const net = require('net');
    const [sock, port] = process.argv.slice(1);
    net.createServer((c) => {
      const t = net.connect(Number(port), '127.0.0.1');
      c.pipe(t); t.pipe(c);
      c.on('error', () => t.destroy()); t.on('error', () => c.destroy());
    }).listen(sock, () => console.log('ready'));`;
  const relay = spawn('setpriv', ['--pdeathsig=KILL', 'nsenter', '-t', String(nsPid), '-n', '--', process.execPath, '-e', inner, sock, String(port)],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  h.addCleanup(() => relay.kill('SIGKILL'));
  await new Promise((resolve, reject) => {
    relay.stdout.once('data', resolve);
    relay.on('exit', (code) => reject(new Error(`the port relay ended (${code})`)));
  });
  const open = new Set();
  const outer = net.createServer((c) => {
    const t = net.connect(sock);
    open.add(c);
    c.pipe(t); t.pipe(c);
    c.on('error', () => t.destroy()); t.on('error', () => c.destroy());
    c.on('close', () => { open.delete(c); t.destroy(); });
  });
  await new Promise((resolve, reject) => { outer.once('error', reject); outer.listen(port, '127.0.0.1', resolve); });
  // close() waits for every connection to end: one left open would keep
  // the test file from ever finishing.
  h.addCleanup(() => new Promise((r) => {
    outer.close(() => r());
    for (const c of open) c.destroy();
  }));
}

// sway's own account of the windows: every view with its shell (xdg_shell
// or xwayland), pid, caption, outer rectangle (frame included), floating and
// full-screen state.
function swayViews(session) {
  const tree = () => JSON.parse(session.exec('swaymsg', ['-t', 'get_tree', '-r']));
  const views = () => {
    const out = [];
    const walk = (node, floating) => {
      if (node.pid && (node.type === 'con' || node.type === 'floating_con')) {
        const r = node.rect;
        const deco = node.deco_rect || { height: 0 };
        out.push({
          id: node.id, pid: node.pid, shell: node.shell, name: node.name || '', appId: node.app_id,
          xClass: node.window_properties && node.window_properties.class,
          xWindow: node.window || null,
          // sway's rect is the window with its border; the title bar sits above it.
          outer: { x: r.x, y: r.y - deco.height, width: r.width, height: r.height + deco.height },
          content: { width: node.window_rect.width, height: node.window_rect.height },
          floating: floating || node.type === 'floating_con', fullscreen: node.fullscreen_mode === 1,
          focused: node.focused,
        });
      }
      for (const n of node.nodes || []) walk(n, floating);
      for (const n of node.floating_nodes || []) walk(n, true);
    };
    walk(tree(), false);
    return out;
  };
  const viewsOf = (pid) => views().filter((v) => v.pid === pid);
  return {
    views, viewsOf,
    swaymsg: (...args) => session.exec('swaymsg', args),
    waitForView: (pid, test = () => true, what = 'a window') => h.waitFor(() => viewsOf(pid).find(test), { timeoutMs: 15000, what }),
  };
}

// The whole output as weston draws it, as { width, height, pixel(x, y) }.
function westonScreenshot(session) {
  const dir = fs.mkdtempSync(path.join(session.work, 'shot-'));
  fs.chownSync(dir, session.account.uid, session.account.gid);
  session.exec('sh', ['-c', `cd ${dir} && weston-screenshooter`]);
  const png = fs.readdirSync(dir).find((f) => f.endsWith('.png'));
  const raw = execFileSync('convert', [path.join(dir, png), '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
  const size = execFileSync('identify', ['-format', '%w %h', path.join(dir, png)], { encoding: 'utf8' }).split(' ').map(Number);
  fs.rmSync(dir, { recursive: true, force: true });
  const [width, height] = size;
  return {
    width, height, pixel: (x, y) => { const i = (y * width + x) * 3; return [raw[i], raw[i + 1], raw[i + 2]]; },
    // For a person to look at: the shot as a PNG at `file`.
    save: (file) => execFileSync('convert', ['-size', `${width}x${height}`, '-depth', '8', 'rgb:-', file], { input: raw }),
  };
}

module.exports = { waylandSession, missing, PATHS };
