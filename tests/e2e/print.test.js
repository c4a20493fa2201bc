'use strict';
// window.print() opens the desktop's print dialog for the page; printing to
// a PDF file is among its printers (here, without a print server, the only
// one). Pages over http from 127.0.0.1; the dialog is driven with keys.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

function xdotool(...args) {
  execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() } });
}

// Gives `win` the keyboard and waits until it has it: keys typed before
// would go elsewhere.
async function focusWindow(win) {
  await h.waitFor(() => {
    xdotool('windowfocus', '--sync', win);
    return Number(execFileSync('xdotool', ['getwindowfocus'], { env: { ...process.env, DISPLAY: h.display() }, encoding: 'utf8' })) === Number(win);
  }, { what: `window ${win} to have the keyboard` });
}

function shownDialogs(run) {
  return [...run.stderr.matchAll(/dialog shown: (\{.*\})$/gm)].map((m) => JSON.parse(m[1]))
    .filter((d) => d.class === 'QPrintDialog');
}

async function printDialog(run, count) {
  const shown = await h.waitFor(() => shownDialogs(run)[count - 1], { what: `print dialog ${count}; ${run.stderr}` });
  const pid = await run.shellPid();
  const main = await run.window();
  const win = await h.waitFor(() => h.x11Windows(pid).find((id) => id !== main), { what: 'the print dialog window' });
  return { shown, press: async (key) => { await focusWindow(win); xdotool('key', '--clearmodifiers', key); } };
}

function pdfsIn(dir) { return fs.readdirSync(dir).filter((f) => f.endsWith('.pdf')); }

// The call's notes page, with `title`.
async function start(title) {
  const server = await h.httpServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><title>${title}</title><h1>Minutes</h1><p>Decided: ship it.</p>
<script>window.printed = []; addEventListener('afterprint', () => printed.push('afterprint'));</script>`);
  });
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-print-home-'));
  h.addCleanup(() => fs.rmSync(home, { recursive: true, force: true }));
  const staged = h.stageShell({ page: `<script>location.replace(${JSON.stringify(server.url + '/notes.html')})</script>` });
  const run = await h.launch({ staged, env: { HOME: home, QT_LOGGING_RULES: 'qt.webenginecontext.info=false;vantrel.dialogs.debug=true' } });
  const page = await run.pageAt(server.url);
  await page.waitForFunction(() => document.readyState === 'complete' && window.printed);
  return { run, page, home };
}

async function expectCleanClose(run, page) {
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout);
}

const CASES = [
  {
    name: 'Print writes the page to a PDF file in the home folder, named after the page',
    title: 'Minutes of the call',
    async run({ run, page, home }) {
      const dialog = await printDialog(run, 1);
      assert.ok(dialog.shown.buttons.includes('&Print'), JSON.stringify(dialog.shown));
      // Printing to a PDF file is among the printers, and here (no print
      // server) the one chosen: the dialog shows its type.
      assert.ok(dialog.shown.choices.some((list) => list.includes('Print to File (PDF)')), JSON.stringify(dialog.shown));
      assert.ok(dialog.shown.texts.includes('Write PDF file'), JSON.stringify(dialog.shown));
      await dialog.press('Return');
      const file = path.join(home, 'Minutes of the call.pdf');
      await h.waitFor(() => fs.existsSync(file) && fs.statSync(file).size > 1000 &&
        fs.readFileSync(file, 'latin1').includes('%%EOF'), { what: `${file}; home has ${pdfsIn(home)}`, timeoutMs: 20000 });
      const pdf = fs.readFileSync(file, 'latin1');
      assert.ok(pdf.startsWith('%PDF-'), pdf.slice(0, 20));
      assert.ok(/\/Type\s*\/Page\b/.test(pdf), 'the PDF has a page');
    },
  },
  {
    name: 'Cancel writes nothing, and the page can ask again',
    title: 'Minutes',
    async run({ run, page, home }) {
      await (await printDialog(run, 1)).press('Escape');
      await h.waitFor(async () => (await h.x11Windows(await run.shellPid())).length === 1, { what: 'the dialog to go' });
      assert.equal(await page.evaluate(() => 1 + 1), 2, 'the page goes on');
      await page.evaluate(() => { window.print(); });
      await (await printDialog(run, 2)).press('Escape');
      await h.sleep(500);
      assert.deepEqual(pdfsIn(home), []);
    },
  },
  {
    name: 'a title with path parts cannot point the PDF file elsewhere',
    title: '../../evil/Minutes',
    async run({ run, home }) {
      await (await printDialog(run, 1)).press('Return');
      await h.waitFor(() => pdfsIn(home).length === 1, { what: `a PDF in ${home}`, timeoutMs: 20000 });
      assert.match(pdfsIn(home)[0], /^[^/]*Minutes\.pdf$/);
      assert.ok(!fs.existsSync(path.join(home, '..', '..', 'evil')));
    },
  },
  {
    name: 'a dot in the title stays in the file\'s name',
    title: 'Minutes v1.2',
    async run({ run, home }) {
      await (await printDialog(run, 1)).press('Return');
      await h.waitFor(() => pdfsIn(home).length === 1, { what: `a PDF in ${home}`, timeoutMs: 20000 });
      assert.deepEqual(pdfsIn(home), ['Minutes v1.2.pdf']);
    },
  },
  {
    name: 'the dialog goes when its page navigates',
    title: 'Minutes',
    async run({ run, page, home }) {
      await printDialog(run, 1);
      await page.evaluate(() => { location.reload(); });
      await h.waitFor(async () => (await h.x11Windows(await run.shellPid())).length === 1, { what: 'the dialog to go' });
      assert.deepEqual(pdfsIn(home), []);
    },
  },
  {
    name: 'the window closes while the print dialog is up',
    title: 'Minutes',
    close: true,
    async run({ run }) { await printDialog(run, 1); },
  },
];

for (const c of CASES) {
  test(`printing: ${c.name}`, async () => {
    const env = await start(c.title);
    await env.page.evaluate(() => { window.print(); });
    await c.run(env);
    await expectCleanClose(env.run, await env.run.pageAt('http://127.0.0.1'));
  });
}
