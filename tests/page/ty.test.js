'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPT_PATH = path.join(__dirname, '..', '..', 'resources', 'bridge', 'ty.js');
const BYTES = fs.readFileSync(SCRIPT_PATH);
// Keep the U+FEFF: the injector hands it to the page as part of the code.
const CODE = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(BYTES);

// Objects built inside the context have that realm's prototypes, so compare data only.
const plain = (v) => JSON.parse(JSON.stringify(v));

function fakeNative(answers = {}) {
  const calls = [];
  const api = {};
  for (const name of ['exec', 'run', 'testApi']) {
    if (answers[name] === null) continue; // leave the function out entirely
    api[name] = (...args) => {
      calls.push({ name, args });
      const answer = answers[name];
      return typeof answer === 'function' ? answer(...args) : answer;
    };
  }
  return { api, calls, of: (name) => calls.filter((c) => c.name === name).map((c) => c.args) };
}

// Runs the script in a fresh context whose global object doubles as `window`.
function load({ answers, onLog, onListen } = {}) {
  const logs = [];
  const listeners = [];
  const native = fakeNative(answers);
  const sandbox = {
    console: {
      log: (...args) => {
        logs.push(args);
        if (onLog) onLog(sandbox);
      },
    },
    addEventListener: (type, fn) => {
      listeners.push({ type, fn });
      if (onListen) onListen(sandbox);
    },
    _TessalyApi_: native.api,
  };
  const ctx = vm.createContext(sandbox);
  vm.runInContext('window = globalThis;', ctx);
  const globalsBefore = vm.runInContext('Object.getOwnPropertyNames(globalThis)', ctx);
  vm.runInContext(CODE, ctx, { filename: 'ty.js' });
  return {
    sandbox,
    ctx,
    logs,
    listeners,
    native,
    globalsBefore,
    get TY() {
      return sandbox.TY;
    },
    realm: vm.runInContext('({ TypeError, SyntaxError })', ctx),
    unload() {
      for (const l of listeners) if (l.type === 'unload') l.fn.call(sandbox, { type: 'unload' });
    },
  };
}

describe('resource file', () => {
  test('is UTF-8 with a byte-order mark and CRLF on every line, the last included', () => {
    assert.deepEqual([...BYTES.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.equal(CODE.charCodeAt(0), 0xfeff);
    assert.ok(CODE.endsWith('\r\n'), 'last line must end with CRLF');
    assert.equal(/\r(?!\n)/.test(CODE), false, 'bare CR');
    assert.equal(/(?<!\r)\n/.test(CODE), false, 'bare LF');
    assert.equal(BYTES.includes(0), false, 'a zero byte would cut the script short');
  });
});

describe('start-up', () => {
  test('logs three lines in order, each after the state it announces', () => {
    const seen = [];
    const snapshot = (s) => ({
      TY: typeof s.TY,
      api: s.TY ? typeof s.TY._api_ : 'none',
      callback: s.TY && s.TY._api_ ? typeof s.TY._api_._run_callback_ : 'none',
      term: s.TY ? typeof s.TY.term : 'none',
      test: s.TY ? typeof s.TY.test : 'none',
    });
    let atListen;
    const env = load({
      onLog: (s) => seen.push(snapshot(s)),
      onListen: (s) => (atListen = snapshot(s)),
    });
    assert.deepEqual(env.logs, [
      ['Tessaly Script Start'],
      ['ty object have done'],
      ['Tessaly Script Complete'],
    ]);
    assert.deepEqual(seen.map((s) => [s.TY, s.api, s.callback, s.test]), [
      ['undefined', 'none', 'none', 'none'],
      ['object', 'object', 'undefined', 'undefined'],
      ['object', 'object', 'function', 'function'],
    ]);
    assert.equal(atListen.term, 'function');
    assert.equal(atListen.test, 'undefined');
  });

  test('TY is the only new global and one unload listener is registered', () => {
    const env = load();
    const after = vm.runInContext('Object.getOwnPropertyNames(globalThis)', env.ctx);
    assert.deepEqual([...after].filter((n) => !env.globalsBefore.includes(n)), ['TY']);
    assert.deepEqual(env.listeners.map((l) => l.type), ['unload']);
    assert.deepEqual(Object.keys(env.TY).sort(), ['_api_', 'ajax', 'exec', 'subscribe', 'term', 'test']);
    assert.deepEqual(Object.keys(env.TY._api_).sort(), ['_run_callback_', '_run_notify_']);
  });

  test('the script does not call the native side on its own', () => {
    assert.deepEqual(load().native.calls, []);
  });
});

describe('call ids', () => {
  test('are the strings 1, 2, 3 in order of creation; exec and subscribe take none', () => {
    const env = load({ answers: { exec: [200, '', ''] } });
    env.TY.ajax('p', 'c', 't');
    env.TY.exec('p', 'c', 't');
    env.TY.subscribe('*', '*', () => {});
    env.TY.ajax('p', 'c', 't');
    env.TY.ajax('p', 'c', 't');
    assert.deepEqual(env.native.of('run').map((a) => a[0]), ['1', '2', '3']);
  });

  test('start again at 1 in a fresh context', () => {
    const first = load();
    first.TY.ajax('p', 'c', 't');
    first.TY.ajax('p', 'c', 't');
    const second = load();
    second.TY.ajax('p', 'c', 't');
    assert.deepEqual(second.native.of('run').map((a) => a[0]), ['1']);
  });
});

describe('request bodies', () => {
  const cases = [
    ['missing', []],
    ['undefined', [undefined]],
    ['null', [null]],
    ['false', [false]],
    ['0', [0]],
    ["''", ['']],
    ['NaN', [NaN]],
  ].map(([name, extra]) => [name, extra, '{}']).concat([
    ['object', [{ a: 1, b: [true, null] }], '{"a":1,"b":[true,null]}'],
    ['empty object', [{}], '{}'],
    ['array', [[1, 2]], '[1,2]'],
    ['string', ['x'], '"x"'],
    ['number', [7], '7'],
    ['true', [true], 'true'],
  ]);

  for (const [name, extra, body] of cases) {
    test(`json ${name} is sent as ${body} by exec and by ajax`, () => {
      const env = load({ answers: { exec: [200, '', ''] } });
      env.TY.exec('p', 'c', 't', ...extra);
      env.TY.ajax('p', 'c', 't', ...extra);
      assert.deepEqual(env.native.of('exec'), [['p', 'c', 't', body]]);
      assert.deepEqual(env.native.of('run'), [['1', 'p', 'c', 't', body]]);
    });
  }

  test('path, command and txt are passed on unchanged, whatever their type', () => {
    const env = load({ answers: { exec: [200, '', ''] } });
    const obj = {};
    env.TY.exec(1, null, obj);
    env.TY.ajax(undefined, '', 0);
    assert.equal(env.native.of('exec')[0][2], obj);
    assert.deepEqual(env.native.of('exec'), [[1, null, obj, '{}']]);
    assert.deepEqual(env.native.of('run'), [['1', undefined, '', 0, '{}']]);
  });
});

describe('TY.exec', () => {
  const cases = [
    ['empty JSON text', [200, 'ok', ''], undefined],
    ['JSON text', [201, 'done', '{"a":[1,"x"]}'], { a: [1, 'x'] }],
    ['JSON scalar', [0, '', '5'], 5],
    ['0 as element 2 (loosely equal to "")', [200, '', 0], undefined],
    ['null as element 2 (not loosely equal to "")', [200, '', null], null],
  ];

  for (const [name, answer, json] of cases) {
    test(`builds a result from [status, txt, json] with ${name}`, () => {
      const env = load({ answers: { exec: answer } });
      const result = env.TY.exec('VizadOD', 'close', '');
      assert.equal(result.status, answer[0]);
      assert.equal(result.txt, answer[1]);
      assert.ok('json' in result);
      if (json === undefined) assert.equal(result.json, undefined);
      else assert.deepEqual(plain(result.json), json);
      assert.deepEqual(Object.keys(result), ['status', 'txt', 'json']);
    });
  }

  test('returns a new result object on each call', () => {
    const env = load({ answers: { exec: [200, '', ''] } });
    assert.notEqual(env.TY.exec('p', 'c', 't'), env.TY.exec('p', 'c', 't'));
  });

  test('a missing answer throws a TypeError after the native call was made', () => {
    const env = load();
    assert.throws(() => env.TY.exec('VizadOD', 'close', ''), env.realm.TypeError);
    assert.deepEqual(env.native.of('exec'), [['VizadOD', 'close', '', '{}']]);
  });

  test('malformed JSON text and native exceptions reach the caller unchanged', () => {
    const env = load({ answers: { exec: [200, '', '{oops'] } });
    assert.throws(() => env.TY.exec('p', 'c', 't'), env.realm.SyntaxError);

    const boom = new Error('native');
    const failing = load({ answers: { exec: () => { throw boom; } } });
    assert.throws(() => failing.TY.exec('p', 'c', 't'), (e) => e === boom);
  });
});

describe('TY.ajax and _run_callback_', () => {
  function withRequest(answers) {
    const env = load({ answers });
    const got = [];
    const answer = env.TY.ajax('p', 'c', 't', { q: 1 }, (...args) => got.push(args));
    return { env, got, answer, reply: (...args) => env.TY._api_._run_callback_(...args) };
  }

  test('returns what the native run returns', () => {
    const token = { any: 'value' };
    assert.equal(withRequest({ run: token }).answer, token);
    assert.equal(withRequest().answer, undefined);
  });

  test('status 100 keeps the request, 200 closes it, a third reply calls nothing', () => {
    const { got, reply } = withRequest();
    assert.equal(reply(1, 100, 'progress', '{"p":1}'), undefined);
    assert.deepEqual(got, [[100, 'progress', '{"p":1}']]);
    reply(1, 200, 'done', '');
    assert.deepEqual(got, [[100, 'progress', '{"p":1}'], [200, 'done', '']]);
    reply(1, 200, 'again', '');
    assert.equal(got.length, 2);
  });

  const statuses = [
    [0, true], [100, true], [199, true], [199.5, true],
    [200, false], [204, false], [404, false], [500, false],
  ];
  for (const [status, stays] of statuses) {
    test(`status ${status} ${stays ? 'keeps' : 'removes'} the request`, () => {
      const { got, reply } = withRequest();
      reply(1, status, '', '');
      reply(1, 200, '', '');
      assert.deepEqual(got.map((g) => g[0]), stays ? [status, 200] : [status]);
    });
  }

  test('the number 1 and the string "1" name the same request', () => {
    const { got, reply } = withRequest();
    reply(1, 100, 'a', '');
    reply('1', 200, 'b', '');
    reply(1, 100, 'c', '');
    assert.deepEqual(got.map((g) => g[1]), ['a', 'b']);
  });

  test('unknown ids call nothing, throw nothing and leave other requests alone', () => {
    const { got, reply } = withRequest();
    for (const id of [2, '01', 'x', undefined, null]) {
      assert.doesNotThrow(() => reply(id, 200, '', ''));
    }
    assert.deepEqual(got, []);
    reply(1, 200, 'late', '');
    assert.deepEqual(got, [[200, 'late', '']]);
  });

  test('a request without a callback is closed without error', () => {
    const env = load();
    env.TY.ajax('p', 'c', 't');
    assert.doesNotThrow(() => env.TY._api_._run_callback_(1, 200, '', ''));
    assert.doesNotThrow(() => env.TY._api_._run_callback_(1, 200, '', ''));
  });

  test('each request gets its own callback', () => {
    const env = load();
    const got = [];
    env.TY.ajax('p', 'c', 't', null, (s) => got.push(['first', s]));
    env.TY.ajax('p', 'c', 't', null, (s) => got.push(['second', s]));
    env.TY._api_._run_callback_(2, 200, '', '');
    env.TY._api_._run_callback_(1, 150, '', '');
    assert.deepEqual(got, [['second', 200], ['first', 150]]);
  });

  test('a reply arriving during the native run finds the request', () => {
    const got = [];
    const env = load({
      answers: {
        run: (callId) => {
          env.TY._api_._run_callback_(callId, 200, 'sync', '{}');
          return 'after-reply';
        },
      },
    });
    const answer = env.TY.ajax('p', 'c', 't', null, (...args) => got.push(args));
    assert.equal(answer, 'after-reply');
    assert.deepEqual(got, [[200, 'sync', '{}']]);
  });

  test('a callback that throws propagates and leaves the request pending', () => {
    const boom = new Error('callback');
    let calls = 0;
    const env = load();
    env.TY.ajax('p', 'c', 't', null, () => {
      calls += 1;
      if (calls === 1) throw boom;
    });
    assert.throws(() => env.TY._api_._run_callback_(1, 200, '', ''), (e) => e === boom);
    env.TY._api_._run_callback_(1, 200, '', '');
    env.TY._api_._run_callback_(1, 200, '', '');
    assert.equal(calls, 2);
  });
});

describe('subscriptions and _run_notify_', () => {
  function subscribed(entries) {
    const env = load();
    const got = [];
    for (const [name, p, n] of entries) {
      env.TY.subscribe(p, n, (...args) => got.push([name, ...args]));
    }
    return { env, got, notify: (...args) => env.TY._api_._run_notify_(...args) };
  }

  const entries = [
    ['all', '*', '*'],
    ['path', 'p', '*'],
    ['note', '*', 'n'],
    ['exact', 'p', 'n'],
    ['other', 'q', 'n'],
  ];
  const cases = [
    ['p', 'n', ['all', 'path', 'note', 'exact']],
    ['p', 'm', ['all', 'path']],
    ['q', 'n', ['all', 'note', 'other']],
    ['r', 'x', ['all']],
    ['*', '*', ['all']],
  ];
  for (const [p, n, expected] of cases) {
    test(`notification ${p}/${n} reaches ${expected.join(', ')} in subscription order`, () => {
      const { got, notify } = subscribed(entries);
      assert.equal(notify(p, n, 'txt', '{"j":1}'), undefined);
      assert.deepEqual(got.map((g) => g[0]), expected);
      for (const g of got) assert.deepEqual(g.slice(1), [p, n, 'txt', '{"j":1}']);
    });
  }

  test('matching is loose: a number subscription matches its string', () => {
    const { got, notify } = subscribed([['num', 1, 2]]);
    notify('1', '2', '', '');
    notify('1', '3', '', '');
    assert.deepEqual(got.map((g) => g[0]), ['num']);
  });

  test('identical subscriptions are each called, in the order made', () => {
    const { got, notify } = subscribed([['a', 'p', 'n'], ['b', '*', '*'], ['c', 'p', 'n']]);
    notify('p', 'n', '', '');
    notify('p', 'n', '', '');
    assert.deepEqual(got.map((g) => g[0]), ['a', 'b', 'c', 'a', 'b', 'c']);
  });

  test('a listener that throws stops delivery to the ones after it', () => {
    const boom = new Error('listener');
    const env = load();
    const got = [];
    env.TY.subscribe('*', '*', () => got.push('before'));
    env.TY.subscribe('*', '*', () => { throw boom; });
    env.TY.subscribe('*', '*', () => got.push('after'));
    assert.throws(() => env.TY._api_._run_notify_('p', 'n', '', ''), (e) => e === boom);
    assert.deepEqual(got, ['before']);
  });

  test('subscribe returns nothing', () => {
    assert.equal(load().TY.subscribe('*', '*', () => {}), undefined);
  });
});

describe('termination', () => {
  const ways = [
    ['TY.term', (env) => assert.equal(env.TY.term(), undefined)],
    ['unload', (env) => env.unload()],
  ];

  for (const [way, terminate] of ways) {
    test(`after ${way} the entry points do nothing and the tables are gone`, () => {
      const env = load({ answers: { exec: [200, 'ok', ''], testApi: 'tested' } });
      const ty = env.TY;
      const got = [];
      ty.ajax('p', 'c', 't', null, () => got.push('callback'));
      ty.subscribe('*', '*', () => got.push('listener'));

      terminate(env);

      assert.doesNotThrow(() => ty._api_._run_callback_(1, 200, '', ''));
      assert.doesNotThrow(() => ty._api_._run_notify_('p', 'n', '', ''));
      assert.deepEqual(got, []);

      const runsBefore = env.native.of('run').length;
      assert.throws(() => ty.ajax('p', 'c', 't'), env.realm.TypeError);
      assert.equal(env.native.of('run').length, runsBefore, 'run must not be reached');
      assert.throws(() => ty.subscribe('*', '*', () => {}), env.realm.TypeError);
      assert.throws(() => ty.term(), env.realm.TypeError);

      assert.equal(ty.exec('VizadOD', 'close', '').status, 200);
      assert.equal(ty.test(), 'tested');
      assert.deepEqual(env.native.of('exec'), [['VizadOD', 'close', '', '{}']]);
    });
  }

  test('unload sets TY to undefined; term alone does not', () => {
    const env = load();
    env.TY.term();
    assert.equal(typeof env.TY, 'object');

    const unloaded = load();
    unloaded.unload();
    assert.equal(unloaded.TY, undefined);
    assert.equal(vm.runInContext('typeof TY', unloaded.ctx), 'undefined');
  });

  test('unload after TY.term throws from the second term and leaves TY set', () => {
    const env = load();
    env.TY.term();
    assert.throws(() => env.unload(), env.realm.TypeError);
    assert.equal(typeof env.TY, 'object');
  });
});

describe('native object lookup', () => {
  test('a _TessalyApi_ replaced after start is the one used', () => {
    const env = load({ answers: { exec: [1, 'old', ''], run: 'old', testApi: 'old' } });
    const replacement = fakeNative({ exec: [2, 'new', ''], run: 'new', testApi: 'new' });
    env.sandbox._TessalyApi_ = replacement.api;

    assert.equal(env.TY.exec('p', 'c', 't').txt, 'new');
    assert.equal(env.TY.ajax('p', 'c', 't'), 'new');
    assert.equal(env.TY.test(), 'new');
    assert.deepEqual(env.native.calls, []);
    assert.deepEqual(replacement.calls.map((c) => c.name), ['exec', 'run', 'testApi']);
  });

  test('a deleted _TessalyApi_ makes the calls throw', () => {
    const env = load();
    vm.runInContext('delete globalThis._TessalyApi_', env.ctx);
    const { ReferenceError } = vm.runInContext('({ ReferenceError })', env.ctx);
    assert.throws(() => env.TY.exec('p', 'c', 't'), ReferenceError);
    assert.throws(() => env.TY.test(), ReferenceError);
  });
});

describe('TY.test', () => {
  test('calls testApi with "test-api" and returns its answer', () => {
    const token = {};
    const env = load({ answers: { testApi: token } });
    assert.equal(env.TY.test(), token);
    assert.deepEqual(env.native.of('testApi'), [['test-api']]);
  });

  test('throws a TypeError when the native object has no testApi', () => {
    const env = load({ answers: { testApi: null } });
    assert.throws(() => env.TY.test(), env.realm.TypeError);
  });
});
