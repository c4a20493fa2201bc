'use strict';
// Hanging up always works: whatever dialog a page has up and however the
// call is closed, the launcher is told once, the shell exits 0 and nothing of
// it stays. The screen-share question follows only the user's own action and
// goes with its page.
const { test, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile, execFileSync } = require('node:child_process');
const h = require('./harness');

afterEach(() => h.cleanupAll());
after(async () => { await h.cleanupAll(); await h.stopWindowManager(); h.stopDisplay(); });

const WM_CLOSE = path.join(h.BUILD, 'wm-close');

const PAGE = `<!doctype html><html><head><title>Hang up</title></head>
<body style="margin:0">
<button id="share" style="width:300px;height:80px">share</button>
<button id="touch" style="width:300px;height:80px">touch</button>
<input type="file" id="file" style="width:300px;height:40px">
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

// `window: false` for a shell on a display of its own, which the harness's X tools do not look at.
async function started({ window = true, ...options } = {}) {
  const staged = h.stageShell({ page: PAGE, files: { 'next.html': '<!doctype html><title>Next</title>next' } });
  const run = await h.launch({ staged, timeout: 30, ...options });
  const page = await run.page();
  await page.waitForFunction(() => document.readyState === 'complete' && window.out);
  const main = window ? await run.window() : null;
  return { run, page, main, pid: await run.shellPid(), launched: await run.launchedPid() };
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
  // The shell's own dialogs for a page.
  'file chooser': { open: ({ run, page }) => h.userClick(run, page, '#file') },
  'print dialog': { open: ({ page }) => page.evaluate(() => { setTimeout(() => window.print(), 0); }) },
  // Asked for by the page of another site the main frame goes to.
  'sign-in dialog': {
    open: async (s) => {
      s.signIn = await signInUrl();
      await s.page.evaluate((url) => { setTimeout(() => { location.href = url; }, 0); }, s.signIn);
    },
    // While it is up the main frame is between documents: no page script
    // runs there that could close the window.
    scriptable: false,
  },
};

async function signInUrl() {
  const server = await h.httpServer((req, res) => {
    res.writeHead(401, { 'www-authenticate': 'Basic realm="call"' });
    res.end('who are you?');
  });
  return server.url + '/room';
}

// Not waited for: a synchronous child would hold up the reading of the
// launcher's lines, and with it the times logged.
function xAsync(cmd, args) { execFile(cmd, args, { env: xenv() }, () => {}); }

// The close box as the window manager draws it (openbox: the rightmost
// button of the title bar).
function clickCloseBox(main) {
  const w = h.xwininfo(main);
  xAsync('xdotool', ['mousemove', String(w.x + w.width - 10), String(w.y - 10), 'click', '1']);
}

const WAYS = {
  'the close box (window manager)': { act: ({ main }) => clickCloseBox(main) },
  'WM_DELETE_WINDOW from another client': { act: ({ main }) => xAsync(WM_CLOSE, [main]) },
  // To the process the launcher started: the guardian hands them on.
  SIGTERM: { act: ({ launched }) => process.kill(launched, 'SIGTERM') },
  SIGINT: { act: ({ launched }) => process.kill(launched, 'SIGINT') },
  SIGHUP: { act: ({ launched }) => process.kill(launched, 'SIGHUP') },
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
      if ((k.blocking && w.blocks === false) || (k.scriptable === false && w.script)) continue;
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

// ---- the shell ends without running its own code -------------------------

// An Xvfb of its own, for a case that takes the server away.
async function ownDisplay() {
  const { spawn } = require('node:child_process');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  h.addCleanup(() => xvfb.kill('SIGKILL'));
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { xvfb, display: ':' + number };
}

// A memory cgroup of its own under this process's (cgroup v1 or v2), or null
// with the reason where none can be made here.
function memoryCgroup(limitBytes) {
  const fs = require('node:fs');
  const lines = fs.readFileSync('/proc/self/cgroup', 'utf8').split('\n');
  const v1 = lines.map((l) => l.split(':')).find(([, ctl]) => ctl && ctl.split(',').includes('memory'));
  const name = `vantrel-oom-${process.pid}-${Date.now()}`;
  try {
    let dir;
    if (v1 && fs.existsSync('/sys/fs/cgroup/memory')) {
      dir = path.join('/sys/fs/cgroup/memory', v1[2], name);
      fs.mkdirSync(dir);
      h.addCleanup(() => { try { fs.rmdirSync(dir); } catch (e) { /* still in use: the kernel frees it */ } });
      fs.writeFileSync(path.join(dir, 'memory.limit_in_bytes'), String(limitBytes));
      try { fs.writeFileSync(path.join(dir, 'memory.memsw.limit_in_bytes'), String(limitBytes)); } catch (e) { /* no swap accounting */ }
    } else {
      const v2 = lines.find((l) => l.startsWith('0::'));
      const parent = path.join('/sys/fs/cgroup', v2.slice(3));
      dir = path.join(parent, name);
      fs.mkdirSync(dir);
      h.addCleanup(() => { try { fs.rmdirSync(dir); } catch (e) { /* still in use: the kernel frees it */ } });
      fs.writeFileSync(path.join(dir, 'memory.max'), String(limitBytes));
      fs.writeFileSync(path.join(dir, 'memory.swap.max'), '0');
    }
    return { add: (pid) => fs.writeFileSync(path.join(dir, 'cgroup.procs'), String(pid)), dir };
  } catch (e) {
    return { reason: e.message };
  }
}

test('the shell killed, crashed, out of memory or without its display: the guardian signals once and leaves nothing', async () => {
  const cases = [
    { what: 'SIGKILL of the shell', act: async (s) => process.kill(s.pid, 'SIGKILL'), by: 'guardian' },
    { what: 'a crash (SIGSEGV)', act: async (s) => process.kill(s.pid, 'SIGSEGV'), by: 'guardian' },
    // The display gone: the platform plugin ends the process with exit(1),
    // and the shell's own hook still signals.
    { what: 'the X server killed', own: true, act: async (s, own) => own.xvfb.kill('SIGKILL'), by: 'shell' },
    {
      what: 'the out-of-memory killer, in a memory-limited cgroup', by: 'guardian',
      act: async (s) => {
        // Only the shell's own process is moved: what it allocates from now
        // on counts, and the pictures of a few screenshots are more than it may.
        s.cgroup.add(s.pid);
        for (let i = 0; i < 20 && require('node:fs').existsSync(`/proc/${s.pid}`); ++i) {
          await s.page.screenshot().catch(() => {});
        }
      },
    },
  ];
  for (const c of cases) {
    if (c.what.startsWith('the out-of-memory')) {
      c.cgroup = memoryCgroup(8 << 20);
      if (c.cgroup.reason) { console.log(`${c.what}: skipped, no memory cgroup can be made here (${c.cgroup.reason})`); continue; }
    }
    const own = c.own ? await ownDisplay() : null;
    const s = await started(own ? { env: { DISPLAY: own.display }, window: false } : {});
    s.cgroup = c.cgroup;
    const at = Date.now();
    await c.act(s, own);
    const r = await s.run.result(30000);
    const what = `${c.what}: ${r.stdout}${r.stderr}`;
    assert.equal(r.signalledTimes, 1, what);
    assert.equal(r.leftBehind, 0, what);
    const told = /its guardian signalled the exit event/.test(r.stderr);
    assert.equal(told, c.by === 'guardian', what);
    const event = s.run.lineAt(/event signalled after/) - at;
    const gone = s.run.lineAt(/shell (exited|killed)/) - at;
    // The guardian's own bounds: 0.3 s for the helpers to end, 0.7 s once killed.
    assert.ok(gone <= 2000, `${what}\nthe last process went ${gone} ms after`);
    console.log(`${c.what}: event ${event} ms, last process gone ${gone} ms after; ${r.stdout.split('\n').filter((l) => /shell (exited|killed)/.test(l))}`);
  }
});

test('a shell whose close signals have no pipe says so once and still closes on SIGTERM', async () => {
  const s = await started({ env: { LD_PRELOAD: path.join(h.BUILD, 'fail-pipe2.so') } });
  process.kill(await s.run.launchedPid(), 'SIGTERM');
  const r = await s.run.result();
  const lines = r.stderr.split('\n').filter((l) => /close signals/.test(l));
  assert.deepEqual(lines, ['vantrel: cannot make the pipe for the close signals (Too many open files); they are polled instead'], r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.leftBehind, 0, r.stdout);
});

test('a shell that signalled but does not end within 3 s is ended by its guardian, helpers and all', async () => {
  // A page reading a FIFO holds the engine's shutdown; the stopped shell
  // cannot even run its own watchdog.
  const staged = h.stageShell({ page: '<!doctype html><title>f</title><iframe src="fifo"></iframe>' });
  execFileSync('mkfifo', [path.join(staged.pageDir, 'fifo')]);
  const run = await h.launch({ staged, timeout: 30 });
  await run.window();
  await h.sleep(1000);  // the read has begun
  const pid = await run.shellPid();
  process.kill(await run.launchedPid(), 'SIGTERM');
  await h.waitFor(() => run.lineAt(/event signalled after/), { what: 'the event' });
  process.kill(pid, 'SIGSTOP');
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.killedBy, 9, r.stdout);
  assert.equal(r.leftBehind, 0, r.stdout + r.stderr);
  assert.match(r.stderr, /^vantrel: the shell has not ended 3 s after the exit event; ending it$/m);
  assert.doesNotMatch(r.stderr, /its guardian signalled/);
  console.log(`signalled, then stopped: gone ${run.lineAt(/shell killed/) - run.lineAt(/event signalled after/)} ms after the event`);
});
