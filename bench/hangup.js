'use strict';
// How long hanging up takes: for each way of closing, with and without a page
// dialog up, the time from the close request to the exit event and to the
// last process gone (the launcher's "shell exited" line: the guardian goes
// last, after the shell and its helpers). Runs the built shell under Xvfb
// with openbox, through the reference launcher.
//
//   node bench/hangup.js [--runs N] [--out FILE]     (default 5 runs, bench/results/hangup.md)
//   VANTREL_E2E_PORT picks the debugging port (default 8094).
process.env.VANTREL_E2E_PORT = process.env.VANTREL_E2E_PORT || '8094';
const fs = require('node:fs');
const path = require('node:path');
const { execFile } = require('node:child_process');
const h = require('../tests/e2e/harness');

const args = process.argv.slice(2);
const opt = (name, fallback) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : fallback; };
const RUNS = Number(opt('--runs', 5));
const OUT = opt('--out', path.join(__dirname, 'results', 'hangup.md'));

const PAGE = `<!doctype html><html><head><title>Hang up</title></head><body style="margin:0">
<button id="share" style="width:300px;height:80px">share</button>
<script>document.getElementById('share').onclick = () => navigator.mediaDevices.getDisplayMedia({ video: true }).catch(() => {});</script>
</body></html>`;

const xenv = () => ({ ...process.env, DISPLAY: h.display() });
// Not waited for: a synchronous child would hold up Node's reading of the
// launcher's lines, and with it their times.
const x = (cmd, argv) => execFile(cmd, argv, { env: xenv() }, () => {});

const WAYS = {
  'close box (openbox)': (s) => {
    const w = h.xwininfo(s.main);
    x('xdotool', ['mousemove', String(w.x + w.width - 10), String(w.y - 10), 'click', '1']);
  },
  'WM_DELETE_WINDOW (another client)': (s) => x(path.join(h.BUILD, 'wm-close'), [s.main]),
  SIGTERM: (s) => process.kill(s.launched, 'SIGTERM'),
  SIGINT: (s) => process.kill(s.launched, 'SIGINT'),
  SIGHUP: (s) => process.kill(s.launched, 'SIGHUP'),
  'TY.exec("VizadOD","close")': null,
  'window.close()': null,
};
const SCRIPTS = { 'TY.exec("VizadOD","close")': 'TY.exec("VizadOD", "close")', 'window.close()': 'window.close()' };

async function once(way, dialog) {
  const staged = h.stageShell({ page: PAGE });
  const run = await h.launch({ staged, timeout: 30 });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete');
  const s = { run, page, main: await run.window(), launched: await run.launchedPid() };
  const pid = await run.shellPid();
  const script = SCRIPTS[way];
  let asked;
  // An alert holds up the page's own script: there the page closes and puts
  // the alert up in one go; window.close() waits for the page's script, so
  // with it the dialog is the screen-share question, which does not.
  if (dialog && script && way === 'window.close()') {
    await h.userClick(run, page, '#share');
    await h.waitFor(() => h.x11Windows(pid).length > 1, { what: 'the question' });
    asked = Date.now();
    page.evaluate(script).catch(() => {});
  } else if (dialog && script) {
    asked = Date.now();
    await page.evaluate(`setTimeout(() => { ${script}; alert('hang on'); }, 0)`);
  } else {
    if (dialog) {
      await page.evaluate(() => { setTimeout(() => alert('hang on'), 0); });
      await h.waitFor(() => h.x11Windows(pid).length > 1, { what: 'the alert' });
    }
    asked = Date.now();
    if (script) page.evaluate(script).catch(() => {});
    else WAYS[way](s);
  }
  const r = await run.result();
  if (r.signalledTimes !== 1 || r.exitStatus !== 0 || r.leftBehind !== 0) throw new Error(`${way}: ${r.stdout}${r.stderr}`);
  return { event: run.lineAt(/event signalled after/) - asked, gone: run.lineAt(/shell exited/) - asked };
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };

(async () => {
  await h.startWindowManager();
  const rows = [];
  try {
    for (const way of Object.keys(WAYS)) {
      for (const dialog of [false, true]) {
        const runs = [];
        for (let i = 0; i < RUNS; ++i) { runs.push(await once(way, dialog)); await h.cleanupAll(); }
        const ev = runs.map((r) => r.event);
        const gone = runs.map((r) => r.gone);
        const dialogName = !dialog ? 'none' : way === 'window.close()' ? 'share question' : 'alert';
        rows.push(`| ${way} | ${dialogName} | ${median(ev)} | ${Math.max(...ev)} | ${median(gone)} | ${Math.max(...gone)} |`);
        console.log(rows[rows.length - 1]);
      }
    }
  } finally {
    await h.cleanupAll();
    await h.stopWindowManager();
    h.stopDisplay();
  }
  const text = `# Hanging up: close request to exit event and to last process gone

${RUNS} runs each, ms, \`node bench/hangup.js --runs ${RUNS}\` on ${new Date().toISOString().slice(0, 10)}
(Xvfb, openbox, ${require('node:os').cpus().length} cores). "Last process gone" is the launcher's
"shell exited" line: the guardian ends after the shell and its helpers.

| way of closing | dialog up | event median | event max | gone median | gone max |
|---|---|---|---|---|---|
${rows.join('\n')}
`;
  fs.writeFileSync(OUT, text);
  console.log(text);
})().catch((e) => { console.error(e); process.exit(1); });
