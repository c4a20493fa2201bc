'use strict';
// Hanging up always works: whatever dialog a page has up and however the
// call is closed, the launcher is told once, the shell exits 0 and nothing of
// it stays. The screen-share question follows only the user's own action and
// goes with its page.
const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); await h.stopWindowManager(); h.stopDisplay(); });

const WM_CLOSE = path.join(h.BUILD, 'wm-close');

const PAGE = `<!doctype html><html><head><title>Hang up</title></head>
<body style="margin:0">
<button id="share" style="width:300px;height:80px">share</button>
<button id="touch" style="width:300px;height:80px">touch</button>
<script>
window.out = { shares: [] };
document.getElementById('share').onclick = () => {
  out.share = 'asking';
  navigator.mediaDevices.getDisplayMedia({ video: true })
    .then((s) => { s.getTracks().forEach((t) => t.stop()); return 'shared'; }, (e) => e.name)
    .then((r) => { out.share = r; out.shares.push(r); });
};
window.askAgain = () => navigator.mediaDevices.getDisplayMedia({ video: true }).then(() => 'shared', (e) => e.name);
window.holdOnLeave = () => { onbeforeunload = (e) => { e.preventDefault(); e.returnValue = 'stay'; }; };
</script></body></html>`;

function xenv() { return { ...process.env, DISPLAY: h.display() }; }
function xdotool(...args) { return execFileSync('xdotool', args, { env: xenv(), encoding: 'utf8' }); }

async function started(options = {}) {
  const staged = h.stageShell({ page: PAGE, files: { 'next.html': '<!doctype html><title>Next</title>next' } });
  const run = await h.launch({ staged, timeout: 30, ...options });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete' && window.out);
  const main = await run.window();
  return { run, page, main, pid: await run.shellPid() };
}

async function dialogs(run, main) {
  return h.x11Windows(await run.shellPid()).filter((id) => id !== main);
}

async function dialogUp(run, main, what = 'a dialog') {
  return h.waitFor(async () => (await dialogs(run, main))[0], { what });
}

// The dialogs a page can have up when the call is closed. `open` puts one up;
// `closing` closes while opening one, for the ways that need the page's own
// script (which a page dialog holds up).
const KINDS = {
  alert: { blocking: true, open: ({ page }) => page.evaluate(() => { setTimeout(() => alert('hang on'), 0); }),
    closing: (page, close) => page.evaluate(`setTimeout(() => { ${close}; alert('hang on'); }, 0)`) },
  confirm: { blocking: true, open: ({ page }) => page.evaluate(() => { setTimeout(() => confirm('leave?'), 0); }),
    closing: (page, close) => page.evaluate(`setTimeout(() => { ${close}; confirm('leave?'); }, 0)`) },
  prompt: { blocking: true, open: ({ page }) => page.evaluate(() => { setTimeout(() => prompt('name?', 'me'), 0); }),
    closing: (page, close) => page.evaluate(`setTimeout(() => { ${close}; prompt('name?', 'me'); }, 0)`) },
  // The engine asks before a page with a beforeunload handler is left, once
  // the user has acted in it.
  beforeunload: {
    blocking: true,
    open: async ({ run, page }) => {
      await page.evaluate(() => window.holdOnLeave());
      await h.userClick(run, page, '#touch');
      await page.evaluate(() => { setTimeout(() => { location.href = 'next.html'; }, 0); });
    },
    closing: async (page, close, run) => {
      await page.evaluate(() => window.holdOnLeave());
      await h.userClick(run, page, '#touch');
      await page.evaluate(`setTimeout(() => { ${close}; location.href = 'next.html'; }, 0)`);
    },
  },
  'screen-share question': { open: ({ run, page }) => h.userClick(run, page, '#share') },
};

// The close box as the window manager draws it (openbox: the rightmost
// button of the title bar).
function clickCloseBox(main) {
  const w = h.xwininfo(main);
  xdotool('mousemove', String(w.x + w.width - 10), String(w.y - 10), 'click', '1');
}

const WAYS = {
  'the close box (window manager)': { act: ({ main }) => clickCloseBox(main) },
  'WM_DELETE_WINDOW from another client': { act: ({ main }) => execFileSync(WM_CLOSE, [main], { env: xenv() }) },
  SIGTERM: { act: ({ pid }) => process.kill(pid, 'SIGTERM') },
  SIGINT: { act: ({ pid }) => process.kill(pid, 'SIGINT') },
  SIGHUP: { act: ({ pid }) => process.kill(pid, 'SIGHUP') },
  'TY.exec("VizadOD", "close")': { script: 'TY.exec("VizadOD", "close")' },
  // The engine runs a page's window.close() once its script is done, which a
  // dialog of that page holds up: only a dialog that leaves the page running
  // can be up when it comes.
  'window.close()': { script: 'window.close()', blocks: false },
};

test('with any dialog up, every way of closing tells the launcher once, exits 0 and leaves nothing', async () => {
  await h.startWindowManager();
  const rows = [];
  for (const [kind, k] of Object.entries(KINDS)) {
    for (const [way, w] of Object.entries(WAYS)) {
      if (k.blocking && w.blocks === false) continue;
      const what = `${kind} up, closed by ${way}`;
      const s = await started();
      let asked;
      if (w.script && k.closing) {
        asked = Date.now();
        await k.closing(s.page, w.script, s.run);
      } else {
        await k.open(s);
        await dialogUp(s.run, s.main, `the ${kind} dialog`);
        asked = Date.now();
        if (w.script) s.page.evaluate(w.script).catch(() => {});
        else w.act(s);
      }
      const r = await s.run.result();
      assert.equal(r.signalledTimes, 1, `${what}: ${r.stdout}${r.stderr}`);
      assert.equal(r.exitStatus, 0, `${what}: ${r.stdout}${r.stderr}`);
      assert.equal(r.leftBehind, 0, `${what}: ${r.stdout}${r.stderr}`);
      assert.equal(r.launcherCode, 0, `${what}: ${r.stdout}${r.stderr}`);
      const event = s.run.lineAt(/event signalled after/) - asked;
      const gone = s.run.lineAt(/shell exited with status/) - asked;
      rows.push({ kind, way, event, gone });
      console.log(`${what}: event ${event} ms, last process gone ${gone} ms after the request`);
    }
  }
  await h.stopWindowManager();
});

test('a confirm under the GNOME platform theme: Return answers OK', async () => {
  const s = await started({ env: { QT_QPA_PLATFORMTHEME: 'gtk3' } });
  await s.page.evaluate(() => { setTimeout(() => { window.out.answer = confirm('join?'); }, 0); });
  const dialog = await dialogUp(s.run, s.main, 'the confirm dialog');
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', '--clearmodifiers', 'Return');
  await h.waitFor(() => s.page.evaluate(() => window.out.answer !== undefined), { what: 'the answer' });
  assert.equal(await s.page.evaluate(() => window.out.answer), true);
  await s.run.kill();
});

test('the screen-share question comes only after a user action, once per action, and goes with its page', async () => {
  const s = await started();
  const { run, page, main } = s;
  // At load, and after a click sent over remote debugging: refused, nothing asked.
  assert.equal(await page.evaluate(() => window.askAgain()), 'NotAllowedError');
  await page.click('#share');
  await h.waitFor(() => page.evaluate(() => window.out.shares.length === 1), { what: 'the answer to a debugger click' });
  assert.deepEqual(await page.evaluate(() => window.out.shares), ['NotAllowedError']);
  assert.deepEqual(await dialogs(run, main), [], 'no question without the user');

  // The user's click asks; Cancel refuses; a new request without a click is refused at once.
  await h.userClick(run, page, '#share');
  let dialog = await dialogUp(run, main, 'the question');
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', '--clearmodifiers', 'Escape');
  await h.waitFor(() => page.evaluate(() => window.out.shares.length === 2), { what: 'the answer to Cancel' });
  assert.equal(await page.evaluate(() => window.out.share), 'NotAllowedError');
  assert.equal(await page.evaluate(() => window.askAgain()), 'NotAllowedError');
  assert.deepEqual(await dialogs(run, main), [], 'no question again after Cancel');

  // A question whose page reloads or navigates goes with it.
  for (const move of ['location.reload()', 'location.href = "next.html"']) {
    if (move !== 'location.reload()') {
      await page.waitForFunction(() => document.readyState === 'complete' && window.out);
    }
    await h.userClick(run, page, '#share');
    dialog = await dialogUp(run, main, 'the question');
    await page.evaluate(move);
    await h.waitFor(async () => (await dialogs(run, main)).length === 0, { what: `the question to go after ${move}` });
  }
  process.kill(s.pid, 'SIGTERM');
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.launcherCode, 0, r.stdout);
});
