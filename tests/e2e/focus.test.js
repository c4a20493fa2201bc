'use strict';
// The keyboard focus at start is on the page's autofocus field, as in
// Chromium: typing at once lands there, whether the start page is the call
// page itself or hands over to a service over http (a move to another
// renderer), with or without a window manager.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

function xdotool(...args) {
  execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() } });
}

// A focusable button and field before the autofocus one: the engine's
// "first element" would be the button.
const CALL_PAGE = `<!doctype html><html><head><title>Join</title></head><body>
<button id="help">help</button><input id="room"><input id="name" autofocus>
<script>window.focused = []; addEventListener('focusin', (e) => focused.push(e.target.id));</script>
</body></html>`;

const CASES = [
  { name: 'the start page is the call page', handOver: false, wm: false },
  { name: 'the start page hands over to a service over http', handOver: true, wm: false },
  { name: 'the start page hands over, under openbox', handOver: true, wm: true },
  { name: 'the start page is the call page, under openbox', handOver: false, wm: true },
];

for (const c of CASES) {
  test(`focus at start: ${c.name}`, async () => {
    if (c.wm) await h.startWindowManager(); else await h.stopWindowManager();
    const server = await h.httpServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(CALL_PAGE);
    });
    const staged = h.stageShell({
      page: c.handOver ? `<script>location.replace(${JSON.stringify(server.url + '/join.html')})</script>` : CALL_PAGE,
    });
    const run = await h.launch({ staged });
    const page = c.handOver ? await run.pageAt(server.url) : await run.page();
    await page.waitForFunction(() => document.readyState === 'complete' && window.focused);
    const win = await run.window();
    // Without a window manager nobody gives the new window the input focus:
    // that is what a window manager does when a window maps.
    if (!c.wm) xdotool('windowfocus', '--sync', win);
    xdotool('type', '--delay', '20', 'Ada');
    await page.waitForFunction(() => document.getElementById('name').value.length === 3, { timeout: 5000 }).catch(() => {});
    const seen = await page.evaluate(() => ({
      name: document.getElementById('name').value, room: document.getElementById('room').value,
      active: document.activeElement.id, focused: window.focused,
    }));
    assert.deepEqual(seen, { name: 'Ada', room: '', active: 'name', focused: ['name'] });

    page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
    const r = await run.result();
    assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
    assert.equal(r.signalledTimes, 1, r.stdout);
  });
}
