#!/usr/bin/env node
'use strict';
// A loopback WebSocket signaling server for calls between shells (the demo, the
// call test and the call benchmark). It only relays: members of a room learn
// who else is there, pass opaque signals to one another and hear who left.
//
//   node tools/signaling-server.js [--port N] [--host 127.0.0.1]
//
// Clients connect to ws://127.0.0.1:PORT/?room=ROOM&id=ID and get:
//   {"type":"peers","peers":[ids already in the room]}   on joining
//   {"type":"join","id":ID}                              when someone joins
//   {"type":"signal","from":ID,"data":ANY}               relayed to them only
//   {"type":"leave","id":ID}                             once per member gone
// and send {"type":"signal","to":ID,"data":ANY} or {"type":"leave"}.
// By convention the newcomer offers to every peer it was told about.

const http = require('node:http');
const net = require('node:net');
const { EventEmitter } = require('node:events');
const { WebSocketServer, WebSocket } = require('ws');

const MAX_MESSAGE_BYTES = 256 * 1024;
// Above this the socket itself is closed, so a client cannot make the server
// buffer without bound; between the two the message alone is dropped.
const MAX_FRAME_BYTES = 4 * MAX_MESSAGE_BYTES;
const MAX_NAME_LENGTH = 256;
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
  return { room, id };
}

function send(ws, message) {
  if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(message));
}

// Resolves to { url, port, close(), events }. `events` emits 'join' {room, id}
// and 'leave' {room, id, via}, where via is 'message' (the client said so),
// 'close' (its socket went) or 'replaced' (a new connection took its id).
async function startSignalingServer({ port, host } = {}) {
  const bindHost = loopbackHost(host);
  const bindPort = validPort(port);
  const events = new EventEmitter();
  const rooms = new Map(); // room -> Map(id -> ws)

  const server = http.createServer((req, res) => {
    res.writeHead(426, { 'Content-Type': 'text/plain', Connection: 'close' });
    res.end('WebSocket only\n');
  });
  const wss = new WebSocketServer({
    server,
    maxPayload: MAX_FRAME_BYTES,
    clientTracking: true,
    verifyClient: (info, done) => {
      if (!isLocalOrigin(info.origin)) return done(false, 403, 'Forbidden origin');
      if (!parseJoin(info.req.url)) return done(false, 400, 'Expected /?room=ROOM&id=ID');
      return done(true);
    },
  });

  function removeMember(ws, via) {
    const member = ws.vantrelMember;
    if (!member || member.gone) return;
    member.gone = true;
    const members = rooms.get(member.room);
    if (!members || members.get(member.id) !== ws) return;
    members.delete(member.id);
    if (members.size === 0) rooms.delete(member.room);
    if (via !== 'replaced') {
      for (const other of members.values()) send(other, { type: 'leave', id: member.id });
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
      // The same participant again (a reload, a reconnect): the old socket is
      // stale. Its peers only hear the join and start over with the newcomer.
      removeMember(previous, 'replaced');
      previous.close(CLOSE_REPLACED, 'Replaced by a new connection');
      members = rooms.get(room) || new Map();
      rooms.set(room, members);
    }
    const peers = [...members.keys()];
    ws.vantrelMember = { room, id, gone: false };
    members.set(id, ws);
    send(ws, { type: 'peers', peers });
    for (const other of members.values()) if (other !== ws) send(other, { type: 'join', id });
    events.emit('join', { room, id });

    ws.on('message', (raw, isBinary) => {
      if (isBinary || ws.vantrelMember.gone) return;
      const size = Array.isArray(raw) ? raw.reduce((n, b) => n + b.length, 0) : raw.byteLength;
      if (size > MAX_MESSAGE_BYTES) return;
      let msg;
      try {
        msg = JSON.parse(raw.toString('utf8'));
      } catch {
        return;
      }
      if (!msg || typeof msg !== 'object') return;
      if (msg.type === 'signal') {
        if (typeof msg.to !== 'string' || msg.to === id) return;
        const target = rooms.get(room) && rooms.get(room).get(msg.to);
        if (target) send(target, { type: 'signal', from: id, data: msg.data === undefined ? null : msg.data });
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
  } catch (err) {
    process.stderr.write(`signaling-server: ${err.message}\n` +
      'usage: node tools/signaling-server.js [--port N] [--host 127.0.0.1]\n');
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

module.exports = { startSignalingServer, MAX_MESSAGE_BYTES, MAX_NAME_LENGTH };
