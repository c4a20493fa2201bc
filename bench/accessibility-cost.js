'use strict';
// What the page's accessibility tree costs: an idle call page in the shell
// with the desktop's accessibility off and on (a private session bus with the
// AT-SPI bus on it; when on, a screen reader's walk over the tree once, as
// Orca does when the window gets focus). Memory is the sum of Pss over the
// shell's process tree after the page has settled; CPU is utime+stime of the
// tree over an idle window, in % of one core. Prints a Markdown table.
//
//   node bench/accessibility-cost.js [--runs N] [--idle-seconds S]

const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const h = require('../tests/e2e/harness');
const proc = require('./lib/proc');

const args = process.argv.slice(2);
const opt = (name, dflt) => { const i = args.indexOf(name); return i >= 0 ? Number(args[i + 1]) : dflt; };
const RUNS = opt('--runs', 5);
const IDLE_S = opt('--idle-seconds', 10);
const SETTLE_MS = 3000;

// A call page at rest: the controls and the participants' tiles a call page has.
const PAGE = `<!doctype html><title>Team call</title><h1>Team call</h1>
<nav><button>Mute</button><button>Camera off</button><button>Share screen</button><button>Leave call</button></nav>
<main>${Array.from({ length: 4 }, (_, i) => `<section><h2>Participant ${i + 1}</h2><canvas width="320" height="180"></canvas><p>Speaking: no</p></section>`).join('')}</main>
<aside><h2>Chat</h2><ul>${Array.from({ length: 20 }, (_, i) => `<li>Message ${i + 1}</li>`).join('')}</ul><textarea aria-label="Message"></textarea></aside>`;

async function desktop(on) {
  const bus = await h.sessionBus();
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address, GSETTINGS_BACKEND: 'memory' };
  const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env, stdio: 'ignore', detached: true });
  h.addCleanup(() => { try { process.kill(-launcher.pid, 'SIGTERM'); } catch (e) { /* gone */ } });
  const dbus = (...a) => execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus', ...a], { env, encoding: 'utf8' });
  await h.waitFor(() => dbus('org.freedesktop.DBus.Peer.Ping') !== null, { what: 'the AT-SPI bus launcher' });
  dbus('org.freedesktop.DBus.Properties.Set', 'string:org.a11y.Status', 'string:IsEnabled', `variant:boolean:${on}`);
  return env;
}

function tree(pid) { return [pid, ...proc.descendants(pid).map((s) => s.pid)]; }

// Sums of Pss and of Pss_Anon (the tree's own heap, which other programs
// mapping the same libraries do not change) in MB.
function pssMB(pids) {
  let pss = 0;
  let anon = 0;
  for (const pid of pids) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number((/^Pss:\s+(\d+) kB/m.exec(text) || [0, 0])[1]);
      anon += Number((/^Pss_Anon:\s+(\d+) kB/m.exec(text) || [0, 0])[1]);
    } catch (e) { /* gone */ }
  }
  return { pss: pss / 1024, anon: anon / 1024 };
}

function ticks(pids) {
  let t = 0;
  for (const pid of pids) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
      t += Number(f[11]) + Number(f[12]);
    } catch (e) { /* gone */ }
  }
  return t;
}

async function once(on) {
  const env = await desktop(on);
  const run = await h.launch({ staged: h.stageShell({ page: PAGE }), env: { DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS } });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  await run.window();
  const pid = await run.shellPid();
  // The puppeteer connection stays out of the idle window.
  run._browser.disconnect();
  run._browser = null;
  let nodes = 0;
  if (on) {
    const out = execFileSync('/usr/bin/python3', [path.join(h.ROOT, 'tests/tools/atspi-tree.py'), String(pid)], { env, encoding: 'utf8', timeout: 30000 });
    nodes = JSON.parse(out).length;
  }
  await h.sleep(SETTLE_MS);
  const pids = tree(pid);
  const t0 = ticks(pids);
  const start = Date.now();
  await h.sleep(IDLE_S * 1000);
  const cpu = ((ticks(pids) - t0) / proc.CLK_TCK) / ((Date.now() - start) / 1000) * 100;
  const after = tree(pid);
  const { pss, anon } = pssMB(after);
  await run.kill();
  await h.cleanupAll();
  return { pss, anon, cpu, nodes, processes: after.length };
}

async function main() {
  const results = { off: [], on: [] };
  for (let i = 0; i < RUNS; i += 1) {
    for (const mode of ['off', 'on']) results[mode].push(await once(mode === 'on'));
  }
  const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
  console.log(`| desktop accessibility | PSS of the tree (MB) | of it Pss_Anon (MB) | CPU idle over ${IDLE_S} s (% of a core) | processes | AT-SPI nodes read |`);
  console.log('|---|---|---|---|---|---|');
  for (const mode of ['off', 'on']) {
    const r = results[mode];
    const m = (k, d) => median(r.map((x) => x[k])).toFixed(d);
    console.log(`| ${mode} | ${m('pss', 0)} | ${m('anon', 0)} | ${m('cpu', 1)} | ${m('processes', 0)} | ${m('nodes', 0)} |`);
  }
  console.log(`\nMedians of ${RUNS} alternating runs.`);
  console.log('\nruns:', JSON.stringify(results));
  h.stopDisplay();
}

main().catch((e) => { console.error(e); h.stopDisplay(); process.exit(1); });
