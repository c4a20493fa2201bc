'use strict';
// The call workload: N participants of one contender in one full-mesh call
// through the loopback signaling server, each in its own window, side by side
// (a covered window may stop presenting frames), each under its own
// subreaper. Measured per participant: CPU of its process tree and its PSS
// over a window once every stream plays, what its page received (getStats),
// and per thread where the CPU went.

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const proc = require('./proc');
const { command, Tracked } = require('./contenders');

// Four 1050x739 windows that never overlap, on a screen of this size.
const SCREEN = '2120x1520x24';
const POSITIONS = [{ x: 0, y: 0 }, { x: 1060, y: 0 }, { x: 0, y: 770 }, { x: 1060, y: 770 }];
// The shells' debugging ports (one each: two shells cannot share one).
const PORTS = (process.env.VANTREL_BENCH_CALL_PORTS || '8093,8094,8095,8096').split(',').map(Number);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ms = (ns) => Number(ns) / 1e6;

// Contenders: "shell", "chromium", "bare", "shell-gl" (the shell with
// QT_QUICK_BACKEND=rhi: OpenGL through llvmpipe, as before the shell chose),
// or any of them followed by ":" and extra engine switches separated by
// blanks, e.g. "shell:--disable-gpu-compositing".
function parseContender(text) {
  const [head, ...rest] = text.split(':');
  const extra = rest.join(':').split(' ').filter(Boolean);
  const contender = { name: text, kind: head, extra, env: {} };
  if (head === 'shell-gl') { contender.kind = 'shell'; contender.env = { QT_QUICK_BACKEND: 'rhi' }; }
  // A bare Qt WebEngine program is measured on the same path the shell takes here.
  if (head === 'bare') contender.env = { QT_QUICK_BACKEND: 'software' };
  if (head === 'bare-gl') contender.kind = 'bare';
  if (!['shell', 'chromium', 'bare'].includes(contender.kind)) throw new Error('no contender ' + text);
  return contender;
}

function writeCallPage(staged, harnessUrl, signalUrl, signalKey) {
  const template = fs.readFileSync(path.join(__dirname, '..', 'page', 'call.html'), 'utf8');
  fs.writeFileSync(staged.page, template.replace('@HARNESS@', harnessUrl).replace('@SIGNAL@', signalUrl)
    .replace('@KEY@', signalKey));
}

function x(env, cmd, args) {
  return execFileSync(cmd, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
}

// `pid` and its children: the launcher names the shell's guardian, whose
// child is the shell that owns the window.
function withChildren(env, pid) {
  let kids = [];
  try { kids = x(env, 'ps', ['-o', 'pid=', '--ppid', String(pid)]).split('\n').map((p) => p.trim()).filter(Boolean); } catch (e) { /* none */ }
  return [String(pid), ...kids];
}

// The participant's biggest visible window, moved to its place.
async function place(env, pid, position, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const ids = [];
    for (const owner of withChildren(env, pid)) {
      try { ids.push(...x(env, 'xdotool', ['search', '--onlyvisible', '--pid', owner]).split('\n').filter(Boolean)); } catch (e) { /* none yet */ }
    }
    const wins = ids.map((id) => {
      try {
        const info = x(env, 'xwininfo', ['-id', id]);
        const n = (re) => Number(re.exec(info)[1]);
        return { id, w: n(/Width:\s+(\d+)/), h: n(/Height:\s+(\d+)/) };
      } catch (e) { return null; }
    }).filter((w) => w && w.w > 100).sort((a, b) => b.w * b.h - a.w * a.h);
    if (wins.length) {
      x(env, 'xdotool', ['windowmove', wins[0].id, String(position.x), String(position.y)]);
      await sleep(100);
      const info = x(env, 'xwininfo', ['-id', wins[0].id]);
      const n = (re) => Number(re.exec(info)[1]);
      return { x: n(/Absolute upper-left X:\s+(-?\d+)/), y: n(/Absolute upper-left Y:\s+(-?\d+)/), w: wins[0].w, h: wins[0].h };
    }
    await sleep(100);
  }
  throw new Error(`no window for pid ${pid}`);
}

// The launcher reports the pid it started: the shell's guardian, whose first
// child is the shell with the window (the launched process itself where it
// has no child).
function windowPid(launched) {
  try {
    const first = fs.readFileSync(`/proc/${launched}/task/${launched}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)[0];
    return first ? Number(first) : launched;
  } catch (e) { return launched; }
}

function overlapping(rects) {
  for (let i = 0; i < rects.length; ++i) {
    for (let j = i + 1; j < rects.length; ++j) {
      const a = rects[i];
      const b = rects[j];
      if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) return true;
    }
  }
  return false;
}

const median = (v) => {
  const s = v.filter((x) => typeof x === 'number' && Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return null;
  const m = (s.length - 1) / 2;
  return (s[Math.floor(m)] + s[Math.ceil(m)]) / 2;
};
const mean = (v) => {
  const s = v.filter((x) => typeof x === 'number' && Number.isFinite(x));
  return s.length ? s.reduce((a, b) => a + b, 0) / s.length : null;
};

// What one participant received over the window, per remote stream.
function streamFigures(samples, final) {
  const first = samples[0];
  const last = samples[samples.length - 1];
  return last.streams.map((end) => {
    const start = first.streams.find((s) => s.peer === end.peer) || {};
    const seconds = (last.at - first.at) / 1000;
    const series = samples.map((s) => s.streams.find((t) => t.peer === end.peer)).filter(Boolean);
    const done = final.streams.find((s) => s.peer === end.peer) || end;
    return {
      peer: end.peer,
      fps: (end.framesDecoded - (start.framesDecoded || 0)) / seconds,
      receivedFps: (end.framesReceived - (start.framesReceived || 0)) / seconds,
      jitterMs: mean(series.map((s) => s.jitter * 1000)),
      audioJitterMs: mean(series.map((s) => s.audioJitter * 1000)),
      firstFrameMs: end.firstFrame === null ? null : end.firstFrame - end.created,
      fullSizeMs: done.fullSize === null ? null : done.fullSize - done.created,
      size: `${done.width}x${done.height}`,
      sentLimitation: done.qualityLimitationReason,
      codec: done.codec, decoder: done.decoder, encoder: done.encoder, pair: done.pair,
    };
  });
}

// One call of `parties` participants of one contender.
async function runCall(ctx, contender, parties, index, cfg) {
  const { harness, env, rawDir, signalUrl, signalKey } = ctx;
  const engine = contender.engine || Object.keys(ctx.staged)[0];
  const staged = ctx.staged[engine];
  const room = `call${parties}x${index}${contender.kind}${process.pid}${(runCall.n = (runCall.n || 0) + 1)}`;
  const result = { phase: 'call', kind: contender.name, baseKind: contender.kind, engine, parties, index, warmup: false, id: room, participants: [] };
  writeCallPage(staged, harness.url, signalUrl, signalKey);
  const people = [];
  try {
    for (let i = 0; i < parties; ++i) {
      const user = `vtcall${process.pid}x${(runCall.u = (runCall.u || 0) + 1)}`;
      const runId = `${room}-${user}`;
      harness.run(runId);
      const plan = command(contender.kind, { staged, call: { room, user, port: PORTS[i], extra: contender.extra, position: POSITIONS[i], env: contender.env } });
      const t = new Tracked(contender.kind, plan, env, path.join(rawDir, `${runId}.log`));
      const person = { user, runId, t, plan };
      people.push(person);
      await harness.waitEvent(runId, 'joined', 60000);
      person.joinedNs = process.hrtime.bigint();
      const pid = contender.kind === 'shell' ? windowPid(Number(/shell pid (\d+)/.exec(t.find('out', /shell pid \d+/).rest)[1])) : t.directPid;
      person.window = await place(env, pid, POSITIONS[i]);
    }
    result.overlap = overlapping(people.map((p) => p.window));
    result.windows = people.map((p) => p.window);
    const allJoined = process.hrtime.bigint();
    const stats = (p) => harness.command(p.runId, { do: 'stats' }, 20000);

    // Every stream has shown a frame (for a participant alone: its self-view plays).
    const until = Date.now() + cfg.firstFrameTimeoutMs;
    for (;;) {
      const snaps = await Promise.all(people.map(stats));
      if (snaps.every((s) => s.streams.length === parties - 1 && s.streams.every((t) => t.firstFrame !== null))) break;
      if (Date.now() > until) throw new Error('not every stream showed a frame in time: ' + JSON.stringify(snaps.map((s) => s.streams.map((t) => [t.peer, t.state, t.firstFrame]))));
      await sleep(250);
    }
    result.allFramesMs = ms(process.hrtime.bigint() - allJoined);
    await sleep(cfg.callSettleMs);

    const excl = (p) => p.t.exclude();
    const cpuA = people.map((p) => proc.cpuSample(p.t.child.pid, { exclude: excl(p) }));
    const thrA = people.map((p) => proc.threadSample(p.t.child.pid, { exclude: excl(p) }));
    const samples = people.map(() => []);
    const windowEnd = Date.now() + cfg.callWindowMs;
    for (;;) {
      const snaps = await Promise.all(people.map(stats));
      snaps.forEach((s, i) => samples[i].push(s));
      if (Date.now() >= windowEnd) break;
      await sleep(Math.min(1000, Math.max(0, windowEnd - Date.now())));
    }
    const cpuB = people.map((p) => proc.cpuSample(p.t.child.pid, { exclude: excl(p) }));
    const thrB = people.map((p) => proc.threadSample(p.t.child.pid, { exclude: excl(p) }));
    const memory = people.map((p) => proc.memory(p.t.child.pid, { exclude: excl(p) }));

    // Streams start small and grow as the bandwidth estimate does.
    const fullUntil = Number(allJoined / 1000000n) + cfg.fullSizeCapMs;
    let finals;
    for (;;) {
      finals = await Promise.all(people.map(stats));
      if (finals.every((s) => s.streams.every((t) => t.fullSize !== null))) break;
      if (Number(process.hrtime.bigint() / 1000000n) > fullUntil) break;
      await sleep(500);
    }

    people.forEach((p, i) => {
      const cpu = proc.cpuBetween(cpuA[i], cpuB[i]);
      const streams = parties > 1 ? streamFigures(samples[i], finals[i]) : [];
      result.participants.push({
        user: p.user,
        cpuPercent: cpu.percent, schedPercent: cpu.schedPercent, processes: cpu.processes, gone: cpu.gone,
        pssMB: memory[i].pssKB / 1024, uniqueMB: memory[i].uniqueKB === null ? null : memory[i].uniqueKB / 1024,
        procs: memory[i].procs.map((m) => ({ role: m.role, pssMB: +(m.pss / 1024).toFixed(1) })),
        threads: proc.threadsBetween(thrA[i], thrB[i]).slice(0, 40).map((t) => ({ ...t, percent: +t.percent.toFixed(2) })),
        streams,
        fps: mean(streams.map((s) => s.fps)),
        minFps: streams.length ? Math.min(...streams.map((s) => s.fps)) : null,
        jitterMs: mean(streams.map((s) => s.jitterMs)),
        firstFrameMs: mean(streams.map((s) => s.firstFrameMs)),
        // Until every stream this participant receives is 640x480; null: not within the cap.
        fullSizeMs: streams.length && streams.every((s) => s.fullSizeMs !== null) ? Math.max(...streams.map((s) => s.fullSizeMs)) : null,
        fullSizeReached: streams.filter((s) => s.fullSizeMs !== null).length,
      });
    });
    // Per participant: the median participant of this call.
    const pick = (k) => median(result.participants.map((p) => p[k]));
    Object.assign(result, {
      cpuPercent: pick('cpuPercent'), pssMB: pick('pssMB'), uniqueMB: pick('uniqueMB'), fps: pick('fps'),
      minFps: parties > 1 ? Math.min(...result.participants.map((p) => p.minFps)) : null,
      jitterMs: pick('jitterMs'), firstFrameMs: pick('firstFrameMs'),
      fullSizeMs: result.participants.every((p) => p.fullSizeMs !== null) ? pick('fullSizeMs') : null,
      fullSizeStreams: `${result.participants.reduce((a, p) => a + p.fullSizeReached, 0)}/${parties * (parties - 1)}`,
    });
  } catch (e) {
    result.error = e.message;
  } finally {
    await Promise.all(people.map(async (p) => {
      await p.t.kill();
      if (p.plan.cleanup) p.plan.cleanup();
      harness.forget(p.runId);
      if (!result.error) fs.rmSync(path.join(rawDir, `${p.runId}.log`), { force: true });
    }));
  }
  return result;
}

function line(r) {
  if (r.error) return `${r.id} (${r.kind} on ${r.engine}, ${r.parties}-party): FAILED ${r.error}`;
  const f = (v, d = 0) => (v === null || v === undefined ? '—' : v.toFixed(d));
  return `${r.kind} on ${r.engine} ${r.parties}-party #${r.index}: CPU ${f(r.cpuPercent)}% PSS ${f(r.pssMB)} MB (alone ${f(r.uniqueMB)})` +
    (r.parties > 1 ? ` fps ${f(r.fps, 1)} (min ${f(r.minFps, 1)}) jitter ${f(r.jitterMs, 1)} ms first frame ${f(r.firstFrameMs)} ms full size ${f(r.fullSizeMs)} ms (${r.fullSizeStreams})` : '') +
    (r.overlap ? ' WINDOWS OVERLAP' : '');
}

module.exports = { SCREEN, parseContender, runCall, line };
