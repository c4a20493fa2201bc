'use strict';
// Turns the raw runs into results.md (medians, spread, ratios, targets) and
// chart.png (gnuplot: one panel per figure, bars at the median, whiskers from
// the fastest to the slowest run).

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const NAMES = { shell: 'Vantrel shell', chromium: 'Chromium --app', bare: 'bare Qt WebEngine' };
const COLORS = { shell: '#1f77b4', chromium: '#ff7f0e', bare: '#2ca02c' };

// The engines a run measured, as bench.js recorded them; a run from before
// engines were recorded measured this machine's alone.
function engines(data) {
  const m = data.machine;
  if (m.engines && m.engines.length) return m.engines;
  return [{ id: 'host', release: 'this machine', qt: String(m.qtWebEngine || 'unknown').replace(/[-+~].*$/, ''), engineChromium: 'unknown', chromium: m.chromium || 'unknown', shell: m.shell }];
}
const engineOf = (data, r) => r.engine || engines(data)[0].id;
// The runs of one engine, as a run of its own.
function onEngine(data, e) { return { ...data, engine: e, results: data.results.filter((r) => engineOf(data, r) === e.id) }; }
const shortChromium = (text) => String(text).replace(/^Chromium\s+/, '').replace(/\s+built on.*$/, '');
// What a column is: the contender and the engine it ran on (full versions
// in the list of engines).
const major = (version) => String(version).split('.')[0];
function columnName(kind, e) {
  if (!e) return NAMES[kind];
  if (kind === 'chromium') return `Chromium --app ${major(shortChromium(e.chromium))} · ${e.release.replace(/^Debian GNU\/Linux (\d+).*$/, 'Debian $1')}`;
  return `${NAMES[kind]} · Qt ${e.qt} / Chromium ${major(e.engineChromium)}`;
}
const engineTitle = (e) => `${e.release}: Qt WebEngine ${e.qt} (Chromium ${e.engineChromium}), ${e.chromium}`;
const chartFile = (data, e) => (engines(data)[0].id === e.id ? 'chart.png' : `chart-${e.id}.png`);

function quantile(sorted, q) {
  if (!sorted.length) return NaN;
  const pos = (sorted.length - 1) * q;
  const lo = Math.floor(pos);
  const hi = Math.ceil(pos);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - lo);
}

function stats(values) {
  const v = values.filter((x) => typeof x === 'number' && Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return null;
  return { n: v.length, median: quantile(v, 0.5), min: v[0], max: v[v.length - 1], q1: quantile(v, 0.25), q3: quantile(v, 0.75) };
}

// A 90 % interval for the ratio of two medians, by resampling the runs
// (seeded, so a report renders the same every time).
function ratioInterval(a, b) {
  if (a.length < 3 || b.length < 3) return null;
  let seed = 12345;
  const rand = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const median = (v) => quantile([...v].sort((x, y) => x - y), 0.5);
  const resample = (v) => v.map(() => v[Math.floor(rand() * v.length)]);
  const ratios = [];
  for (let i = 0; i < 2000; ++i) ratios.push(median(resample(a)) / median(resample(b)));
  ratios.sort((x, y) => x - y);
  return [quantile(ratios, 0.05), quantile(ratios, 0.95)];
}

function bridgeValue(r, kind, where, field) {
  const b = (r.bridge || []).find((x) => x.kind === kind && x.where === where && !x.error);
  return b ? b[field] : undefined;
}

// Each figure: where its values come from, per contender, and its target.
function figures(config) {
  const idleS = config.idleMs / 1000;
  const ratio = { kind: 'ratio', chromium: 0.85, bare: 1.05, text: '≤ 0.85× Chromium and ≤ 1.05× bare' };
  const f = [
    { key: 'start', title: 'Cold start: spawn → DOMContentLoaded report', unit: 'ms', phase: 'base', get: (r) => r.startMs, target: ratio, digits: 0 },
    { key: 'unique', title: 'Memory: PSS of the tree as if alone = its resident pages, each once (page loaded)', unit: 'MB', phase: 'base', get: (r) => r.memory && r.memory.uniqueMB, target: ratio, digits: 0 },
    { key: 'pss', title: 'Memory: PSS of the tree as measured, page loaded', unit: 'MB', phase: 'base', get: (r) => r.memory && r.memory.pssMB, digits: 0 },
    { key: 'uniqueIdle', title: `Memory: PSS as if alone, after the ${idleS} s idle window`, unit: 'MB', phase: 'base', get: (r) => r.memoryAfterIdle && r.memoryAfterIdle.uniqueMB, target: ratio, digits: 0 },
    { key: 'procs', title: 'processes counted', unit: '', phase: 'base', get: (r) => r.memory && r.memory.processes, digits: 0 },
    { key: 'uniqueCamera', title: 'Memory: PSS as if alone, fake camera playing', unit: 'MB', phase: 'camera', get: (r) => r.memory && r.memory.uniqueMB, target: ratio, digits: 0 },
    { key: 'pssCamera', title: 'Memory: PSS as measured, fake camera playing', unit: 'MB', phase: 'camera', get: (r) => r.memory && r.memory.pssMB, digits: 0 },
    { key: 'procsCamera', title: 'processes counted, camera playing', unit: '', phase: 'camera', get: (r) => r.memory && r.memory.processes, digits: 0 },
    { key: 'closeEvent', title: 'Close: TY.exec close → exit event signalled', unit: 'ms', phase: 'base', only: ['shell'], get: (r) => r.close && r.close.eventMs, target: { kind: 'below', value: 50, text: '< 50 ms' }, digits: 1 },
    { key: 'closeGone', title: 'Close → last process gone (shell: TY.exec close; others: SIGTERM)', unit: 'ms', phase: 'base', get: (r) => r.close && r.close.lastGoneMs, target: { kind: 'below', value: 100, text: '< 100 ms (shell)' }, digits: 1 },
    { key: 'termCamera', title: 'SIGTERM → last process gone, camera playing', unit: 'ms', phase: 'camera', get: (r) => r.close && r.close.lastGoneMs, digits: 1 },
    { key: 'idle', title: `Idle CPU over ${idleS} s, page loaded`, unit: '% of a core', phase: 'base', get: (r) => r.idle && r.idle.percent, target: { kind: 'below', value: 1, text: '< 1 %' }, digits: 2 },
  ];
  const bridge = (title, where, field, target, digits, unit) => ({
    key: `bridge-${where}-${field}`, title, unit, phase: 'bridge', digits, target,
    get: (r) => (r.kind === 'shell' ? bridgeValue(r, 'ty', where, field) : where === 'main' ? bridgeValue(r, 'webchannel', 'main', field) : undefined),
  });
  const rate = { kind: 'above', value: 10000, text: '≥ 10,000/s' };
  const rtt = { kind: 'below', value: 0.5, text: '< 0.5 ms' };
  f.push(
    bridge('Bridge, main frame: calls/s (shell: TY.exec; bare: QWebChannel)', 'main', 'callsPerSec', rate, 0, 'calls/s'),
    bridge('Bridge, main frame: round trip, median', 'main', 'medianMs', rtt, 3, 'ms'),
    bridge('Bridge, main frame: round trip, p99', 'main', 'p99Ms', null, 3, 'ms'),
    bridge('Bridge, cross-origin iframe: calls/s (TY.exec)', 'frame', 'callsPerSec', rate, 0, 'calls/s'),
    bridge('Bridge, cross-origin iframe: round trip, median', 'frame', 'medianMs', rtt, 3, 'ms'),
    bridge('Bridge, cross-origin iframe: round trip, p99', 'frame', 'p99Ms', null, 3, 'ms'),
  );
  return f;
}

function measured(results, phase, kind) {
  return results.filter((r) => r.phase === phase && r.kind === kind && !r.warmup && !r.error);
}

function fmt(x, digits) {
  if (x === undefined || x === null || Number.isNaN(x)) return '—';
  return x.toLocaleString('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

function cell(s, digits, runs) {
  if (!s) return '—';
  const n = s.n < runs ? ` (n=${s.n})` : '';
  return `${fmt(s.median, digits)} [${fmt(s.min, digits)}–${fmt(s.max, digits)}]${n}`;
}

function verdict(target, s, ratios, values) {
  if (!target || !s.shell) return '';
  if (target.kind === 'ratio') {
    if (ratios.chromium === undefined || ratios.bare === undefined) return '?';
    const okC = ratios.chromium <= target.chromium;
    const okB = ratios.bare <= target.bare;
    // Where the interval straddles the limit, ten runs cannot tell.
    const unsure = [['chromium', target.chromium], ['bare', target.bare]].some(([k, limit]) => {
      const ci = ratioInterval(values.shell, values[k]);
      return ci && ci[0] <= limit && ci[1] > limit;
    });
    if (okC && okB) return unsure ? 'met (within noise)' : 'met';
    return 'missed (' + [okC ? null : `${fmt(ratios.chromium, 2)}× Chromium`, okB ? null : `${fmt(ratios.bare, 2)}× bare`].filter(Boolean).join(', ') + (unsure ? '; within noise' : '') + ')';
  }
  if (target.kind === 'below') return s.shell.median < target.value ? 'met' : 'missed';
  if (target.kind === 'above') return s.shell.median >= target.value ? 'met' : 'missed';
  return '';
}

function table(data) {
  const { config, results } = data;
  const rows = [];
  const chart = [];
  for (const f of figures(config)) {
    const s = {};
    const values = {};
    for (const kind of ['shell', 'chromium', 'bare']) {
      if (f.only && !f.only.includes(kind)) continue;
      values[kind] = measured(results, f.phase, kind).map(f.get).filter((x) => typeof x === 'number' && Number.isFinite(x));
      s[kind] = stats(values[kind]);
    }
    if (!s.shell && !s.chromium && !s.bare) continue;
    const ratios = {};
    const ratioCells = {};
    for (const other of ['chromium', 'bare']) {
      if (!s.shell || !s[other]) { ratioCells[other] = '—'; continue; }
      ratios[other] = s.shell.median / s[other].median;
      const ci = f.target && f.target.kind === 'ratio' ? ratioInterval(values.shell, values[other]) : null;
      ratioCells[other] = fmt(ratios[other], 2) + (ci ? ` (${fmt(ci[0], 2)}–${fmt(ci[1], 2)})` : '');
    }
    const unit = f.unit ? ` (${f.unit})` : '';
    rows.push(`| ${f.title}${unit} | ${cell(s.shell, f.digits, config.runs)} | ${cell(s.chromium, f.digits, config.runs)} | ${cell(s.bare, f.digits, config.runs)} | ${ratioCells.chromium} | ${ratioCells.bare} | ${f.target ? f.target.text : ''} | ${verdict(f.target, s, ratios, values)} |`);
    chart.push({ f, s });
  }
  const head = '| figure | ' + ['shell', 'chromium', 'bare'].map((k) => columnName(k, data.engine)).join(' | ') + ' | shell/Chromium | shell/bare | target | met? |\n|---|---|---|---|---|---|---|---|';
  return { markdown: head + '\n' + rows.join('\n'), chart };
}

const TRANSPORTS = [
  ['shell', 'ty', 'TY.exec (shell)'],
  ['shell', 'api', '_TessalyApi_.exec (shell, without ty.js)'],
  ['bare', 'scheme', 'sync XHR on a custom scheme, trivial handler (bare)'],
  ['bare', 'prompt', 'window.prompt answered by javaScriptPrompt (bare)'],
  ['shell', 'http', 'sync XHR to the loopback HTTP server (shell)'],
  ['bare', 'http', 'sync XHR to the loopback HTTP server (bare)'],
  ['bare', 'webchannel', 'QWebChannel, one call at a time (bare)'],
  ['bare', 'webchannel-pipelined', 'QWebChannel, all calls in flight (bare; throughput only)'],
];

function transportTable(data) {
  const rows = [];
  for (const [kind, transport, label] of TRANSPORTS) {
    for (const where of ['main', 'frame']) {
      const runs = measured(data.results, 'bridge', kind);
      const rate = stats(runs.map((r) => bridgeValue(r, transport, where, 'callsPerSec')));
      if (!rate) continue;
      const med = stats(runs.map((r) => bridgeValue(r, transport, where, 'medianMs')));
      const p99 = stats(runs.map((r) => bridgeValue(r, transport, where, 'p99Ms')));
      const failed = runs.reduce((a, r) => a + (bridgeValue(r, transport, where, 'failed') || 0), 0);
      rows.push(`| ${label} | ${where === 'main' ? 'main frame' : 'cross-origin iframe'} | ${cell(rate, 0, data.config.runs)} | ${cell(med, 3, data.config.runs)} | ${cell(p99, 3, data.config.runs)} | ${failed} |`);
    }
  }
  if (!rows.length) return '';
  return '| transport | frame | calls/s | round trip median (ms) | round trip p99 (ms) | failed calls |\n|---|---|---|---|---|---|\n' + rows.join('\n');
}

// Median PSS per kind of process, to see where a difference in memory lives.
function rolesTable(data, phase) {
  const byKind = {};
  const roles = new Set();
  for (const kind of ['shell', 'chromium', 'bare']) {
    const perRole = {};
    for (const r of measured(data.results, phase, kind)) {
      const sums = {};
      for (const p of r.memory.procs) {
        const role = /^(vantrel|bench-bare|chromium)$/.test(p.role) ? 'browser (main process)' : p.role;
        sums[role] = (sums[role] || { pss: 0, count: 0 });
        sums[role].pss += p.pssMB;
        sums[role].count += 1;
      }
      for (const [role, v] of Object.entries(sums)) { (perRole[role] = perRole[role] || []).push(v); roles.add(role); }
    }
    byKind[kind] = perRole;
  }
  if (!roles.size) return '';
  const rows = [...roles].sort().map((role) => '| ' + role + ' | ' + ['shell', 'chromium', 'bare'].map((kind) => {
    const list = byKind[kind][role];
    if (!list) return '—';
    const pss = stats(list.map((v) => v.pss));
    const count = stats(list.map((v) => v.count));
    return `${fmt(pss.median, 1)} (${fmt(count.median, 0)})`;
  }).join(' | ') + ' |');
  return '| process (count) | ' + ['shell', 'chromium', 'bare'].map((k) => columnName(k, data.engine)).join(' | ') + ' |\n|---|---|---|---|\n' + rows.join('\n');
}

// The same contender on each engine: the second engine's median over the first's.
function enginesTable(data) {
  const list = engines(data);
  if (list.length < 2) return '';
  const [a, b] = list;
  const kinds = ['shell', 'bare', 'chromium'];
  const rows = [];
  for (const f of figures(data.config)) {
    const cells = [];
    let any = false;
    for (const kind of kinds) {
      if (f.only && !f.only.includes(kind)) { cells.push('—', '—', '—'); continue; }
      const va = measured(data.results.filter((r) => engineOf(data, r) === a.id), f.phase, kind).map(f.get).filter((x) => typeof x === 'number' && Number.isFinite(x));
      const vb = measured(data.results.filter((r) => engineOf(data, r) === b.id), f.phase, kind).map(f.get).filter((x) => typeof x === 'number' && Number.isFinite(x));
      const sa = stats(va);
      const sb = stats(vb);
      if (sa || sb) any = true;
      const ci = sa && sb ? ratioInterval(vb, va) : null;
      cells.push(cell(sa, f.digits, data.config.runs), cell(sb, f.digits, data.config.runs),
        sa && sb ? fmt(sb.median / sa.median, 2) + (ci ? ` (${fmt(ci[0], 2)}–${fmt(ci[1], 2)})` : '') : '—');
    }
    if (any) rows.push(`| ${f.title}${f.unit ? ` (${f.unit})` : ''} | ${cells.join(' | ')} |`);
  }
  const head = kinds.flatMap((k) => [columnName(k, a), columnName(k, b), `${b.id}/${a.id}`]);
  return `| figure | ${head.join(' | ')} |\n|${'---|'.repeat(head.length + 1)}\n${rows.join('\n')}`;
}

function markdown(data, sections) {
  const m = data.machine;
  const c = data.config;
  const list = engines(data);
  const lines = [
    '# Vantrel benchmark',
    '',
    `${c.quick ? 'Quick run (proves the harness works; figures not meaningful). ' : ''}` +
    `${c.runs} measured runs per contender and figure, alternating${list.length > 1 ? ' (contenders of both engines in one turning order)' : ''}, after ${c.warmup} warm-up run${c.warmup === 1 ? '' : 's'} each. ` +
    'Cells: median [fastest–slowest run]. Ratios: shell median / other median, with a 90 % bootstrap interval where a target depends on it ("within noise": the interval straddles the limit).',
    '',
    `Machine: ${m.nproc} cores, ${m.cpuModel}, ${m.memGB.toFixed(0)} GiB, Linux ${m.kernel}; load average at start ${m.loadavg.map((x) => x.toFixed(2)).join(' ')}` +
    ` (${m.otherBrowserProcessesAtStart} browser processes of other users running). Node ${m.node}, Xvfb. Date: ${m.date}. Benchmark took ${data.durationS.toFixed(0)} s.`,
    '',
    'Engines:',
    '',
    ...list.map((e) => `- \`${e.id}\`: ${engineTitle(e)}${e.root ? ` (the root \`${e.root}\`, entered through \`bench/in-root.sh\`${typeof e.entryMs === 'number' ? `, which takes ${fmt(e.entryMs, 0)} ms (median of 11 runs of /bin/true), part of every cold start there` : ''})` : ' (this machine)'}.` +
      (e.shell ? ` Shell measured: ${e.root ? 'build-bench-root/shell/vantrel' : 'build/vantrel'} of ${e.shell.built} (sha256 ${e.shell.sha256}…), tree at ${e.shell.commit}` +
        (e.shell.modified.length ? ` with uncommitted changes to ${e.shell.modified.join(', ')}.` : '.') : '')),
    '',
  ];
  const compared = enginesTable(data);
  if (compared) {
    lines.push(`## ${list[1].id} against ${list[0].id}`, '', `Each contender on both engines; ratio: ${list[1].id} median / ${list[0].id} median, with a 90 % bootstrap interval.`, '', compared, '');
  }
  for (const { e, mainTable, transports, rolesBase, rolesCamera } of sections) {
    lines.push(`## ${list.length > 1 ? engineTitle(e) : 'Figures'}`, '', mainTable, '',
      '### Bridge transports', '', transports, '',
      '### Memory by process, page loaded', '', 'Median PSS in MB of each kind of process (and how many of them).', '', rolesBase, '',
      '### Memory by process, fake camera playing', '', rolesCamera, '',
      `![chart](${chartFile(data, e)})`, '');
  }
  lines.push(
    '## How each figure is taken',
    '',
    '- Every contender runs under `subreaper` (a child subreaper, so processes that leave their parent stay in the tree) and loads the same page, `bench/page/video.html`, from the same file.',
    '- A root\'s engine: every program of it (launcher, shell, bare program, Chromium) starts through `bench/in-root.sh`, which makes the root the root of a mount namespace of its own (pivot_root; this machine\'s /tmp, /dev, /proc and /sys inside) and keeps the pid, so the tree is measured from outside as any other; its cold start includes entering the namespace.',
    '- Cold start: from the harness\'s `spawn()` to the arrival at its loopback server of the beacon the page sends at DOMContentLoaded (the shell: through `vantrel-launch`, as it is started in use).',
    `- Memory: ${c.settleMs / 1000} s after the load event (and again after the idle window), over every process of the tree (the launcher left out). "As measured": the sum of \`Pss\` in /proc/PID/smaps_rollup. PSS splits a shared page among all processes that map it, also those outside the tree: other Qt WebEngine programs running on the machine (other developers' tests) take their share of libQt6WebEngineCore off the shell and bare figures, and nobody does that for Chromium's own binary. "As if alone": the tree's resident pages from /proc/PID/pagemap, each physical page counted once, which is what the PSS sum would be with nothing else running. Camera: once getUserMedia\'s video plays in a <video> element (\`--use-fake-device-for-media-stream\`; Chromium also needs \`--use-fake-ui-for-media-stream\` to grant it).`,
    '- Close, shell: the page makes a synchronous request to the harness just before `TY.exec("VizadOD","close")`; times run from the moment the harness answered it (so never from too late) to the subreaper reading the launcher\'s `event signalled` line, and to the last process of the tree ending (a pidfd per process). Chromium and bare: from SIGTERM to the last process ending.',
    `- Idle CPU: utime+stime from /proc/PID/stat of every process of the tree, over ${c.idleMs / 1000} s, as % of one core (ticks of 1/100 s).`,
    `- Bridge: in the page, 1 call at a time; the cross-origin iframe is served by the loopback server. ${c.calls} calls (loopback HTTP: ${c.calls / 4}) after ${c.warmCalls} unmeasured ones, each timed with performance.now(), which the engines round to 0.1 ms here (no cross-origin isolation); calls/s = calls / total time, so 1000 / (calls/s) is the mean round trip in ms. Figures are medians over runs of each run's own median and p99. QWebChannel exists in the main frame only.`,
    '',
  );
  return lines.join('\n');
}

function chart(data, panels, outDir) {
  const dir = path.join(outDir, 'raw', 'chart', data.engine ? data.engine.id : '');
  fs.mkdirSync(dir, { recursive: true });
  const slots = ['shell', 'chromium', 'bare'];
  const bar = (i, name, s, color) => `${i} "${name}" ${s.median} ${s.min} ${s.max} ${parseInt(color.slice(1), 16)}`;
  const plots = [];
  for (const key of ['start', 'unique', 'uniqueCamera', 'closeGone', 'idle']) {
    const p = panels.find((x) => x.f.key === key);
    if (!p) continue;
    const rows = [];
    const values = [];
    let i = 0;
    if (key === 'closeGone') {
      // The shell's exit event sits beside its full close, in a lighter shade.
      const ev = panels.find((x) => x.f.key === 'closeEvent');
      if (ev && ev.s.shell) { rows.push(bar(i++, 'shell: to event', ev.s.shell, '#8fbfe0')); values.push(ev.s.shell.max); }
    }
    for (const kind of slots) {
      const s = p.s[kind];
      if (!s) continue;
      const name = key === 'closeGone' ? (kind === 'shell' ? 'shell: to all gone' : `${kind === 'bare' ? 'bare' : 'Chromium'}: SIGTERM`) : NAMES[kind];
      rows.push(bar(i++, name, s, COLORS[kind]));
      values.push(s.max);
    }
    const lines = [];
    if (p.f.target && p.f.target.kind === 'ratio') {
      if (p.s.chromium) lines.push({ y: p.s.chromium.median * p.f.target.chromium, label: '0.85× Chromium' });
      if (p.s.bare) lines.push({ y: p.s.bare.median * p.f.target.bare, label: '1.05× bare' });
    } else if (key === 'closeGone') {
      lines.push({ y: 50, label: 'event < 50 ms' }, { y: 100, label: 'gone < 100 ms' });
    } else if (p.f.target) {
      lines.push({ y: p.f.target.value, label: p.f.target.text });
    }
    const file = path.join(dir, `${key}.dat`);
    fs.writeFileSync(file, rows.join('\n') + '\n');
    plots.push({ title: p.f.title, unit: p.f.unit, file, lines, count: rows.length, top: Math.max(...values, ...lines.map((l) => l.y)) });
  }
  // Bridge: every transport measured, main frame and iframe.
  const runs = { shell: measured(data.results, 'bridge', 'shell'), bare: measured(data.results, 'bridge', 'bare') };
  const bars = [];
  for (const [kind, transport, label] of TRANSPORTS) {
    if (transport === 'webchannel-pipelined') continue;
    for (const where of ['main', 'frame']) {
      const rate = stats(runs[kind].map((r) => bridgeValue(r, transport, where, 'callsPerSec')));
      const rtt = stats(runs[kind].map((r) => bridgeValue(r, transport, where, 'medianMs')));
      if (rate) bars.push({ name: `${label.split(' (')[0].replace(/,.*/, '')} ${where === 'main' ? '' : '(iframe)'}`.trim(), kind, rate, rtt });
    }
  }
  if (bars.length) {
    const short = (b) => b.name.replace('sync XHR on a custom scheme', 'custom scheme').replace('sync XHR to the loopback HTTP server', `HTTP XHR (${b.kind})`).replace('window.prompt answered by javaScriptPrompt', 'prompt()');
    for (const [field, title, unit, target] of [['rate', 'Bridge calls/s, one at a time', 'calls/s', { kind: 'above', value: 10000 }], ['rtt', 'Bridge round trip, median', 'ms', { kind: 'below', value: 0.5 }]]) {
      const file = path.join(dir, `bridge-${field}.dat`);
      fs.writeFileSync(file, bars.map((b, i) => bar(i, short(b), b[field], COLORS[b.kind])).join('\n') + '\n');
      plots.push({ title, unit, file, log: field === 'rate', wide: true, count: bars.length,
        lines: [{ y: target.value, label: target.kind === 'above' ? '≥ 10,000/s' : '< 0.5 ms' }],
        top: Math.max(target.value, ...bars.map((b) => b[field].max)), bottom: Math.min(target.value, ...bars.map((b) => b[field].min)) });
    }
  }
  const script = [
    'set terminal pngcairo noenhanced size 1600,1500 font "DejaVu Sans,10"',
    `set output "${path.join(outDir, data.engine ? chartFile(data, data.engine) : 'chart.png')}"`,
    `set multiplot layout 4,2 title "Vantrel vs Chromium --app vs bare Qt WebEngine${data.engine ? ` on Qt WebEngine ${data.engine.qt} (Chromium ${data.engine.engineChromium})` : ''} — median, whiskers min–max (${data.machine.nproc} cores, ${data.config.runs} runs each)"`,
    'set style fill solid 0.8 border -1',
    'set boxwidth 0.6',
    'set grid ytics',
    'set key off',
    'set yrange [0:*]',
  ];
  for (const p of plots) {
    script.push(`set title "${p.title.replace(/"/g, '\\"')}"`);
    script.push(`set ylabel "${p.unit}"`);
    script.push(p.wide ? 'set xtics rotate by -25 font ",8"' : 'set xtics norotate font ",10"');
    // Ranges fixed here so that every target line falls inside its own panel.
    script.push(p.log ? `set logscale y; set yrange [${p.bottom / 2}:${p.top * 2}]` : `unset logscale y; set yrange [0:${p.top * 1.15}]`);
    script.push(`set xrange [-0.6:${p.count - 0.4}]`);
    script.push('unset arrow; unset label');
    // Two limits can lie close together: their labels go to opposite ends.
    p.lines.forEach((l, k) => {
      script.push(`set arrow from graph 0, first ${l.y} to graph 1, first ${l.y} nohead dt 2 lw 2 lc rgb "#d62728" front`);
      script.push(`set label "${l.label}" at graph ${k % 2 ? '0.01' : '0.99'}, first ${l.y} ${k % 2 ? 'left' : 'right'} offset 0,0.6 tc rgb "#d62728" font ",9" front`);
    });
    script.push(`plot "${p.file}" using 1:3:6:xtic(2) with boxes lc rgb variable, "" using 1:3:4:5 with yerrorbars lc rgb "black" pt 0 lw 1.5`);
  }
  script.push('unset multiplot');
  const gp = path.join(dir, 'chart.gp');
  fs.writeFileSync(gp, script.join('\n') + '\n');
  execFileSync('gnuplot', [gp], { stdio: ['ignore', 'inherit', 'inherit'] });
}

// The single-window phases go to results.md and chart.png, the call to
// call.md and call.png, so that a run of either leaves the other's figures.
function written(data, outDir) {
  const files = [];
  if (data.results.some((r) => r.phase !== 'call')) files.push(path.join(outDir, 'results.md'));
  if (data.results.some((r) => r.phase === 'call')) files.push(path.join(outDir, 'call.md'));
  return files;
}

function write(data, outDir) {
  if (data.results.some((r) => r.phase !== 'call')) {
    const sections = engines(data).map((e) => {
      const sub = onEngine(data, e);
      const { markdown: mainTable, chart: panels } = table(sub);
      chart(sub, panels, outDir);
      return { e, mainTable, transports: transportTable(sub), rolesBase: rolesTable(sub, 'base'), rolesCamera: rolesTable(sub, 'camera') };
    });
    fs.writeFileSync(path.join(outDir, 'results.md'), markdown(data, sections));
  }
  if (data.results.some((r) => r.phase === 'call')) require('./call-report').write(data, outDir);
}

module.exports = { write, written, stats, quantile, ratioInterval, fmt, NAMES, COLORS, engines, engineOf, onEngine, columnName, engineTitle };

// Re-renders the report from a raw file: node bench/lib/report.js [RAW.json] [OUT-DIR]
if (require.main === module) {
  const out = process.argv[3] || path.join(__dirname, '..', 'results');
  const raw = process.argv[2] || path.join(out, 'raw', 'latest.json');
  write(JSON.parse(fs.readFileSync(raw, 'utf8')), out);
}
