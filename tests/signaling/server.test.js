'use strict';
// The loopback signaling server as its clients see it: who is told what, in
// which room, and what it refuses.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const WebSocket = require('ws');
const { startSignalingServer, MAX_MESSAGE_BYTES, MAX_MESSAGE_DEPTH, MAX_QUEUED_BYTES, MAX_NAME_LENGTH } = require('../../tools/signaling-server');

const SCRIPT = path.join(__dirname, '..', '..', 'tools', 'signaling-server.js');
const servers = [];
after(async () => { await Promise.all(servers.map((s) => s.close())); });

async function server() {
  const s = await startSignalingServer({ port: 0 });
  servers.push(s);
  return s;
}

// A client that keeps every message it gets, in order; it joins with the
// server's key unless given another (null: none).
function client(s, room, id, headers = {}, key = s.key) {
  const keyPart = key === null ? '' : `&key=${encodeURIComponent(key)}`;
  const ws = new WebSocket(`${s.url}/?room=${encodeURIComponent(room)}&id=${encodeURIComponent(id)}${keyPart}`, { headers });
  ws.got = [];
  ws.closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
  ws.on('message', (m) => ws.got.push(JSON.parse(m.toString())));
  ws.opened = new Promise((resolve, reject) => {
    ws.on('open', resolve);
    ws.on('unexpected-response', (req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
    ws.on('error', reject);
  });
  ws.next = async (type, timeoutMs = 2000) => {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const at = ws.got.findIndex((m) => m.type === type);
      if (at >= 0) return ws.got.splice(at, 1)[0];
      if (Date.now() > until) throw new Error(`${id} got no ${type}: ${JSON.stringify(ws.got)}`);
      await new Promise((r) => setTimeout(r, 5));
    }
  };
  return ws;
}

async function joined(s, room, id, headers = {}) {
  const ws = client(s, room, id, headers);
  await ws.opened;
  ws.peers = (await ws.next('peers')).peers;
  return ws;
}

const settle = () => new Promise((r) => setTimeout(r, 100));

test('a newcomer learns who is there, the others learn of it, and signals reach one member only', async () => {
  const s = await server();
  const a = await joined(s, 'r', 'a');
  const b = await joined(s, 'r', 'b');
  assert.deepEqual(a.peers, []);
  assert.deepEqual(b.peers, ['a']);
  assert.deepEqual(await a.next('join'), { type: 'join', id: 'b' });
  const c = await joined(s, 'r', 'c');
  assert.deepEqual(c.peers, ['a', 'b']);

  c.send(JSON.stringify({ type: 'signal', to: 'a', data: { sdp: 'offer', n: [1, 2] } }));
  assert.deepEqual(await a.next('signal'), { type: 'signal', from: 'c', data: { sdp: 'offer', n: [1, 2] } });
  await settle();
  assert.deepEqual(b.got.filter((m) => m.type === 'signal'), [], 'b sees nothing meant for a');
  assert.deepEqual(c.got, [], 'the sender gets no echo');
});

test('rooms are isolated: same ids in two rooms never meet', async () => {
  const s = await server();
  const a1 = await joined(s, 'one', 'a');
  const a2 = await joined(s, 'two', 'a');
  const b2 = await joined(s, 'two', 'b');
  assert.deepEqual(a2.peers, []);
  assert.deepEqual(b2.peers, ['a']);
  b2.send(JSON.stringify({ type: 'signal', to: 'a', data: 'x' }));
  assert.equal((await a2.next('signal')).data, 'x');
  await settle();
  assert.deepEqual(a1.got, []);
});

test('a member that leaves, by message or by closing, is announced once, with the way it went', async () => {
  const s = await server();
  const ways = [];
  s.events.on('leave', (e) => ways.push(`${e.id}:${e.via}`));
  const a = await joined(s, 'r', 'a');
  const b = await joined(s, 'r', 'b');
  const c = await joined(s, 'r', 'c');

  b.send(JSON.stringify({ type: 'leave' }));
  b.send(JSON.stringify({ type: 'leave' }));
  assert.equal(await b.closed, 1000, 'the server ends the socket of a member that left');
  c.close();
  await c.closed;
  await settle();
  assert.deepEqual(a.got.filter((m) => m.type === 'leave'), [{ type: 'leave', id: 'b' }, { type: 'leave', id: 'c' }]);
  assert.deepEqual(ways, ['b:message', 'c:close']);

  const d = await joined(s, 'r', 'd');
  assert.deepEqual(d.peers, ['a'], 'members that left are gone from the room');
});

test('a second connection with the same id replaces the first without a leave', async () => {
  const s = await server();
  const a = await joined(s, 'r', 'a');
  const b1 = await joined(s, 'r', 'b');
  await a.next('join');
  const b2 = await joined(s, 'r', 'b');
  assert.equal(await b1.closed, 4000);
  assert.deepEqual(b2.peers, ['a']);
  assert.deepEqual(await a.next('join'), { type: 'join', id: 'b' });
  await settle();
  assert.deepEqual(a.got, [], 'no leave for a replaced connection');
  a.send(JSON.stringify({ type: 'signal', to: 'b', data: 1 }));
  assert.equal((await b2.next('signal')).data, 1, 'signals go to the new connection');
  b2.close();
  assert.deepEqual(await a.next('leave'), { type: 'leave', id: 'b' });
});

test('malformed, unknown, too deep and misaddressed messages are dropped and the sender stays', async () => {
  const s = await server();
  const a = await joined(s, 'r', 'a');
  const b = await joined(s, 'r', 'b');
  await a.next('join');
  const dropped = [
    'not json', '', 'null', '42', '"signal"', '[]',
    JSON.stringify({ type: 'signal', data: 'no target' }),
    JSON.stringify({ type: 'signal', to: 'nobody', data: 'x' }),
    JSON.stringify({ type: 'signal', to: 'b', data: 'to itself' }),
    JSON.stringify({ type: 'signal', to: ['a'], data: 'x' }),
    JSON.stringify({ type: 'join', id: 'z' }),
    // 10 KB nested 5,000 deep, and one level past the bound.
    `{"type":"signal","to":"a","data":${'['.repeat(5000)}${']'.repeat(5000)}}`,
    `{"type":"signal","to":"a","data":${'{"a":'.repeat(MAX_MESSAGE_DEPTH)}1${'}'.repeat(MAX_MESSAGE_DEPTH)}}`,
  ];
  for (const m of dropped) b.send(m);
  b.send(Buffer.from(JSON.stringify({ type: 'signal', to: 'a', data: 'binary' })), { binary: true });
  b.send(JSON.stringify({ type: 'signal', to: 'a', data: 'y'.repeat(MAX_MESSAGE_BYTES - 100) }));
  // At the bound, with brackets and quotes in strings that must not count.
  const deepest = JSON.parse(`${'{"a":'.repeat(MAX_MESSAGE_DEPTH - 2)}["]}\\"[{",  1.5e3 ,null]${'}'.repeat(MAX_MESSAGE_DEPTH - 2)}`);
  b.send(`{"data":"overridden", "type":"signal","to":"a", "data": ${JSON.stringify(deepest)} }`);
  b.send(JSON.stringify({ type: 'signal', to: 'a', data: 'last' }));
  b.send(JSON.stringify({ type: 'signal', to: 'a' }));
  assert.equal((await a.next('signal')).data.length, MAX_MESSAGE_BYTES - 100, 'a message just under the limit passes');
  assert.deepEqual((await a.next('signal')).data, deepest, 'as deep as allowed, passed as it came');
  assert.equal((await a.next('signal')).data, 'last');
  assert.deepEqual(await a.next('signal'), { type: 'signal', from: 'b', data: null });
  await settle();
  assert.deepEqual(a.got, []);
  assert.equal(b.readyState, WebSocket.OPEN);
});

test('a message over the size bound closes its sender alone; the others go on', async () => {
  const s = await server();
  const a = await joined(s, 'r', 'a');
  const b = await joined(s, 'r', 'b');
  await a.next('join');
  b.send(JSON.stringify({ type: 'signal', to: 'a', data: 'x'.repeat(MAX_MESSAGE_BYTES) }));
  assert.equal(await b.closed, 1009);
  assert.deepEqual(await a.next('leave'), { type: 'leave', id: 'b' });
  const c = await joined(s, 'r', 'c');
  await a.next('join');
  c.send(JSON.stringify({ type: 'signal', to: 'a', data: 'still here' }));
  assert.equal((await a.next('signal')).data, 'still here');
  assert.deepEqual(a.got, []);
});

test('a member that stops reading is dropped once its queue is full; the sender and the room go on', async () => {
  const s = await server();
  const ways = [];
  s.events.on('leave', (e) => ways.push(`${e.id}:${e.via}`));
  const a = await joined(s, 'r', 'a');
  const stuck = await joined(s, 'r', 'stuck');
  await a.next('join');
  stuck._socket.pause();
  const chunk = JSON.stringify({ type: 'signal', to: 'stuck', data: 'z'.repeat(MAX_MESSAGE_BYTES - 100) });
  // Far more than the kernel's socket buffers and the queue together hold.
  for (let sent = 0; sent < 200 && !ways.length; sent++) {
    a.send(chunk);
    await new Promise((r) => setTimeout(r, 2));
  }
  for (const until = Date.now() + 5000; !ways.length && Date.now() < until;) await new Promise((r) => setTimeout(r, 10));
  assert.deepEqual(ways, ['stuck:overflow']);
  assert.deepEqual(await a.next('leave'), { type: 'leave', id: 'stuck' });
  assert.ok(MAX_QUEUED_BYTES < 200 * MAX_MESSAGE_BYTES);
  const b = await joined(s, 'r', 'b');
  assert.deepEqual(b.peers, ['a']);
  await a.next('join');
  b.send(JSON.stringify({ type: 'signal', to: 'a', data: 'after' }));
  assert.equal((await a.next('signal')).data, 'after');
  stuck.terminate();
});

test('a join needs the run\'s key: without it nobody, whatever the origin, enters or takes over an id', async () => {
  const s = await server();
  const a = await joined(s, 'r', 'a', { Origin: 'null' });
  const other = await startSignalingServer({ port: 0 });
  servers.push(other);
  for (const [what, key] of [['no key', null], ['an empty key', ''], ['another run\'s key', other.key],
    ['the key cut short', s.key.slice(0, -1)], ['the key and more', s.key + 'x']]) {
    for (const origin of ['null', 'file://', undefined]) {
      const ws = client(s, 'r', 'a', origin ? { Origin: origin } : {}, key);
      const result = await ws.opened.then(() => 'opened', (e) => e.message);
      assert.equal(result, 'HTTP 403', `${what} from ${origin}`);
    }
  }
  await settle();
  assert.equal(a.readyState, WebSocket.OPEN, 'the member whose id was tried is still there');
  assert.deepEqual(a.got, []);
  assert.notEqual(s.key, other.key, 'each run has a key of its own');
  for (const bad of ['short', 'x'.repeat(257), 'with a blank in it', 'ünïcödé-ünïcödé-ü']) {
    await assert.rejects(startSignalingServer({ port: 0, key: bad }), /key must be/, bad);
  }
});

test('connections without a valid room and id, or from a foreign web origin, are refused', async () => {
  const s = await server();
  const long = 'x'.repeat(MAX_NAME_LENGTH + 1);
  const refused = [
    ['/', 400], ['/?room=r', 400], ['/?id=a', 400], ['/?room=&id=a', 400], ['/?room=r&id=', 400],
    [`/?room=${long}&id=a`, 400], [`/?room=r&id=${long}`, 400], ['/?room=r&id=a%0Ab', 400], ['/other?room=r&id=a', 400],
  ];
  for (const [p, status] of refused) {
    const ws = new WebSocket(s.url + p);
    const code = await new Promise((resolve) => {
      ws.on('unexpected-response', (req, res) => resolve(res.statusCode));
      ws.on('open', () => resolve('opened'));
      ws.on('error', () => {});
    });
    assert.equal(code, status, p);
  }
  for (const [origin, ok] of [['https://example.com', false], ['http://127.0.0.1.example.com', false],
    ['http://127.0.0.1:8000', true], ['http://localhost', true], ['null', true], ['file://', true]]) {
    const ws = client(s, 'r', 'o' + origin.length, { Origin: origin });
    const result = await ws.opened.then(() => 'opened', (e) => e.message);
    assert.equal(result, ok ? 'opened' : 'HTTP 403', origin);
    ws.close();
  }
  const fine = await joined(s, 'r', `${'y'.repeat(MAX_NAME_LENGTH - 3)}é&=`);
  assert.deepEqual(fine.peers.filter((p) => p.startsWith('y')), []);
});

test('only loopback addresses are served', async () => {
  for (const host of ['0.0.0.0', '192.0.2.1', '::', 'example.com']) {
    await assert.rejects(startSignalingServer({ port: 0, host }), /only loopback/, host);
  }
  const s = await startSignalingServer({ port: 0, host: 'localhost' });
  assert.match(s.url, /^ws:\/\/127\.0\.0\.1:\d+$/);
  await s.close();
});

test('the command takes its key from the environment, prints its address first, serves it and ends on SIGTERM; a foreign host or no key is refused', async () => {
  const key = 'k'.repeat(32);
  const env = { ...process.env, VANTREL_SIGNALING_KEY: key };
  const child = spawn(process.execPath, [SCRIPT, '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const first = await new Promise((resolve) => {
    let text = '';
    child.stdout.on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.split('\n')[0]); });
  });
  const m = /^listening on (ws:\/\/127\.0\.0\.1:(\d+))$/.exec(first);
  assert.ok(m, first);
  assert.ok(!first.includes(key));
  const a = await joined({ url: m[1], key }, 'r', 'a');
  assert.deepEqual(a.peers, []);
  child.kill('SIGTERM');
  assert.deepEqual(await exited, { code: 0, signal: null });
  await a.closed;

  for (const [args, vars, why] of [[['--host', '0.0.0.0'], env, /only loopback/],
    [['--port', '0'], { ...process.env, VANTREL_SIGNALING_KEY: '' }, /VANTREL_SIGNALING_KEY: the key must be/]]) {
    const refused = spawn(process.execPath, [SCRIPT, ...args], { env: vars, stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    refused.stderr.on('data', (d) => { err += d; });
    const code = await new Promise((resolve) => refused.on('exit', resolve));
    assert.equal(code, 2);
    assert.match(err, why);
  }
});
