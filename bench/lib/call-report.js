'use strict';
// The call's report: call.md (per party size: medians over runs with their
// range, ratios with a bootstrap interval, targets; the other variants
// measured; where the CPU goes, per thread) and call.png.

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { stats, ratioInterval, fmt, NAMES, COLORS, engines, engineOf, onEngine, columnName, engineTitle } = require('./report');

const MAIN = ['shell', 'chromium', 'bare'];
const LABEL = { ...NAMES, bare: 'bare Qt WebEngine (software scene graph)' };

const FIGURES = [
  { key: 'cpuPercent', title: 'CPU per participant, whole process tree', unit: '% of a core', digits: 0,
    target: { parties: [2, 4], max: 1.0, text: '≤ 1.0× Chromium (aim 0.8×)' } },
  { key: 'uniqueMB', title: 'PSS per participant as if alone (its resident pages, each once)', unit: 'MB', digits: 0,
    target: { max: 0.8, text: '≤ 0.8× Chromium' } },
  { key: 'pssMB', title: 'PSS per participant as measured (sum of Pss)', unit: 'MB', digits: 0 },
  { key: 'fps', title: 'Received video, frames decoded per second (mean of a participant\'s streams)', unit: 'fps', digits: 1, remote: true,
    target: { min: 29, text: '≥ 29 fps' } },
  { key: 'minFps', title: 'Received video, worst stream of the call', unit: 'fps', digits: 1, remote: true },
  { key: 'jitterMs', title: 'Jitter of received video (inbound-rtp)', unit: 'ms', digits: 1, remote: true },
  { key: 'firstFrameMs', title: 'Time to first remote frame (peer connection made → frame shown)', unit: 'ms', digits: 0, remote: true,
    target: { max: 1.0, text: '≤ 1.0× Chromium' } },
  { key: 'fullSizeMs', title: 'Time until every stream a participant receives is 640x480', unit: 'ms', digits: 0, remote: true },
];

const calls = (data) => data.results.filter((r) => r.phase === 'call');
const ok = (data, kind, parties) => calls(data).filter((r) => r.kind === kind && r.parties === parties && !r.error);
const values = (runs, key) => runs.map((r) => r[key]).filter((x) => typeof x === 'number' && Number.isFinite(x));

function cell(s, digits, runs) {
  if (!s) return '—';
  return `${fmt(s.median, digits)} [${fmt(s.min, digits)}–${fmt(s.max, digits)}]${s.n < runs ? ` (n=${s.n})` : ''}`;
}

function ratioCell(a, b, digits = 2) {
  if (!a.length || !b.length) return { text: '—' };
  const r = stats(a).median / stats(b).median;
  const ci = ratioInterval(a, b);
  return { r, ci, text: fmt(r, digits) + (ci ? ` (${fmt(ci[0], digits)}–${fmt(ci[1], digits)})` : '') };
}

function verdict(f, parties, shellValues, ratio) {
  const t = f.target;
  if (!t || (t.parties && !t.parties.includes(parties)) || !shellValues.length) return '';
  if (t.min !== undefined) return stats(shellValues).median >= t.min ? 'met' : 'missed';
  if (ratio.r === undefined) return '?';
  const unsure = ratio.ci && ratio.ci[0] <= t.max && ratio.ci[1] > t.max;
  return (ratio.r <= t.max ? 'met' : 'missed') + (unsure ? ' (within noise)' : '');
}

function mainTable(data) {
  const partySizes = [...new Set(calls(data).map((r) => r.parties))].sort();
  const runs = data.config.callRuns;
  const rows = [];
  for (const f of FIGURES) {
    for (const n of partySizes) {
      if (f.remote && n < 2) continue;
      const v = Object.fromEntries(MAIN.map((k) => [k, values(ok(data, k, n), f.key)]));
      if (!v.shell.length && !v.chromium.length) continue;
      const rc = ratioCell(v.shell, v.chromium);
      const rb = ratioCell(v.shell, v.bare);
      const extra = f.key === 'fullSizeMs' ? ' ' + MAIN.map((k) => ok(data, k, n).map((r) => r.fullSizeStreams).join(' ')).join(' / ') : '';
      rows.push(`| ${f.title} (${f.unit}) | ${n} | ${MAIN.map((k) => cell(stats(v[k]), f.digits, runs)).join(' | ')} | ${rc.text} | ${rb.text} | ${f.target && (!f.target.parties || f.target.parties.includes(n)) ? f.target.text : ''} | ${verdict(f, n, v.shell, rc)}${extra ? ` streams at full size:${extra}` : ''} |`);
    }
  }
  const label = (k) => (data.engine ? columnName(k, data.engine) + (k === 'bare' ? ' (software scene graph)' : '') : LABEL[k]);
  return `| figure | parties | ${MAIN.map(label).join(' | ')} | shell/Chromium | shell/bare | target | met? |\n|---|---|---|---|---|---|---|---|---|\n${rows.join('\n')}`;
}

// Each contender on both engines, per party size: second engine / first.
function enginesTable(data) {
  const list = engines(data);
  if (list.length < 2) return '';
  const [a, b] = list;
  const on = (e) => onEngine(data, e);
  const partySizes = [...new Set(calls(data).map((r) => r.parties))].sort();
  const rows = [];
  for (const f of FIGURES) {
    for (const n of partySizes) {
      if (f.remote && n < 2) continue;
      const cells = [];
      let any = false;
      for (const kind of ['shell', 'bare', 'chromium']) {
        const va = values(ok(on(a), kind, n), f.key);
        const vb = values(ok(on(b), kind, n), f.key);
        if (va.length || vb.length) any = true;
        cells.push(cell(stats(va), f.digits, data.config.callRuns), cell(stats(vb), f.digits, data.config.callRuns), ratioCell(vb, va).text);
      }
      if (any) rows.push(`| ${f.title} (${f.unit}) | ${n} | ${cells.join(' | ')} |`);
    }
  }
  const head = ['shell', 'bare', 'chromium'].flatMap((k) => [columnName(k, a), columnName(k, b), `${b.id}/${a.id}`]);
  return `| figure | parties | ${head.join(' | ')} |\n|${'---|'.repeat(head.length + 2)}\n${rows.join('\n')}`;
}

// Every other variant measured (engine switches, the old rendering path)
// against the shell measured alongside it.
function variantsTable(data) {
  const kinds = [...new Set(calls(data).map((r) => r.kind))].filter((k) => !MAIN.includes(k));
  if (!kinds.length) return '';
  const rows = [];
  for (const kind of kinds) {
    for (const n of [...new Set(calls(data).filter((r) => r.kind === kind).map((r) => r.parties))].sort()) {
      const mine = ok(data, kind, n);
      const shell = ok(data, 'shell', n);
      const c = (key, d) => cell(stats(values(mine, key)), d, data.config.callRuns);
      const vsShell = ratioCell(values(mine, 'cpuPercent'), values(shell, 'cpuPercent')).text;
      const vsChromium = ratioCell(values(mine, 'cpuPercent'), values(ok(data, 'chromium', n), 'cpuPercent')).text;
      const failed = calls(data).filter((r) => r.kind === kind && r.parties === n && r.error).length;
      rows.push(`| \`${kind}\` | ${n} | ${c('cpuPercent', 0)} | ${vsShell} | ${vsChromium} | ${c('uniqueMB', 0)} | ${c('fps', 1)} | ${c('jitterMs', 1)} | ${c('firstFrameMs', 0)} | ${c('fullSizeMs', 0)} | ${failed} |`);
    }
  }
  return '| variant | parties | CPU per participant (%) | CPU / shell | CPU / Chromium | PSS as if alone (MB) | fps | jitter (ms) | first frame (ms) | full size (ms) | failed runs |\n|---|---|---|---|---|---|---|---|---|---|---|\n' + rows.join('\n');
}

// Per participant, the median over runs of each thread kind's share.
function threadTable(data, parties, kinds) {
  const per = {};
  const names = new Map();
  for (const kind of kinds) {
    const runs = ok(data, kind, parties);
    if (!runs.length) continue;
    per[kind] = {};
    for (const r of runs) {
      const sums = {};
      for (const p of r.participants) {
        for (const t of p.threads) {
          const key = `${t.role} · ${t.thread}`;
          sums[key] = (sums[key] || 0) + t.percent / r.participants.length;
        }
      }
      for (const [key, v] of Object.entries(sums)) {
        (per[kind][key] = per[kind][key] || []).push(v);
        names.set(key, Math.max(names.get(key) || 0, v));
      }
    }
  }
  const present = kinds.filter((k) => per[k]);
  if (!present.length) return '';
  const top = [...names.entries()].sort((a, b) => b[1] - a[1]).slice(0, 18).map(([k]) => k);
  const total = (kind) => stats(ok(data, kind, parties).map((r) => r.cpuPercent));
  const rows = top.map((key) => `| ${key} | ${present.map((k) => {
    const list = per[k][key] || [];
    const s = stats(list.concat(Array(ok(data, k, parties).length - list.length).fill(0)));
    return s ? fmt(s.median, 1) : '—';
  }).join(' | ')} |`);
  rows.push(`| **whole tree** | ${present.map((k) => `**${fmt(total(k).median, 1)}**`).join(' | ')} |`);
  return `| process · thread (% of a core per participant) | ${present.map((k) => `\`${k}\``).join(' | ')} |\n|---|${present.map(() => '---').join('|')}|\n${rows.join('\n')}`;
}

function processTable(data, parties, kinds) {
  const rows = new Map();
  const present = kinds.filter((k) => ok(data, k, parties).length);
  for (const kind of present) {
    for (const r of ok(data, kind, parties)) {
      for (const p of r.participants) {
        const by = {};
        for (const t of p.threads) by[t.role] = (by[t.role] || 0) + t.percent;
        for (const [role, v] of Object.entries(by)) {
          if (!rows.has(role)) rows.set(role, {});
          (rows.get(role)[kind] = rows.get(role)[kind] || []).push(v);
        }
      }
    }
  }
  const lines = [...rows.entries()].map(([role, byKind]) => [role, present.map((k) => (byKind[k] ? stats(byKind[k]).median : null))])
    .sort((a, b) => Math.max(...b[1].map((x) => x || 0)) - Math.max(...a[1].map((x) => x || 0)))
    .map(([role, v]) => `| ${role} | ${v.map((x) => (x === null ? '—' : fmt(x, 1))).join(' | ')} |`);
  if (!lines.length) return '';
  return `| process (% of a core, median participant) | ${present.map((k) => `\`${k}\``).join(' | ')} |\n|---|${present.map(() => '---').join('|')}|\n${lines.join('\n')}`;
}

function markdown(data) {
  const list = engines(data);
  const m = data.machine;
  const c = data.config;
  const kinds = [...new Set(calls(data).map((r) => r.kind))];
  const failed = calls(data).filter((r) => r.error);
  const overlap = calls(data).filter((r) => r.overlap).length;
  const breakdownKinds = ['shell-gl', 'shell', 'chromium', 'bare'].filter((k) => kinds.includes(k));
  const out = [
    '# Vantrel call benchmark',
    '',
    `${c.quick ? 'Quick run (proves the harness works; figures not meaningful). ' : ''}Full-mesh WebRTC call of N participants of one contender on one machine, ${c.callRuns} run${c.callRuns === 1 ? '' : 's'} per contender and party size, contenders alternating within each party size. ` +
      'Cells: median over runs [lowest–highest run] of the median participant of each call. Ratios: shell median / other median in this same benchmark run, with a 90 % bootstrap interval over runs.',
    '',
    `Machine: ${m.nproc} cores, ${m.cpuModel}, ${m.memGB.toFixed(0)} GiB, Linux ${m.kernel}; load average at start ${m.loadavg.map((x) => x.toFixed(2)).join(' ')} ` +
      `(${m.otherBrowserProcessesAtStart} browser processes of other users running: CPU figures are noisy). Node ${m.node}, Xvfb ${require('./call').SCREEN}. Date: ${m.date}. Benchmark took ${data.durationS.toFixed(0)} s.`,
    `Failed runs: ${failed.length}${failed.length ? ' (' + failed.map((r) => `${r.kind} on ${engineOf(data, r)} ${r.parties}-party: ${r.error.slice(0, 120)}`).join('; ') + ')' : ''}. Runs whose windows overlapped: ${overlap}.`,
    '',
    'Engines:',
    '',
    ...list.map((e) => `- \`${e.id}\`: ${engineTitle(e)}${e.root ? ` (the root \`${e.root}\`, entered through \`bench/in-root.sh\`${typeof e.entryMs === 'number' ? `, which takes ${fmt(e.entryMs, 0)} ms (median of 11 runs of /bin/true), part of every cold start there` : ''})` : ' (this machine)'}.` +
      (e.shell ? ` Shell measured: ${e.root ? 'build-bench-root/shell/vantrel' : 'build/vantrel'} of ${e.shell.built} (sha256 ${e.shell.sha256}…), tree at ${e.shell.commit}` +
        (e.shell.modified.length ? ` with uncommitted changes to ${e.shell.modified.join(', ')}.` : '.') : '')),
    '',
  ];
  const compared = enginesTable(data);
  if (compared) out.push(`## ${list[1].id} against ${list[0].id}`, '', `Each contender on both engines; ratio: ${list[1].id} median / ${list[0].id} median, with a 90 % bootstrap interval over runs.`, '', compared, '');
  for (const e of list) {
    const sub = onEngine(data, e);
    if (list.length > 1) out.push(`## ${engineTitle(e)}`, '');
    out.push(mainTable(sub), '', `![call chart](${chartName(data, e)})`, '');
  }
  const variants = list.map((e) => variantsTable(onEngine(data, e))).filter(Boolean).join('\n\n');
  if (variants) out.push('## Variants measured', '', 'Engine switches after `:`; `shell-gl` is the shell with `QT_QUICK_BACKEND=rhi`, i.e. OpenGL through llvmpipe as before the shell chose its rendering path. Ratios against the plain shell and Chromium of the same benchmark run.', '', variants, '');
  for (const e of list) {
    const sub = onEngine(data, e);
    for (const n of [...new Set(calls(sub).map((r) => r.parties))].sort()) {
      const procs = processTable(sub, n, breakdownKinds);
      const threads = threadTable(sub, n, breakdownKinds);
      if (!threads) continue;
      out.push(`## Where the CPU goes, ${n}-party call${list.length > 1 ? `, ${e.id} (Qt ${e.qt})` : ''}`, '', 'Per participant, from /proc/PID/task/TID/stat (utime+stime) over the measuring window; digits in thread names read N.', '', procs, '', threads, '');
    }
  }
  out.push(
    '## How each figure is taken',
    '',
    `- One command: \`bench/run.sh\` (everything) or \`bench/run.sh --phases call\` (the call only); options \`--parties 1,2,3,4\`, \`--call-runs N\`, \`--call-contenders shell,chromium,bare,shell-gl,"shell:--switch"\`.`,
    '- Every participant opens the same page, `bench/page/call.html`, from the same file; the shell through `vantrel-launch ROOM USER --webEngineArgs ...` (ids in the query, as in use), Chromium as `chromium --app=file://…?convId=ROOM&userId=USER` with the flags of the other benchmark, the bare program with the same URL. The room goes through `tools/signaling-server.js` on 127.0.0.1; the newcomer offers to everyone already there; one RTCPeerConnection per peer; camera and microphone sent; every remote video shown in a 340x255 element beside the self-view.',
    '- Engine switches for every contender: `--use-fake-device-for-media-stream=fps=30 --allow-loopback-in-peer-connection` (and getUserMedia asks 640x480 at 30 fps); Chromium also `--use-fake-ui-for-media-stream` and `--disable-gpu`. The bare program runs with `QT_QUICK_BACKEND=software`, the path the shell takes on this machine, so that shell/bare is the shell\'s own cost.',
    `- Participants start one after another, each once the previous one has joined; windows 1050x739 at fixed places side by side on the big screen (xdotool for the shell and the bare program, \`--window-position\` for Chromium), checked not to overlap. Once every stream has shown a frame: ${c.callSettleMs / 1000} s settling, then a ${c.callWindowMs / 1000} s window.`,
    '- CPU: utime+stime of every process of the participant\'s tree (/proc/PID/stat; the launcher left out) over the window, % of one core. PSS at the window\'s end: as measured (sum of Pss of smaps_rollup; shared pages are split among all processes mapping them, also the other participants and other users\' programs) and as if alone (the tree\'s resident pages, each physical page once).',
    '- From the page\'s getStats, sampled every second in the window: frames decoded per second of each remote video (inbound-rtp framesDecoded), RTP jitter (inbound-rtp jitter). First remote frame: from the creation of the RTCPeerConnection for that peer to the first requestVideoFrameCallback of its video (page clock). Full size: from the same start to the first frame of 640x480; the call waits for that at most ' + `${c.fullSizeCapMs / 1000} s after the last join ("n/m": streams that got there); a participant counts only when all its streams did.`,
    '- A root\'s engine: every participant\'s programs start through `bench/in-root.sh` (the root made the root of a mount namespace of its own by pivot_root, this machine\'s /tmp, /dev, /proc and /sys inside, same pid and network), so each tree is measured from outside as any other.',
    '',
  );
  return out.join('\n');
}

const chartName = (data, e) => (engines(data)[0].id === e.id ? 'call.png' : `call-${e.id}.png`);

function chart(data, outDir) {
  const dir = path.join(outDir, 'raw', 'call-chart', data.engine ? data.engine.id : '');
  fs.mkdirSync(dir, { recursive: true });
  const partySizes = [...new Set(calls(data).map((r) => r.parties))].sort();
  const panels = [];
  for (const key of ['cpuPercent', 'uniqueMB', 'fps', 'firstFrameMs', 'jitterMs', 'fullSizeMs']) {
    const f = FIGURES.find((x) => x.key === key);
    const rows = [];
    let i = 0;
    let top = 0;
    for (const n of partySizes) {
      if (f.remote && n < 2) continue;
      for (const kind of MAIN) {
        const s = stats(values(ok(data, kind, n), key));
        if (s) { rows.push(`${i} "${n}p ${kind === 'chromium' ? 'Chromium' : kind}" ${s.median} ${s.min} ${s.max} ${parseInt(COLORS[kind].slice(1), 16)}`); top = Math.max(top, s.max); }
        i++;
      }
      i++;
    }
    if (!rows.length) continue;
    const file = path.join(dir, `${key}.dat`);
    fs.writeFileSync(file, rows.join('\n') + '\n');
    panels.push({ f, file, top: key === 'fps' ? Math.max(top, 31) : top, count: i, line: key === 'fps' ? 29 : null });
  }
  if (!panels.length) return;
  const script = [
    'set terminal pngcairo noenhanced size 1600,1200 font "DejaVu Sans,10"',
    `set output "${path.join(outDir, data.engine ? chartName(data, data.engine) : 'call.png')}"`,
    `set multiplot layout 3,2 title "Call per participant${data.engine ? ` on Qt WebEngine ${data.engine.qt} (Chromium ${data.engine.engineChromium})` : ''}: Vantrel (blue) vs Chromium --app (orange) vs bare Qt WebEngine (green) — median, whiskers min–max over ${data.config.callRuns} runs"`,
    'set style fill solid 0.8 border -1', 'set boxwidth 0.8', 'set grid ytics', 'set key off', 'set xtics rotate by -35 font ",8"',
  ];
  for (const p of panels) {
    script.push(`set title "${p.f.title}"`, `set ylabel "${p.f.unit}"`, `set yrange [0:${(p.top || 1) * 1.15}]`, `set xrange [-0.8:${p.count - 0.2}]`, 'unset arrow');
    if (p.line) script.push(`set arrow from graph 0, first ${p.line} to graph 1, first ${p.line} nohead dt 2 lw 2 lc rgb "#d62728" front`);
    script.push(`plot "${p.file}" using 1:3:6:xtic(2) with boxes lc rgb variable, "" using 1:3:4:5 with yerrorbars lc rgb "black" pt 0 lw 1.5`);
  }
  script.push('unset multiplot');
  const gp = path.join(dir, 'call.gp');
  fs.writeFileSync(gp, script.join('\n') + '\n');
  execFileSync('gnuplot', [gp], { stdio: ['ignore', 'inherit', 'inherit'] });
}

function write(data, outDir) {
  fs.writeFileSync(path.join(outDir, 'call.md'), markdown(data));
  for (const e of engines(data)) chart(onEngine(data, e), outDir);
}

module.exports = { write };
