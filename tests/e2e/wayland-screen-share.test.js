'use strict';
// Screen sharing inside a Wayland desktop session (tests/e2e/wayland.js):
// the shell, the stand-in portal and a PipeWire daemon with WirePlumber all
// run in sway's session as its account, on the session's bus and in its
// runtime folder. The key that asks to share is the compositor's: its
// virtual keyboard (wtype) types it into the focused window, on both paths.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { waylandSession, missing, PATHS } = require('./wayland');
const { PAGE, pipeWire, portal, expectCleanClose } = require('./screen-share-fixture');

after(h.cleanupAll);

let desktop = null;
async function sharingDesktop(t) {
  const lacking = missing('sway');
  if (lacking) { t.skip(lacking); return null; }
  if (!desktop) {
    const session = await waylandSession({ compositor: 'sway' });
    const env = await pipeWire(session.bus, { session });
    desktop = { session, source: await portal(env, ['--size', '640x360'], { session }) };
  }
  return desktop;
}

// The frames travel as I420: a colour comes back within a few steps.
const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 16);
const rgb = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));

async function expectHalves(page, left, right) {
  let shown = null;
  await h.waitFor(async () => {
    const p = shown = await page.evaluate(() => window.pixels());
    return p.width === 640 && p.height === 360 && near(p.left, rgb(left)) && near(p.right, rgb(right));
  }, { timeoutMs: 10000, what: `halves of ${left} and ${right}` }).catch((e) => { throw new Error(e.message + JSON.stringify(shown)); });
}

for (const path of PATHS) {
  test(`${path.name}: a key the compositor delivers shares the portal's source live with the page, and stopping the track closes the session`, async (t) => {
    const d = await sharingDesktop(t);
    if (!d) return;
    const { session, source } = d;
    const count = (call) => source.calls.filter((c) => c.call === call).length;
    const before = { starts: count('Start'), closes: count('Session.Close') };
    source.send('colour ff0000 0000ff');

    const run = await h.launch({ session, staged: h.stageShell({ page: PAGE }), env: path.env });
    const page = await run.page();
    await page.waitForFunction(() => typeof window.pixels === 'function', { timeout: 20000 });
    const view = await session.waitForView(await run.shellPid(), (v) => v.name === 'share', 'the main window');
    assert.equal(view.shell, path.shell);

    // Return on the focused button: the shell takes it for the user's only
    // because the window system delivered it.
    await page.focus('#share');
    session.exec('wtype', ['-s', '300', '-k', 'Return', '-s', '100']);
    await page.waitForFunction(() => window.result !== null, { timeout: 15000 });
    assert.equal(await page.evaluate(() => window.result), 'shared', source.stderr + run.stderr);
    assert.equal(count('Start'), before.starts + 1, JSON.stringify(source.calls));

    await page.waitForFunction(() => window.frames > 2, { timeout: 15000 });
    await expectHalves(page, 'ff0000', '0000ff');
    source.send('colour 00ff00 ffff00');
    await expectHalves(page, '00ff00', 'ffff00');

    await page.evaluate(() => window.track.stop());
    await h.waitFor(() => count('Session.Close') === before.closes + 1, { what: 'Session.Close' });
    assert.equal(await page.evaluate(() => window.track.readyState), 'ended');
    await expectCleanClose(run);
  });
}
