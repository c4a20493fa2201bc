'use strict';
// The process tree under one subreaper, read from /proc: which processes,
// how much memory (PSS counts a shared page once across the tree, RSS counts
// it in every process that maps it) and how much CPU time.

const fs = require('node:fs');
const { execFileSync } = require('node:child_process');

const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;

// pid, ppid, comm, utime, stime (ticks) of one process; null once it is gone.
function stat(pid) {
  let text;
  try { text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8'); } catch (e) { return null; }
  const close = text.lastIndexOf(')');
  const comm = text.slice(text.indexOf('(') + 1, close);
  const f = text.slice(close + 2).split(' ');
  // f[0] is field 3 (state); utime and stime are fields 14 and 15.
  return { pid, state: f[0], ppid: Number(f[1]), comm, utime: Number(f[11]), stime: Number(f[12]) };
}

function allStats() {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(Number(name));
    if (s) out.push(s);
  }
  return out;
}

// Every live descendant of root, root itself left out, as stat records.
function descendants(root, { exclude = [] } = {}) {
  const stats = allStats();
  const kids = new Map();
  for (const s of stats) {
    if (!kids.has(s.ppid)) kids.set(s.ppid, []);
    kids.get(s.ppid).push(s);
  }
  const out = [];
  const queue = [root];
  while (queue.length) {
    const p = queue.shift();
    for (const k of kids.get(p) || []) {
      queue.push(k.pid);
      if (!exclude.includes(k.pid) && k.state !== 'Z') out.push(k);
    }
  }
  return out;
}

function cmdline(pid) {
  try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean); } catch (e) { return []; }
}

function rollup(pid) {
  let text;
  try { text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'); } catch (e) { return null; }
  const kb = (key) => {
    const m = new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text);
    return m ? Number(m[1]) : 0;
  };
  return { pss: kb('Pss'), rss: kb('Rss'), pssAnon: kb('Pss_Anon'), pssFile: kb('Pss_File'), pssShmem: kb('Pss_Shmem') };
}

// Short role of a Chromium/Qt WebEngine process, from its --type switch.
function role(pid, comm) {
  let args = cmdline(pid);
  // Chromium's children rewrite their command line into one blank-separated string.
  if (args.length === 1) args = args[0].split(' ');
  const type = args.find((a) => a.startsWith('--type='));
  if (!type) return comm;
  const util = args.find((a) => a.startsWith('--utility-sub-type='));
  return type.slice(7) + (util ? ':' + util.slice(19).split('.').pop() : '');
}

// Resident pages of the whole tree, each physical page counted once (from
// /proc/PID/pagemap; needs root). Unlike PSS it does not shrink when processes
// outside the tree map the same files, e.g. other Qt WebEngine programs
// running the same libQt6WebEngineCore.
function uniquePages(pids) {
  const frames = new Set();
  const buf = Buffer.alloc(8 * 32768);
  for (const pid of pids) {
    let smaps;
    let fd;
    try {
      smaps = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
      fd = fs.openSync(`/proc/${pid}/pagemap`, 'r');
    } catch (e) { continue; }
    try {
      let range = null;
      for (const line of smaps.split('\n')) {
        const m = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
        if (m) { range = [parseInt(m[1], 16) / 4096, parseInt(m[2], 16) / 4096]; continue; }
        const rss = /^Rss:\s+(\d+)/.exec(line);
        if (!rss || !range || rss[1] === '0') continue;
        for (let page = range[0]; page < range[1];) {
          const n = Math.min(range[1] - page, buf.length / 8);
          const got = fs.readSync(fd, buf, 0, n * 8, page * 8) / 8;
          for (let i = 0; i < got; ++i) {
            const hi = buf.readUInt32LE(i * 8 + 4);
            // Bit 63: present; bits 0-54: the page frame number.
            if (hi & 0x80000000) frames.add((hi & 0x7fffff) * 4294967296 + buf.readUInt32LE(i * 8));
          }
          page += n;
        }
        range = null;
      }
    } catch (e) { /* the process ended meanwhile */ } finally { fs.closeSync(fd); }
  }
  // Frame numbers read as 0 without CAP_SYS_ADMIN: then there is no figure.
  if (frames.size === 1 && frames.has(0)) return null;
  return frames.size * 4096 / 1024;
}

function memory(root, opts) {
  const procs = [];
  for (const s of descendants(root, opts)) {
    const m = rollup(s.pid);
    if (m) procs.push({ pid: s.pid, role: role(s.pid, s.comm), ...m });
  }
  const sum = (k) => procs.reduce((a, p) => a + p[k], 0);
  return { pssKB: sum('pss'), rssKB: sum('rss'), uniqueKB: uniquePages(procs.map((p) => p.pid)), pssAnonKB: sum('pssAnon'), pssFileKB: sum('pssFile'),
    pssShmemKB: sum('pssShmem'), processes: procs.length, procs };
}

// CPU time of every thread, in nanoseconds, from the scheduler's own account:
// finer than the ticks of /proc/PID/stat.
function schedNs(pid) {
  let total = 0;
  let tids;
  try { tids = fs.readdirSync(`/proc/${pid}/task`); } catch (e) { return 0; }
  for (const tid of tids) {
    try { total += Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]); } catch (e) { /* gone */ }
  }
  return total;
}

function cpuSample(root, opts) {
  const at = process.hrtime.bigint();
  const procs = new Map();
  for (const s of descendants(root, opts)) procs.set(s.pid, { ticks: s.utime + s.stime, ns: schedNs(s.pid), comm: s.comm });
  return { at, procs };
}

// CPU used between two samples as a percentage of one core. A process that
// started in between counts from zero; one that ended in between is lost,
// which the process counts in the result make visible.
function cpuBetween(a, b) {
  const wallNs = Number(b.at - a.at);
  let ticks = 0;
  let ns = 0;
  for (const [pid, end] of b.procs) {
    const start = a.procs.get(pid) || { ticks: 0, ns: 0 };
    ticks += end.ticks - start.ticks;
    ns += end.ns - start.ns;
  }
  const gone = [...a.procs.keys()].filter((pid) => !b.procs.has(pid)).length;
  const born = [...b.procs.keys()].filter((pid) => !a.procs.has(pid)).length;
  return {
    wallMs: wallNs / 1e6,
    percent: (ticks / CLK_TCK) * 1e9 / wallNs * 100,
    schedPercent: ns / wallNs * 100,
    ticks, processes: b.procs.size, gone, born,
  };
}

// Every thread of the tree with its CPU ticks (utime+stime of
// /proc/PID/task/TID/stat) and the name it gave itself, to see whose cost a
// figure is. A Qt WebEngine renderer keeps its zygote's command line: among
// the zygotes it is the one with threads.
function threadSample(root, opts) {
  const at = process.hrtime.bigint();
  const out = new Map();
  for (const s of descendants(root, opts)) {
    let tids;
    try { tids = fs.readdirSync(`/proc/${s.pid}/task`); } catch (e) { continue; }
    let r = role(s.pid, s.comm);
    if (r === 'zygote' && tids.length > 3) r = 'renderer (zygote child)';
    for (const tid of tids) {
      const t = stat(`${s.pid}/task/${tid}`);
      if (t) out.set(`${s.pid}/${tid}`, { role: r, comm: t.comm, ticks: t.utime + t.stime });
    }
  }
  return { at, threads: out };
}

// CPU per kind of thread between two samples, % of a core: threads of the
// same name in processes of the same role are summed ("llvmpipe-3" counts as
// "llvmpipe-N").
function threadsBetween(a, b) {
  const wallNs = Number(b.at - a.at);
  const sums = new Map();
  for (const [key, end] of b.threads) {
    const start = a.threads.get(key);
    const ticks = end.ticks - (start ? start.ticks : 0);
    if (ticks <= 0) continue;
    const name = `${end.role}\t${end.comm.replace(/\d+/g, 'N')}`;
    sums.set(name, (sums.get(name) || 0) + ticks);
  }
  return [...sums.entries()].map(([name, ticks]) => {
    const [r, thread] = name.split('\t');
    return { role: r, thread, percent: (ticks / CLK_TCK) * 1e9 / wallNs * 100 };
  }).sort((x, y) => y.percent - x.percent);
}

module.exports = { descendants, memory, cpuSample, cpuBetween, threadSample, threadsBetween, cmdline, role, CLK_TCK };
