'use strict';
// The window at every scale the desktop may set: the outer size stays
// 1050x739 device-independent pixels (twice as many device pixels at a
// factor of 2), frame included, and the page fills what the frame leaves.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const SIZE = { width: 1050, height: 739 };

function xenv() { return { ...process.env, DISPLAY: h.display() }; }

// The desktop's font resolution, as a desktop's settings daemon publishes it.
// A bare X server forgets the root window's properties whenever its last
// client goes: a client that stays connected keeps them, as a desktop does.
let keeper = null;
function setXftDpi(dpi) {
  if (!keeper) {
    keeper = spawn('xprop', ['-root', '-spy', 'RESOURCE_MANAGER'], { env: xenv(), stdio: 'ignore' });
    h.addCleanup(() => keeper.kill('SIGTERM'));
  }
  const value = dpi ? `Xft.dpi:\t${dpi}\n` : '';
  execFileSync('xprop', ['-root', '-f', 'RESOURCE_MANAGER', '8s', '-set', 'RESOURCE_MANAGER', value], { env: xenv() });
}

const SCALES = [
  { name: 'scale 1', env: {}, dpi: null, factor: 1 },
  { name: 'QT_SCALE_FACTOR=2', env: { QT_SCALE_FACTOR: '2' }, dpi: null, factor: 2 },
  { name: 'Xft.dpi 192', env: {}, dpi: 192, factor: 2 },
  { name: 'QT_SCALE_FACTOR=1.5', env: { QT_SCALE_FACTOR: '1.5' }, dpi: null, factor: 1.5 },
];

for (const wm of [false, true]) {
describe(wm ? 'under openbox' : 'without a window manager', () => {
  before(async () => {
    await h.ensureDisplay({ size: '2560x1800' });
    await (wm ? h.startWindowManager() : h.stopWindowManager());
  });

  for (const s of SCALES) {
    test(`${s.name}: outside 1050x739 independent pixels, the page filling the client area`, async () => {
      setXftDpi(s.dpi);
      try {
        const run = await h.launch({ env: s.env });
        const page = await run.page();
        await page.waitForFunction(() => document.readyState === 'complete');
        const win = await run.window();
        if (wm) await h.waitFor(() => h.frameExtents(win)[2] > 0, { what: 'the frame' });
        const want = { width: Math.round(SIZE.width * s.factor), height: Math.round(SIZE.height * s.factor) };
        let o;
        await h.waitFor(() => { o = h.outerGeometry(win); return Math.abs(o.width - want.width) <= 1 && Math.abs(o.height - want.height) <= 1; },
          { what: `outer ${JSON.stringify(want)}` }).catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(o)}`); });
        const inner = await page.evaluate(() => [innerWidth, innerHeight, devicePixelRatio]);
        assert.equal(inner[2], s.factor);
        // The engine rounds the page's size in its own way at a fractional
        // scale (Chromium 122: 1575 pixels at 1.5 are 1051 wide): within one
        // page pixel either way.
        assert.ok(Math.abs(inner[0] * s.factor - o.client.width) <= s.factor && Math.abs(inner[1] * s.factor - o.client.height) <= s.factor,
          `page ${inner} in client ${JSON.stringify(o.client)}`);
        await run.kill();
      } finally {
        setXftDpi(null);
      }
    });
  }
});
}
