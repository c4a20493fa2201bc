#!/usr/bin/env node
'use strict';
// A loopback WebSocket signaling server for calls between shells (the demo, the
// call test and the call benchmark). It only relays: members of a room learn
// who else is there, pass opaque signals to one another and hear who left.
//
//   VANTREL_SIGNALING_KEY=KEY node tools/signaling-server.js [--port N] [--host 127.0.0.1]
//
// KEY is made at random for each run by whoever starts the server, and handed
// to its pages with the address (call-config.js); a join without it is
// refused, whatever Origin it sends: a sandboxed frame of any web site sends
// "null", as the shells' file:// pages do. It comes in the environment, not on
// the command line, where every user of the machine could read it.
//
// Clients connect to ws://127.0.0.1:PORT/?room=ROOM&id=ID&key=KEY and get:
//   {"type":"peers","peers":[ids already in the room]}   on joining
//   {"type":"join","id":ID}                              when someone joins
//   {"type":"signal","from":ID,"data":ANY}               relayed to them only
//   {"type":"leave","id":ID}                             once per member gone
// and send {"type":"signal","to":ID,"data":ANY} or {"type":"leave"}.
// By convention the newcomer offers to every peer it was told about.

const crypto = require('node:crypto');
const http = require('node:http');
const net = require('node:net');
const { EventEmitter } = require('node:events');
const { WebSocketServer, WebSocket } = require('ws');

// A larger message closes its sender's socket (1009) before it is buffered.
const MAX_MESSAGE_BYTES = 256 * 1024;
// Signals are SDP and ICE candidates, a few levels deep; a deeper message is
// dropped unread, so nothing the server does with it can recurse that far.
const MAX_MESSAGE_DEPTH = 32;
// What may wait to be written to one member that does not read: beyond it the
// member is dropped, so one stuck page cannot make the server grow.
const MAX_QUEUED_BYTES = 4 * MAX_MESSAGE_BYTES;
const MAX_NAME_LENGTH = 256;
const KEY_PATTERN = /^[\x21-\x7e]{16,256}$/;
const KEY_VARIABLE = 'VANTREL_SIGNALING_KEY';
const CLOSE_REPLACED = 4000;
const CLOSE_LEFT = 1000;

// Any string a launcher may hand over as a room or user id, as long as it is
// bounded and carries no control characters that would garble the logs.
function isValidName(value) {
  return typeof value === 'string' && value.length > 0 && value.length <= MAX_NAME_LENGTH &&
    !/[\u0000-\u001f\u007f]/.test(value);
}

function loopbackHost(host) {
  if (host === undefined || host === null || host === '') return '127.0.0.1';
  if (host === 'localhost') return '127.0.0.1';
  if (net.isIPv4(host) && host.split('.')[0] === '127') return host;
  if (host === '::1') return host;
  throw new Error(`refusing to listen on ${JSON.stringify(String(host))}: only loopback addresses are allowed`);
}

function validPort(port) {
  if (port === undefined || port === null) return 0;
  const n = typeof port === 'string' && /^\d+$/.test(port) ? Number(port) : port;
  if (!Number.isInteger(n) || n < 0 || n > 65535) {
    throw new Error(`invalid port ${JSON.stringify(String(port))}: expected 0-65535`);
  }
  return n;
}

// Pages on this machine (file:// pages send "null" or "file://", served ones
// 127.0.0.1 or localhost) and non-browser clients, which send no Origin. Any
// other origin is a web site in some browser reaching into the machine's
// loopback, and it must not be able to join a call and take its media.
function isLocalOrigin(origin) {
  if (origin === undefined || origin === 'null' || origin === 'file://') return true;
  try {
    const u = new URL(origin);
    return (u.protocol === 'http:' || u.protocol === 'https:') &&
      (u.hostname === '127.0.0.1' || u.hostname === 'localhost' || u.hostname === '[::1]');
  } catch {
    return false;
  }
}

function validKey(key) {
  if (typeof key !== 'string' || !KEY_PATTERN.test(key)) {
    throw new Error('the key must be 16 to 256 printable ASCII characters without blanks');
  }
  return key;
}

function sameKey(given, key) {
  const a = Buffer.from(String(given));
  const b = Buffer.from(key);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

// The deepest nesting of arrays and objects in `text`, counted only up to
// `limit` + 1: a linear scan that skips strings, safe on any input.
function nestingDepth(text, limit) {
  let depth = 0;
  let deepest = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x22) { // a string: up to its closing quote, escapes skipped
      for (i++; i < text.length && text.charCodeAt(i) !== 0x22; i++) if (text.charCodeAt(i) === 0x5c) i++;
    } else if (c === 0x7b || c === 0x5b) {
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if (c === 0x7d || c === 0x5d) {
      depth--;
    }
  }
  return deepest;
}

// The source text of the top-level member `name` of `text`, a JSON object the
// parser has already accepted (the last one of that name, as the parser takes).
// Relayed as it came, it is never serialised again.
function memberText(text, name) {
  const space = (i) => { while (i < text.length && ' \t\n\r'.includes(text[i])) i++; return i; };
  const stringEnd = (i) => {
    for (i++; i < text.length; i++) {
      if (text[i] === '\\') i++;
      else if (text[i] === '"') return i + 1;
    }
    return i;
  };
  const valueEnd = (i) => {
    if (text[i] === '"') return stringEnd(i);
    if (text[i] !== '{' && text[i] !== '[') {
      while (i < text.length && !',}] \t\n\r'.includes(text[i])) i++;
      return i;
    }
    for (let depth = 0; i < text.length; i++) {
      if (text[i] === '"') i = stringEnd(i) - 1;
      else if (text[i] === '{' || text[i] === '[') depth++;
      else if ((text[i] === '}' || text[i] === ']') && --depth === 0) return i + 1;
    }
    return i;
  };
  let found;
  let i = space(0) + 1;
  for (;;) {
    i = space(i);
    if (text[i] !== '"') return found;
    const keyEnd = stringEnd(i);
    const key = JSON.parse(text.slice(i, keyEnd));
    const start = space(space(keyEnd) + 1);
    const end = valueEnd(start);
    if (key === name) found = text.slice(start, end);
    i = space(end);
    if (text[i] !== ',') return found;
    i++;
  }
}

function parseJoin(requestUrl) {
  let u;
  try {
    u = new URL(requestUrl, 'ws://127.0.0.1');
  } catch {
    return null;
  }
  if (u.pathname !== '/') return null;
  const room = u.searchParams.get('room');
  const id = u.searchParams.get('id');
  if (!isValidName(room) || !isValidName(id)) return null;
  return { room, id, key: u.searchParams.get('key') };
}

// Resolves to { url, port, key, close(), events }. Without a `key` one is made
// at random. `events` emits 'join' {room, id} and 'leave' {room, id, via},
// where via is 'message' (the client said so), 'close' (its socket went),
// 'replaced' (a new connection took its id) or 'overflow' (it read too little
// of what it was sent).
async function startSignalingServer({ port, host, key } = {}) {
  const bindHost = loopbackHost(host);
  const bindPort = validPort(port);
  const runKey = key === undefined ? crypto.randomBytes(24).toString('base64url') : validKey(key);
  const events = new EventEmitter();
  const rooms = new Map(); // room -> Map(id -> ws)

  const server = http.createServer((req, res) => {
    res.writeHead(426, { 'Content-Type': 'text/plain', Connection: 'close' });
    res.end('WebSocket only\n');
  });
  const wss = new WebSocketServer({
    server,
    maxPayload: MAX_MESSAGE_BYTES,
    clientTracking: true,
    verifyClient: (info, done) => {
      if (!isLocalOrigin(info.origin)) return done(false, 403, 'Forbidden origin');
      const join = parseJoin(info.req.url);
      if (!join) return done(false, 400, 'Expected /?room=ROOM&id=ID&key=KEY');
      // Also what keeps anyone without it from taking over a member's id.
      if (!sameKey(join.key, runKey)) return done(false, 403, 'Wrong key');
      return done(true);
    },
  });

  // `text` is sent as it is; a member that lets too much pile up goes.
  function send(ws, text) {
    if (ws.readyState !== WebSocket.OPEN) return;
    if (ws.bufferedAmount + Buffer.byteLength(text) > MAX_QUEUED_BYTES) {
      removeMember(ws, 'overflow');
      ws.terminate();
      return;
    }
    ws.send(text);
  }

  function removeMember(ws, via) {
    const member = ws.vantrelMember;
    if (!member || member.gone) return;
    member.gone = true;
    const members = rooms.get(member.room);
    if (!members || members.get(member.id) !== ws) return;
    members.delete(member.id);
    if (members.size === 0) rooms.delete(member.room);
    if (via !== 'replaced') {
      const leave = JSON.stringify({ type: 'leave', id: member.id });
      for (const other of members.values()) send(other, leave);
    }
    events.emit('leave', { room: member.room, id: member.id, via });
  }

  wss.on('connection', (ws, req) => {
    const { room, id } = parseJoin(req.url);
    let members = rooms.get(room);
    if (!members) {
      members = new Map();
      rooms.set(room, members);
    }
    const previous = members.get(id);
    if (previous) {
      // The same participant again (a reload, a reconnect), holding the run's
      // key as every member does: the old socket is stale. Its peers only hear
      // the join and start over with the newcomer.
      removeMember(previous, 'replaced');
      previous.close(CLOSE_REPLACED, 'Replaced by a new connection');
      members = rooms.get(room) || new Map();
      rooms.set(room, members);
    }
    const peers = [...members.keys()];
    ws.vantrelMember = { room, id, gone: false };
    members.set(id, ws);
    send(ws, JSON.stringify({ type: 'peers', peers }));
    const join = JSON.stringify({ type: 'join', id });
    for (const other of members.values()) if (other !== ws) send(other, join);
    events.emit('join', { room, id });

    ws.on('message', (raw, isBinary) => {
      if (isBinary || ws.vantrelMember.gone) return;
      const text = raw.toString('utf8');
      if (nestingDepth(text, MAX_MESSAGE_DEPTH) > MAX_MESSAGE_DEPTH) return;
      let msg;
      try {
        msg = JSON.parse(text);
      } catch {
        return;
      }
      if (!msg || typeof msg !== 'object' || Array.isArray(msg)) return;
      if (msg.type === 'signal') {
        if (typeof msg.to !== 'string' || msg.to === id) return;
        const target = rooms.get(room) && rooms.get(room).get(msg.to);
        if (!target) return;
        const data = memberText(text, 'data') ?? 'null';
        send(target, `{"type":"signal","from":${JSON.stringify(id)},"data":${data}}`);
      } else if (msg.type === 'leave') {
        removeMember(ws, 'message');
        ws.close(CLOSE_LEFT, 'Left');
      }
    });
    ws.on('close', () => removeMember(ws, 'close'));
    ws.on('error', () => {}); // a broken client just goes; 'close' follows
  });

  await new Promise((resolve, reject) => {
    const onError = (err) => reject(err);
    server.once('error', onError);
    server.listen(bindPort, bindHost, () => {
      server.off('error', onError);
      resolve();
    });
  });

  const actualPort = server.address().port;
  const urlHost = net.isIPv6(bindHost) ? `[${bindHost}]` : bindHost;
  let closing = null;
  return {
    url: `ws://${urlHost}:${actualPort}`,
    port: actualPort,
    key: runKey,
    events,
    close() {
      if (!closing) {
        closing = new Promise((resolve) => {
          for (const ws of wss.clients) ws.terminate();
          wss.close(() => server.close(() => resolve()));
          server.closeAllConnections?.();
        });
      }
      return closing;
    },
  };
}

function parseArgs(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const eq = arg.indexOf('=');
    const name = eq >= 0 ? arg.slice(0, eq) : arg;
    if (name !== '--port' && name !== '--host') {
      throw new Error(`unknown argument ${JSON.stringify(arg)}`);
    }
    let value;
    if (eq >= 0) value = arg.slice(eq + 1);
    else if (i + 1 < argv.length) value = argv[++i];
    else throw new Error(`${name} needs a value`);
    options[name.slice(2)] = value;
  }
  return options;
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
    validPort(options.port);
    loopbackHost(options.host);
    try {
      options.key = validKey(process.env[KEY_VARIABLE]);
    } catch (err) {
      throw new Error(`${KEY_VARIABLE}: ${err.message}`);
    }
  } catch (err) {
    process.stderr.write(`signaling-server: ${err.message}\n` +
      `usage: ${KEY_VARIABLE}=KEY node tools/signaling-server.js [--port N] [--host 127.0.0.1]\n`);
    process.exit(2);
  }
  let server;
  try {
    server = await startSignalingServer(options);
  } catch (err) {
    process.stderr.write(`signaling-server: ${err.message}\n`);
    process.exit(1);
  }
  process.stdout.write(`listening on ${server.url}\n`);
  server.events.on('join', ({ room, id }) => process.stdout.write(`join ${JSON.stringify(room)} ${JSON.stringify(id)}\n`));
  server.events.on('leave', ({ room, id, via }) => process.stdout.write(`leave ${JSON.stringify(room)} ${JSON.stringify(id)} via ${via}\n`));
  const stop = () => server.close().then(() => process.exit(0));
  process.once('SIGTERM', stop);
  process.once('SIGINT', stop);
}

if (require.main === module) main();

module.exports = { startSignalingServer, MAX_MESSAGE_BYTES, MAX_MESSAGE_DEPTH, MAX_QUEUED_BYTES, MAX_NAME_LENGTH };
