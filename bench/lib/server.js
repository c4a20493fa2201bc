'use strict';
// The harness's loopback HTTP server: it stamps what the bench page reports
// (process.hrtime, the clock of the subreaper's stamps too), hands the page
// its commands one at a time through a held request, and serves the
// cross-origin frame and the bridge script.

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { EventEmitter } = require('node:events');

const PAGE_DIR = path.join(__dirname, '..', 'page');
const STATIC = {
  '/bridge.js': 'application/javascript',
  '/frame.html': 'text/html; charset=utf-8',
};

class RunState extends EventEmitter {
  constructor(id) {
    super();
    this.id = id;
    this.events = {};
    this.marks = {};
    this.errors = [];
    this.held = null;  // the page's /next request, waiting for a command
    this.queue = [];
    this.replies = [];
  }
}

class Harness {
  constructor() {
    this.runs = new Map();
    this.server = http.createServer((req, res) => this.handle(req, res));
    this.server.keepAliveTimeout = 60000;
  }

  async listen() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.url = `http://127.0.0.1:${this.server.address().port}`;
    return this.url;
  }

  async close() {
    for (const run of this.runs.values()) this.forget(run.id);
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(() => resolve()));
  }

  run(id) {
    if (!this.runs.has(id)) this.runs.set(id, new RunState(id));
    return this.runs.get(id);
  }

  forget(id) {
    const run = this.runs.get(id);
    if (run && run.held) { try { run.held.destroy(); } catch (e) { /* gone */ } }
    this.runs.delete(id);
  }

  handle(req, res) {
    const at = process.hrtime.bigint();
    const url = new URL(req.url, 'http://127.0.0.1');
    const q = url.searchParams;
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Cache-Control', 'no-store');
    if (STATIC[url.pathname]) {
      res.writeHead(200, { 'Content-Type': STATIC[url.pathname] });
      res.end(fs.readFileSync(path.join(PAGE_DIR, url.pathname.slice(1))));
      return;
    }
    if (url.pathname === '/echo') { res.end('ok'); return; }
    const run = this.runs.get(q.get('run'));
    if (!run) { res.writeHead(404); res.end(); return; }

    if (url.pathname === '/event') {
      const event = q.get('event');
      // The first report counts; a repeat (e.g. a beacon and its fallback) does not.
      if (!run.events[event]) run.events[event] = { at, pageWallMs: Number(q.get('t')), query: Object.fromEntries(q) };
      res.writeHead(204);
      res.end();
      run.emit('event', event);
      return;
    }
    if (url.pathname === '/mark') {
      res.end('ok');
      run.marks[q.get('what')] = { received: at, answered: process.hrtime.bigint() };
      run.emit('mark', q.get('what'));
      return;
    }
    if (url.pathname === '/next') {
      run.held = res;
      this.pump(run);
      return;
    }
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      res.writeHead(204);
      res.end();
      let data = null;
      try { data = JSON.parse(body || 'null'); } catch (e) { data = { unparsed: body }; }
      if (url.pathname === '/done') { run.replies.push({ at, ...data }); run.emit('reply'); }
      if (url.pathname === '/error') { run.errors.push({ at, ...data }); run.emit('reply'); }
    });
  }

  pump(run) {
    if (!run.held || !run.queue.length) return;
    const res = run.held;
    run.held = null;
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(run.queue.shift()));
  }

  send(id, command) {
    const run = this.run(id);
    run.queue.push(command);
    this.pump(run);
  }

  // Sends a command and waits for its answer (a /done or an /error).
  async command(id, command, timeoutMs) {
    const run = this.run(id);
    const before = run.replies.length + run.errors.length;
    this.send(id, command);
    await waitOn(run, 'reply', () => run.replies.length + run.errors.length > before, timeoutMs, `answer to ${command.do}`);
    const error = run.errors.slice(-1)[0];
    if (run.errors.length && error.where === command.do) throw new Error(`page: ${command.do}: ${error.message}`);
    return run.replies[run.replies.length - 1].result;
  }

  waitEvent(id, event, timeoutMs) {
    const run = this.run(id);
    return waitOn(run, 'event', () => run.events[event], timeoutMs, `page event ${event}`);
  }

  waitMark(id, what, timeoutMs) {
    const run = this.run(id);
    return waitOn(run, 'mark', () => run.marks[what], timeoutMs, `mark ${what}`);
  }
}

function waitOn(emitter, name, test, timeoutMs, what) {
  const now = test();
  if (now) return Promise.resolve(now);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { emitter.off(name, check); reject(new Error(`timed out waiting for ${what}`)); }, timeoutMs);
    function check() {
      const v = test();
      if (!v) return;
      clearTimeout(timer);
      emitter.off(name, check);
      resolve(v);
    }
    emitter.on(name, check);
  });
}

module.exports = { Harness, waitOn };
