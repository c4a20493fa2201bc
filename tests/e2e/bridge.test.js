'use strict';
// The page bridge as the page sees it: which script contexts get _TessalyApi_
// and TY, what the calls answer, and what reaches the host (read back from the
// bridge's debug log on the shell's stderr).
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(async () => { await h.cleanupAll(); h.stopDisplay(); });

const LOG_RULES = 'qt.webenginecontext.info=false;vantrel.bridge.debug=true';
const MB = 1024 * 1024;

// First thing in <head>: what the document's own scripts find when they start.
const PROBE = `<script>
(function () {
  var r = { ty: typeof window.TY, api: typeof window._TessalyApi_ };
  try {
    var d = function (o, k) {
      var x = Object.getOwnPropertyDescriptor(o, k);
      return x ? [x.writable, x.enumerable, x.configurable] : null;
    };
    r.own = Object.getOwnPropertyNames(_TessalyApi_).sort();
    r.types = [typeof _TessalyApi_.exec, typeof _TessalyApi_.run];
    r.desc = { api: d(window, '_TessalyApi_'), exec: d(_TessalyApi_, 'exec'), run: d(_TessalyApi_, 'run') };
    r.tyExec = typeof TY.exec;
  } catch (e) { r.error = String(e); }
  window.__probe = r;
})();
</script>`;

const WITH_BRIDGE = {
  ty: 'object', api: 'object', own: ['exec', 'run'], types: ['function', 'function'],
  desc: { api: [true, true, true], exec: [true, true, true], run: [true, true, true] }, tyExec: 'function',
};

function doc(body, title = 'doc') {
  return `<!doctype html><html><head>${PROBE}<title>${title}</title></head><body>${body}</body></html>`;
}

// Serves a probed document for every path, so any address on it is a frame.
async function frameServer() {
  return h.httpServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(doc(`http ${req.url}`));
  });
}

async function startShell({ page, files = {}, env = { QT_LOGGING_RULES: LOG_RULES }, shell } = {}) {
  const staged = h.stageShell({ page, files, shell });
  const run = await h.launch({ staged, env });
  const tab = await run.page();
  await tab.waitForFunction(() => document.readyState === 'complete', { timeout: 20000 });
  return { run, page: tab };
}

// The probe of each frame whose address (without the query) is in `addresses`.
async function probes(page, addresses) {
  return h.waitFor(async () => {
    const found = {};
    for (const frame of page.frames()) {
      const u = new URL(frame.url());
      const key = u.origin === 'null' ? u.protocol + '//' + u.pathname : u.origin + u.pathname;
      if (!addresses.includes(key)) continue;
      const probe = await frame.evaluate(() => window.__probe).catch(() => undefined);
      if (probe) found[key] = probe;
    }
    return Object.keys(found).length === addresses.length && found;
  }, { timeoutMs: 20000, what: 'probes of ' + addresses.join(', ') });
}

function assertBridged(found, label) {
  for (const [address, probe] of Object.entries(found)) {
    assert.deepEqual(probe, WITH_BRIDGE, `${label}: ${address}`);
  }
}

// The host's log of exec calls: seq and entries (null when shortened).
function execLog(run) {
  return [...run.stderr.matchAll(/^vantrel\.bridge: exec (\d+) (.*)$/gm)].map((m) => {
    let entries = null;
    try { entries = JSON.parse(m[2]); } catch (e) { /* a shortened long entry */ }
    return { seq: Number(m[1]), raw: m[2], entries };
  });
}

// The line of the call whose first entry is `tag` ('' for no entries at all).
function lineOf(lines, tag) {
  return lines.find((l) => (tag === '' ? l.raw === '[]' : l.raw.startsWith(`[${JSON.stringify(tag)}`)));
}

async function logged(run, tag) {
  return h.waitFor(() => lineOf(execLog(run), tag), { timeoutMs: 15000, what: `log of ${tag}` });
}

async function closeAndCheck(page, run) {
  page.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout);
}

test('every context has the bridge before its own first script, also after reloads and iframe navigation', async (t) => {
  const server = await frameServer();
  const crossFrame = server.url + '/frame.html';
  const page = doc(`<iframe id="local" src="frame.html"></iframe><iframe id="remote" src="${crossFrame}"></iframe>`, 'Frames');
  const staged = h.stageShell({ page, files: { 'frame.html': doc('file frame'), 'other.html': doc('other file') } });
  const run = await h.launch({ staged });
  const tab = await run.page();
  const main = 'file://' + staged.pageDir + '/video.html';
  const local = 'file://' + staged.pageDir + '/frame.html';
  const all = [main, local, crossFrame];

  await t.test('first load', async () => assertBridged(await probes(tab, all), 'first load'));

  // The engine once dropped document-creation scripts from sub-frames after a
  // reload of a page that has them; twice, as the second reload was the one.
  for (const n of [1, 2]) {
    await t.test(`reload ${n}`, async () => {
      await tab.reload({ waitUntil: 'load' });
      assertBridged(await probes(tab, all), `reload ${n}`);
    });
  }

  await t.test('iframes navigated to other documents', async () => {
    // Another host name is another site: the remote frame gets a fresh context.
    const otherSite = server.url.replace('127.0.0.1', 'localhost') + '/other.html';
    await tab.evaluate((next) => {
      document.getElementById('local').src = 'other.html';
      document.getElementById('remote').src = next;
    }, otherSite);
    assertBridged(await probes(tab, [main, 'file://' + staged.pageDir + '/other.html', otherSite]), 'navigated');
  });
});

test('exec, test and ajax answer as the bridge promises', async () => {
  const { run, page } = await startShell();
  const r = await page.evaluate(() => {
    const ty = TY.exec('x', 'y');
    return {
      ty: { status: ty.status, txt: ty.txt, hasJson: 'json' in ty, jsonUndefined: ty.json === undefined },
      five: _TessalyApi_.exec('p', 'c', 't', '{}', 'extra'),
      none: _TessalyApi_.exec(),
      test: TY.test(),
    };
  });
  assert.deepEqual(r.ty, { status: 200, txt: 'delivered', hasJson: true, jsonUndefined: true });
  assert.deepEqual(r.five, [422, 'refused: more than four arguments', '']);
  assert.deepEqual(r.none, [200, 'delivered', '']);
  assert.deepEqual(r.test, [200, 'ok', '']);

  const ajax = await page.evaluate(() => new Promise((resolve) => {
    const events = [];
    let callId;
    const run = _TessalyApi_.run;
    _TessalyApi_.run = function (id) { callId = id; return run.apply(this, arguments); };
    TY.ajax('p', 'c', 't', { a: 1 }, (...args) => events.push(args));
    _TessalyApi_.run = run;
    events.push('returned');
    // A late answer for the same id must find nothing left to call.
    setTimeout(() => {
      TY._api_._run_callback_(callId, 200, 'late', '');
      setTimeout(() => resolve({ callId, events }), 300);
    }, 500);
  }));
  assert.ok(ajax.callId, 'TY.ajax went through _TessalyApi_.run');
  assert.deepEqual(ajax.events, ['returned', [501, 'refused: no host request is served', '']]);
  await closeAndCheck(page, run);
});

test('a thousand execs reach the host in order, from the main frame and a cross-origin iframe at once', async () => {
  const server = await frameServer();
  const cross = server.url + '/frame.html';
  const { run, page } = await startShell({ page: doc(`<iframe src="${cross}"></iframe>`) });
  const frame = await h.waitFor(() => page.frames().find((f) => f.url() === cross), { what: 'cross-origin frame' });
  await frame.waitForFunction(() => document.readyState === 'complete');

  const burst = (tag, n) => {
    const bad = [];
    for (let i = 0; i < n; i++) {
      const r = TY.exec(tag, String(i));
      if (r.status !== 200) bad.push([i, r.status, r.txt]);
    }
    return bad;
  };
  const [mainBad, frameBad] = await Promise.all([page.evaluate(burst, 'seq', 1000), frame.evaluate(burst, 'iseq', 300)]);
  assert.deepEqual(mainBad, []);
  assert.deepEqual(frameBad, []);

  const sequence = (tag) => execLog(run).filter((l) => l.entries && l.entries[0] === tag).map((l) => l.entries[1]);
  await h.waitFor(() => sequence('seq').length >= 1000 && sequence('iseq').length >= 300, { timeoutMs: 30000, what: 'all exec lines' });
  const expected = (n) => Array.from({ length: n }, (_, i) => String(i));
  assert.deepEqual(sequence('seq'), expected(1000));
  assert.deepEqual(sequence('iseq'), expected(300));
  const seqs = execLog(run).map((l) => l.seq);
  assert.deepEqual(seqs, seqs.map((_, i) => i + 1), 'host counter without gaps');
  assert.deepEqual(execLog(run).find((l) => l.entries && l.entries[0] === 'seq').entries, ['seq', '0', null, '{}']);
  await closeAndCheck(page, run);
});

test('the twin shell without the page script has _TessalyApi_ and no TY', async () => {
  const { run, page } = await startShell({ shell: 'vantrel-noscript', page: doc('no page script') });
  const found = await probes(page, ['file://' + run.staged.pageDir + '/video.html']);
  const probe = Object.values(found)[0];
  assert.equal(probe.ty, 'undefined');
  assert.equal(probe.api, 'object');
  assert.deepEqual(probe.own, ['exec', 'run']);
  assert.deepEqual(probe.types, ['function', 'function']);
  assert.deepEqual(await page.evaluate(() => _TessalyApi_.exec('x', 'y')), [200, 'delivered', '']);
  page.evaluate(() => _TessalyApi_.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout);
});

test('the error page for a missing start page carries _TessalyApi_ and TY', async () => {
  const staged = h.stageShell({ page: null });
  const run = await h.launch({ staged });
  const page = await run.page();
  await page.waitForFunction(() => /Failed to load URL/.test(document.body && document.body.textContent), { timeout: 20000 });
  const r = await page.evaluate(() => ({
    ty: typeof TY, own: Object.getOwnPropertyNames(_TessalyApi_).sort(), test: TY.test(), exec: TY.exec('x', 'y').status,
  }));
  assert.deepEqual(r, { ty: 'object', own: ['exec', 'run'], test: [200, 'ok', ''], exec: 200 });
  await closeAndCheck(page, run);
});

// Each case sends its tag first, so that its log line can be found; `log` is
// the entries the host saw, or null for none.
const nested = (depth) => `(() => { let o = []; for (let i = 0; i < ${depth}; i++) o = [o]; return o; })()`;
const DELIVERED = [200, 'delivered', ''];
const TOO_LARGE = [413, 'refused: message too large', ''];
const ARITY = Array.from({ length: 11 }, (_, n) => {
  const args = Array.from({ length: n }, (_, i) => (i === 0 ? `arity${n}` : `a${i}`));
  return {
    name: `${n} arguments`, tag: args[0] || '', call: `_TessalyApi_.exec(${args.map((a) => JSON.stringify(a)).join(',')})`,
    answer: n <= 4 ? DELIVERED : [422, 'refused: more than four arguments', ''], log: args,
  };
});
const HOSTILE = [
  ...ARITY,
  { name: 'numbers, objects, null', tag: 'types1', call: `_TessalyApi_.exec('types1', 5, { a: 1 }, null)`,
    answer: DELIVERED, log: ['types1', null, null, null] },
  { name: 'undefined, boolean, symbol', tag: 'types2', call: `_TessalyApi_.exec('types2', undefined, true, Symbol('s'))`,
    answer: DELIVERED, log: ['types2', null, null, null] },
  { name: 'an object whose toString throws is not converted', tag: 'types3',
    call: `_TessalyApi_.exec('types3', { toString() { throw new Error('converted'); } })`,
    answer: DELIVERED, log: ['types3', null] },
  { name: 'TY.exec with non-strings', tag: 'types4', call: `TY.exec('types4', 42, [1], 0)`,
    answer: { status: 200, txt: 'delivered' }, log: ['types4', null, null, '{}'] },
  { name: 'wire-format characters arrive intact', tag: 'chars',
    call: `_TessalyApi_.exec('chars', 'a&sb=c%zz#?/+ n', 'line\\nfeed\\ttab\\u0000nul', '"q" \\\\ \\u001f')`,
    answer: DELIVERED, log: ['chars', 'a&sb=c%zz#?/+ n', 'line\nfeed\ttab\u0000nul', '"q" \\ \u001f'] },
  { name: 'unpaired surrogates become U+FFFD, pairs stay', tag: 'surrogates',
    call: `_TessalyApi_.exec('surrogates', '\\uD800', 'a\\uDC00b\\uDBFF', '\\uD83D\\uDE00\\u00e9')`,
    answer: DELIVERED, log: ['surrogates', '\uFFFD', 'a\uFFFDb\uFFFD', '\uD83D\uDE00\u00e9'] },
  { name: 'TY.exec with an unpaired surrogate', tag: 'lone', call: `TY.exec('lone', '\\uD800')`,
    answer: { status: 200, txt: 'delivered' }, log: ['lone', '\uFFFD', null, '{}'] },
  { name: '10 MB string', tag: 'big', call: `TY.exec('big', 'y', 'a'.repeat(${10 * MB}))`,
    answer: { status: 413, txt: 'refused: message too large' }, log: null },
  { name: 'short text, over the limit once encoded', tag: 'euro', call: `_TessalyApi_.exec('euro', '\\u20ac'.repeat(${MB}))`,
    answer: TOO_LARGE, log: null },
  { name: 'json 50 levels deep', tag: 'deep50', call: `TY.exec('deep50', '', '', ${nested(50)})`,
    answer: { status: 200, txt: 'delivered' }, log: ['deep50', '', '', '['.repeat(51) + ']'.repeat(51)] },
];

test('hostile arguments get the documented answers and reach the host as the page meant them', async (t) => {
  const { run, page } = await startShell();
  const attempt = (call) => page.evaluate(`(() => { try { return { answer: ${call} }; } catch (e) { return { threw: e.name }; } })()`);
  for (const c of HOSTILE) {
    assert.deepEqual(await attempt(c.call), { answer: c.answer }, c.name);
  }

  // Too deep for the page's own JSON.stringify: the page gets its RangeError,
  // which is fine as long as nothing half-made is sent and the bridge goes on.
  const deep = await attempt(`TY.exec('deep10000', '', '', ${nested(10000)})`);
  t.diagnostic(`json 10,000 levels deep: ${JSON.stringify(deep)}`);
  if (deep.threw) assert.equal(deep.threw, 'RangeError');
  else assert.equal(deep.answer.status, 200);

  assert.deepEqual(await page.evaluate(() => _TessalyApi_.exec('sentinel')), DELIVERED);
  await logged(run, 'sentinel');
  const lines = execLog(run);
  for (const c of HOSTILE) {
    const l = lineOf(lines, c.tag);
    if (c.log === null) assert.equal(l, undefined, `${c.name}: nothing sent`);
    else assert.deepEqual(l && l.entries, c.log, c.name);
  }
  assert.equal(lineOf(lines, 'deep10000') === undefined, Boolean(deep.threw), 'deep json sent exactly when it was made');
  await closeAndCheck(page, run);
});

// The log shows the first 200 bytes and the size the host received.
test('long texts reach the host whole, up to the size limit', async () => {
    const { run, page } = await startShell();
    for (const size of [50 * 1024, 2 * MB - 4096]) {
      const tag = `long${size}`;
      assert.deepEqual(await page.evaluate((t, n) => _TessalyApi_.exec(t, 'a'.repeat(n)), tag, size), DELIVERED);
      const l = await logged(run, tag);
      assert.equal(l.raw, `[${JSON.stringify(tag)},"${'a'.repeat(200)}"...(${size} bytes)]`, `${size} characters`);
    }
    // What the host counts must be what the page sent, however long the text.
    const five = await page.evaluate(() => _TessalyApi_.exec('long5', 'c', 'x'.repeat(20000), '{}', 'fifth'));
    assert.deepEqual(five, [422, 'refused: more than four arguments', '']);
    await closeAndCheck(page, run);
  });

test('a page tampering with its globals or speaking the transport itself', async () => {
  const { run, page } = await startShell();
  const r = await page.evaluate(() => new Promise((resolve) => {
    const direct = (method, url) => {
      const x = new XMLHttpRequest();
      try { x.open(method, url, false); x.send(); return JSON.parse(x.responseText); } catch (e) { return e.name; }
    };
    const out = {
      badEntry: direct('GET', 'vantrel:exec?q'),
      emptyEntry: direct('GET', 'vantrel:exec?sa&&sb'),
      unknown: direct('GET', 'vantrel:nosuch?sx'),
      post: direct('POST', 'vantrel:exec?sx'),
    };
    // A wrapper like those of monitoring libraries, then replaced globals:
    // the bridge took what it needs before the page could touch it.
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function () { return open.apply(this, arguments); };
    window.XMLHttpRequest = function () { throw new Error('replaced'); };
    window.encodeURIComponent = () => 'replaced';
    const parse = JSON.parse;
    JSON.parse = () => ['replaced'];
    const timer = window.setTimeout;
    window.setTimeout = () => 0;
    out.exec = _TessalyApi_.exec('tamper', 'x y');
    const events = [];
    TY.ajax('tamper', 'ajax', '', {}, (...args) => events.push(args));
    JSON.parse = parse;
    timer(() => resolve({ ...out, events }), 500);
  }));
  // A request made by hand lacks the bridge's key: refused, whatever it says.
  assert.deepEqual([r.badEntry, r.emptyEntry, r.unknown, r.post], Array(4).fill('NetworkError'));
  assert.deepEqual(r.exec, [200, 'delivered', '']);
  assert.deepEqual(r.events, [[501, 'refused: no host request is served', '']]);
  assert.deepEqual((await logged(run, 'tamper')).entries, ['tamper', 'x y']);
  await closeAndCheck(page, run);
});

// Content that runs no bridge script of its own, pointing at the close call:
// none of it may reach the host. Only the bridge's own call does.
const CLOSE_ADDRESS = 'vantrel:exec?sVizadOD&sclose';
const handXhr = (url) => `<script>
  try { const x = new XMLHttpRequest(); x.open('GET', '${url}', false); x.send(); window.__hand = x.responseText; }
  catch (e) { window.__hand = e.name; }
</script>`;
const NO_BRIDGE_CALL = [
  { name: 'an image', body: `<img src="${CLOSE_ADDRESS}">` },
  { name: 'a CSS url()', body: `<div style="width:10px;height:10px;background-image:url('${CLOSE_ADDRESS}')"></div>` },
  { name: 'a stylesheet link', body: `<link rel="stylesheet" href="${CLOSE_ADDRESS}">` },
  { name: 'an iframe', body: `<iframe src="${CLOSE_ADDRESS}"></iframe>` },
  { name: 'a frame inside a sandboxed iframe without scripts',
    body: `<iframe sandbox srcdoc="<iframe src='${CLOSE_ADDRESS.replace('&', '&amp;')}'></iframe><img src='${CLOSE_ADDRESS.replace('&', '&amp;')}'>"></iframe>` },
  { name: 'an object and an embed', body: `<object data="${CLOSE_ADDRESS}"></object><embed src="${CLOSE_ADDRESS}">` },
  { name: 'a navigation of the main frame', body: `<meta http-equiv="refresh" content="0;url=${CLOSE_ADDRESS}">` },
  { name: 'fetch by hand', body: `<script>fetch('${CLOSE_ADDRESS}').catch(() => {});</script>` },
  { name: 'a synchronous XHR by hand', body: handXhr(CLOSE_ADDRESS) },
  { name: 'a synchronous XHR by hand with a made-up key', body: handXhr('vantrel:0123456789abcdef0123456789abcdef/exec?sVizadOD&sclose') },
];

test('content without the bridge\'s own call never reaches the host, and the shell stays open', async (t) => {
  for (const c of NO_BRIDGE_CALL) {
    await t.test(c.name, async () => {
      const { run, page } = await startShell({ page: doc(c.body) });
      // Every load the content makes is over by the load event; a little more
      // for the navigation and the frames' own documents.
      await h.sleep(1000);
      assert.equal(run.child.exitCode, null, `the shell closed\n${run.stdout}`);
      const tab = await run.page();
      assert.deepEqual(await tab.evaluate(() => TY.test()), [200, 'ok', '']);
      assert.deepEqual(execLog(run), [], 'no host command');
      await closeAndCheck(tab, run);
    });
  }
});

test('the bridge\'s own close still works where it travels as a request: a sandboxed frame with scripts', async () => {
  const { run, page } = await startShell({ page: doc(`<iframe sandbox="allow-scripts" srcdoc="<p>sandboxed</p>"></iframe>`) });
  const frame = await h.waitFor(() => page.frames().find((f) => f !== page.mainFrame()), { what: 'sandboxed frame' });
  await frame.waitForFunction(() => document.readyState === 'complete' && typeof TY === 'object');
  // Prompts are suppressed here: the call takes the request path, and a
  // wrapper the frame puts on open() never sees the bridge's address.
  const seen = await frame.evaluate(() => {
    const urls = [];
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url) { urls.push(String(url)); return open.apply(this, arguments); };
    return { answer: _TessalyApi_.exec('viaRequest'), urls };
  });
  assert.deepEqual(seen, { answer: DELIVERED, urls: [] });
  assert.deepEqual((await logged(run, 'viaRequest')).entries, ['viaRequest']);
  frame.evaluate(() => TY.exec('VizadOD', 'close')).catch(() => {});
  const r = await run.result();
  assert.equal(r.signalledTimes, 1, r.stdout);
  assert.equal(r.exitStatus, 0, r.stdout);
});

// A prompt made by hand to look like a bridge call: refused as too large by
// its length alone, before the host reads what it says. (Its memory cost is a
// benchmark's business, not this test's.)
test('a hand-made bridge prompt over the size limit is refused by its length, and the shell goes on', async () => {
  const { run, page } = await startShell();
  const answers = await page.evaluate((n) => {
    const address = 'vantrel:exec?shuge&s' + 'a'.repeat(n);
    return {
      rightLength: prompt('\u0001' + address.length, address),
      wrongLength: prompt('\u00017', address),
      notAscii: prompt('\u0001' + (address.length + 1), address + '\u20ac'),
    };
  }, 64 * MB);
  const tooLarge = JSON.stringify(TOO_LARGE);
  assert.deepEqual(answers, { rightLength: tooLarge, wrongLength: tooLarge, notAscii: tooLarge });
  assert.deepEqual(await page.evaluate(() => _TessalyApi_.exec('after')), DELIVERED);
  assert.equal(lineOf(execLog(run), 'huge'), undefined);
  await closeAndCheck(page, run);
});
