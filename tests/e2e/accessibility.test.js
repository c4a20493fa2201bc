'use strict';
// A screen reader's view of the call window: with the desktop's
// accessibility on (the AT-SPI bus's IsEnabled or ScreenReaderEnabled), the
// page's headings and buttons reach AT-SPI under the shell's window; with it
// off the engine builds no tree for the page. The shell's own dialogs name
// their fields and buttons.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn, execFile, execFileSync } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const TREE = path.join(h.ROOT, 'tests/tools/atspi-tree.py');
const PAGE = '<!doctype html><title>Team call</title><h1>Team call</h1><button>Join call</button>';

// A desktop session of its own: a private session bus with the AT-SPI bus
// launcher on it, its status set as the desktop's settings would.
async function desktop(status) {
  const bus = await h.sessionBus();
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address, GSETTINGS_BACKEND: 'memory' };
  // Its own process group: the launcher starts the AT-SPI bus and, on demand, the registry.
  const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env, stdio: 'ignore', detached: true });
  h.addCleanup(() => { try { process.kill(-launcher.pid, 'SIGTERM'); } catch (e) { /* gone */ } });
  const dbus = (...args) => execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus', ...args], { env, encoding: 'utf8' });
  await h.waitFor(() => dbus('org.freedesktop.DBus.Peer.Ping') !== null, { what: 'the AT-SPI bus launcher' });
  for (const [name, on] of Object.entries(status)) {
    dbus('org.freedesktop.DBus.Properties.Set', 'string:org.a11y.Status', `string:${name}`, `variant:boolean:${on}`);
  }
  return env;
}

// [role, name] of every node under the shell's application, as a screen reader reads it.
function tree(pid, env) {
  return new Promise((resolve) => {
    execFile('/usr/bin/python3', [TREE, String(pid)], { env, timeout: 20000, maxBuffer: 16 << 20 }, (err, out) => {
      try { resolve(JSON.parse(out)); } catch (e) { resolve([]); }
    });
  });
}

// AT-SPI's own name for a role: Debian 13's at-spi2 calls a push button "button".
const ROLE_NAMES = { 'push button': ['push button', 'button'] };
const isRole = (r, role) => (ROLE_NAMES[role] || [role]).includes(r);
const has = (nodes, role, name) => nodes.some(([r, n]) => isRole(r, role) && n === name);

const CASES = [
  { name: 'IsEnabled on: the page\'s heading and button are read', status: { IsEnabled: true }, tree: true },
  { name: 'ScreenReaderEnabled on: the page\'s heading and button are read', status: { IsEnabled: false, ScreenReaderEnabled: true }, tree: true },
  { name: 'both off: the engine builds no tree for the page', status: { IsEnabled: false, ScreenReaderEnabled: false }, tree: false },
];

for (const c of CASES) {
  test(c.name, async () => {
    const env = await desktop(c.status);
    const run = await h.launch({ staged: h.stageShell({ page: PAGE }), env: { DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS } });
    const page = await run.page();
    await page.waitForFunction(() => document.readyState === 'complete');
    await run.window();
    const pid = await run.shellPid();
    if (c.tree) {
      let nodes;
      await h.waitFor(async () => { nodes = await tree(pid, env); return has(nodes, 'heading', 'Team call') && has(nodes, 'push button', 'Join call'); },
        { timeoutMs: 20000, intervalMs: 500, what: 'the page in the AT-SPI tree' }).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(nodes)}`); });
      // Under the shell's own window, captioned like it.
      assert.ok(has(nodes, 'document web', 'Team call'), JSON.stringify(nodes));
    } else {
      // Given the time the tree takes when it is on.
      await h.sleep(3000);
      const nodes = await tree(pid, env);
      assert.ok(!nodes.some(([r]) => isRole(r, 'heading') || isRole(r, 'push button')), JSON.stringify(nodes));
    }
    await run.kill();
  });
}

test('the sign-in dialog names its fields and buttons, and says when an answer was refused', async () => {
  const env = await desktop({ IsEnabled: true });
  let asked = 0;
  const site = await h.httpServer((req, res) => {
    if (req.headers.authorization) asked += 1;
    res.writeHead(401, { 'www-authenticate': 'Basic realm="team"' });
    res.end();
  });
  const staged = h.stageShell({ page: `<!doctype html><script>location.href = ${JSON.stringify(site.url + '/room')};</script>` });
  const run = await h.launch({ staged, env: { DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS } });
  const main = await run.window();
  const pid = await run.shellPid();
  const xenv = { ...process.env, DISPLAY: h.display() };
  const dialog = await h.waitFor(() => h.x11Windows(pid).filter((id) => id !== main)[0], { what: 'the sign-in dialog' });
  let nodes;
  await h.waitFor(async () => { nodes = await tree(pid, env); return has(nodes, 'password text', 'Password'); },
    { timeoutMs: 20000, intervalMs: 500, what: 'the dialog in the AT-SPI tree' }).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(nodes)}`); });
  for (const [role, name] of [['dialog', 'Sign in'], ['text', 'User name'], ['push button', 'Sign in'], ['push button', 'Cancel']]) {
    assert.ok(has(nodes, role, name), `${role} "${name}" in ${JSON.stringify(nodes)}`);
  }
  assert.ok(!nodes.some(([, n]) => /not accepted/.test(n)), 'no refusal before an answer');
  // A wrong answer: the next question says so.
  execFileSync('xdotool', ['windowfocus', '--sync', dialog], { env: xenv });
  execFileSync('xdotool', ['type', '--delay', '5', 'ada'], { env: xenv });
  execFileSync('xdotool', ['key', 'Tab'], { env: xenv });
  execFileSync('xdotool', ['type', '--delay', '5', 'wrong'], { env: xenv });
  execFileSync('xdotool', ['key', 'Return'], { env: xenv });
  await h.waitFor(() => asked === 1, { what: 'the answer to reach the site' });
  await h.waitFor(async () => { nodes = await tree(pid, env); return nodes.some(([r, n]) => r === 'label' && /not accepted/.test(n)); },
    { timeoutMs: 20000, intervalMs: 500, what: 'the refusal in the second question' }).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(nodes)}`); });
  await run.kill();
});
