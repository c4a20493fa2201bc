'use strict';
// Zoom as in Chromium, with one level for the whole call window: the keys,
// Ctrl+wheel, Chromium's steps, Ctrl+0 back to 100 %, and the level kept when
// the page moves to another site. Seen from the page as devicePixelRatio.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

function xdotool(...args) {
  execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: h.display() } });
}

const wheel = (button) => (win) => xdotool('mousemove', '--window', win, '400', '300', 'keydown', 'ctrl', 'click', button, 'keyup', 'ctrl');
const keys = (...k) => (win) => { xdotool('windowfocus', '--sync', win); xdotool('key', '--clearmodifiers', ...k); };

// What the user does, from 100 %, and the level it gives.
const CASES = [
  { name: 'Ctrl+plus', does: [keys('ctrl+plus')], level: 1.1 },
  { name: 'Ctrl+plus twice goes to Chromium\'s next step', does: [keys('ctrl+plus', 'ctrl+plus')], level: 1.25 },
  { name: 'Ctrl+= (plus without Shift)', does: [keys('ctrl+equal')], level: 1.1 },
  { name: 'Ctrl+minus', does: [keys('ctrl+minus')], level: 0.9 },
  { name: 'Ctrl+minus three times', does: [keys('ctrl+minus', 'ctrl+minus', 'ctrl+minus')], level: 0.75 },
  { name: 'keypad plus and minus', does: [keys('ctrl+KP_Add', 'ctrl+KP_Add', 'ctrl+KP_Subtract')], level: 1.1 },
  { name: 'Ctrl+0 after zooming in', does: [keys('ctrl+plus', 'ctrl+plus', 'ctrl+0')], level: 1 },
  { name: 'Ctrl+wheel up', does: [wheel('4')], level: 1.1 },
  { name: 'Ctrl+wheel up twice, in Chromium\'s steps', does: [wheel('4'), wheel('4')], level: 1.25 },
  { name: 'Ctrl+wheel down', does: [wheel('5')], level: 0.9 },
  { name: 'Ctrl+0 undoes Ctrl+wheel', does: [wheel('4'), wheel('4'), keys('ctrl+0')], level: 1 },
  { name: 'the keys work while a text field has the focus', focusField: true, does: [keys('ctrl+plus')], level: 1.1 },
];

function page(next) {
  return `<!doctype html><html><head><title>Call</title></head><body>
<input id="chat" value=""><a id="next" href="${next}">next</a>
<script>window.ready = true;</script></body></html>`;
}

test('zoom: the keys, the wheel, Chromium\'s steps, Ctrl+0; one level across a move to another site', async () => {
  let other = null;
  const server = await h.httpServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(page(other ? `${other}/next.html` : '/'));
  });
  // Another site than 127.0.0.1: the engine gives it another renderer.
  other = server.url.replace('127.0.0.1', 'localhost');
  const staged = h.stageShell({ page: `<script>location.replace(${JSON.stringify(server.url + '/call.html')})</script>` });
  const run = await h.launch({ staged });
  const call = await run.pageAt(server.url);
  await call.waitForFunction(() => window.ready);
  const win = await run.window();
  const level = (p) => p.evaluate(() => Math.round(devicePixelRatio * 100) / 100);

  for (const c of CASES) {
    keys('ctrl+0')(win);
    await call.waitForFunction(() => devicePixelRatio === 1, { timeout: 5000 });
    if (c.focusField) await call.evaluate(() => document.getElementById('chat').focus());
    for (const act of c.does) act(win);
    await call.waitForFunction((want) => Math.round(devicePixelRatio * 100) / 100 === want, { timeout: 5000 }, c.level)
      .catch(() => {});
    assert.equal(await level(call), c.level, c.name);
    if (c.focusField) assert.equal(await call.$eval('#chat', (e) => e.value), '', 'no key reached the field');
  }

  // The level belongs to the window: a page of another site shows at it too.
  keys('ctrl+0', 'ctrl+plus', 'ctrl+plus')(win);
  await call.waitForFunction(() => devicePixelRatio === 1.25, { timeout: 5000 });
  await call.evaluate(() => document.getElementById('next').click());
  const next = await run.pageAt(other);
  await next.waitForFunction(() => window.ready);
  await next.waitForFunction(() => devicePixelRatio === 1.25, { timeout: 5000 }).catch(() => {});
  assert.equal(await level(next), 1.25, 'after the move to another site');
  keys('ctrl+0')(win);
  await next.waitForFunction(() => devicePixelRatio === 1, { timeout: 5000 });

  next.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.exitStatus, 0, r.stdout + r.stderr);
  assert.equal(r.signalledTimes, 1, r.stdout);
});
