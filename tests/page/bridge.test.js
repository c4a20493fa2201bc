'use strict';
// The bridge script (bridge/bridge.js) with the page script (ty.js) as the
// injector fills it in, in windows made of vm contexts: each window its own
// realm, with just enough of a DOM for what the bridge touches. The host end
// is a fake that answers the prompt transport.

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.join(__dirname, '..', '..');
const PAGE_SCRIPT = new TextDecoder('utf-8', { ignoreBOM: true }).decode(fs.readFileSync(path.join(ROOT, 'resources', 'bridge', 'ty.js')));
const BRIDGE_FILE = fs.readFileSync(path.join(ROOT, 'bridge', 'bridge.js'), 'utf8');
const SLOT = "/* page script */ ''";
// What bridge/inject_bridge.cpp injects.
const BRIDGE = BRIDGE_FILE.replace(SLOT, JSON.stringify(PAGE_SCRIPT));

// The DOM interfaces the bridge reaches for, defined in the window's own realm.
const DOM = `
window = globalThis;
function Element() { this._attrs = {}; }
Object.defineProperty(Element.prototype, 'localName', { get: function () { return this._name; }, configurable: true });
Element.prototype.getAttribute = function (n) { return Object.prototype.hasOwnProperty.call(this._attrs, n) ? this._attrs[n] : null; };
function HTMLIFrameElement() { Element.call(this); this._name = 'iframe'; }
HTMLIFrameElement.prototype = Object.create(Element.prototype);
Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', { configurable: true, enumerable: true,
  get: function () { if (!(this instanceof HTMLIFrameElement)) throw new TypeError('Illegal invocation'); return this._window || null; } });
Object.defineProperty(HTMLIFrameElement.prototype, 'contentDocument', { configurable: true, enumerable: true,
  get: function () { try { return this._window ? this._window.document : null; } catch (e) { return null; } } });
function HTMLImageElement() { Element.call(this); this._name = 'img'; }
HTMLImageElement.prototype = Object.create(Element.prototype);
function Event(type, target) { this.type = type; this._target = target; }
Object.defineProperty(Event.prototype, 'target', { get: function () { return this._target; }, configurable: true });
function Document() { this._listeners = []; }
Document.prototype.addEventListener = function (type, fn, capture) { this._listeners.push({ type: type, fn: fn, capture: capture }); };
Object.defineProperty(Document.prototype, 'defaultView', { get: function () { return this._view; }, configurable: true });
`;

function answerFor(url) {
  if (url.startsWith('vantrel:test?')) return '[200,"ok",""]';
  if (url.startsWith('vantrel:exec?')) return '[200,"delivered",""]';
  return '[501,"refused: no host request is served",""]';
}

// A window: `calls` are the bridge calls that reached the host through this
// window's own prompt, `tasks` what it set aside for later.
function makeWindow({ name = 'main', url = 'about:blank', crossOrigin = false, noEval = false } = {}) {
  const ctx = vm.createContext({});
  vm.runInContext(DOM, ctx);
  const win = vm.runInContext('window', ctx);
  const self = { name, ctx, window: win, calls: [], tasks: [], logs: [], children: [] };
  const doc = vm.runInContext('new Document()', ctx);
  doc._view = win;
  doc.URL = url;
  self.document = doc;
  if (crossOrigin) {
    Object.defineProperty(win, 'document', { get() { throw new Error('SecurityError: cross-origin'); } });
  } else {
    win.document = doc;
  }
  win.prompt = (message, text) => { self.calls.push(text); return answerFor(text); };
  win.XMLHttpRequest = function () { throw new Error('no requests here'); };
  win.setTimeout = (fn) => { self.tasks.push(fn); };
  win.addEventListener = () => {};
  win.console = { log: (...args) => self.logs.push(args.join(' ')) };
  // The engine's window.open: a new window with an empty document.
  win.open = (address) => {
    const child = makeWindow({ name: `${name}>open`, url: 'about:blank' });
    child.requested = address;
    self.children.push(child);
    return child.window;
  };
  if (noEval) {
    win.Function = function () { throw new Error('EvalError: refused by the page\'s policy'); };
  }
  self.inject = () => {
    vm.runInContext(BRIDGE, ctx, { filename: 'bridge.js' });
    vm.runInContext(PAGE_SCRIPT, ctx, { filename: 'ty.js' });
    return self;
  };
  self.run = (code) => vm.runInContext(code, ctx);
  // Inserting an empty frame fires its load event at once, as the engine
  // does, through the document's capturing listeners; one with an address
  // or srcdoc loads later.
  self.insert = (element) => {
    const a = element._attrs;
    if ((a.src && a.src !== 'about:blank') || a.srcdoc !== undefined) return;
    const event = self.run(`new Event('load', null)`);
    event._target = element;
    for (const l of doc._listeners) if (l.type === 'load' && l.capture) l.fn(event);
  };
  self.runTasks = () => { while (self.tasks.length) self.tasks.shift()(); };
  return self;
}

// A frame element in `parent` showing `child`.
function frameIn(parent, child, attrs = {}) {
  const element = parent.run('new HTMLIFrameElement()');
  element._window = child.window;
  Object.assign(element._attrs, attrs);
  return element;
}

const plain = (v) => JSON.parse(JSON.stringify(v));

describe('a window this one makes empty', () => {
  const ways = [
    ['an inserted frame', (parent, child) => { parent.insert(frameIn(parent, child)); }],
    ['an inserted frame on about:blank', (parent, child) => { parent.insert(frameIn(parent, child, { src: 'about:blank' })); }],
    ['a frame reached by contentWindow', (parent, child) => frameIn(parent, child).contentWindow],
    ['a frame reached by contentDocument', (parent, child) => frameIn(parent, child).contentDocument],
  ];
  for (const [how, make] of ways) {
    test(`${how} has the bridge and TY before the maker's next statement`, () => {
      const parent = makeWindow().inject();
      const child = makeWindow({ name: 'child' });
      make(parent, child);
      assert.equal(typeof child.window._TessalyApi_, 'object');
      assert.equal(typeof child.window.TY, 'object');
      assert.deepEqual(Object.getOwnPropertyNames(child.window._TessalyApi_).sort(), ['exec', 'run']);
      assert.deepEqual(plain(child.window.TY.test()), [200, 'ok', '']);
      // Built in the child's realm, calling through the child's own prompt.
      assert.equal(Object.getPrototypeOf(child.window.TY), child.run('Object.prototype'));
      assert.equal(child.calls.length, 1);
      assert.equal(parent.calls.length, 0);
    });
  }

  test("window.open('') returns a window with the bridge and TY; one opened at an address is left to its own document", () => {
    const parent = makeWindow().inject();
    for (const address of [undefined, '', 'about:blank']) {
      const w = parent.run(`window.open(${JSON.stringify(address)}, 'x')`);
      assert.equal(typeof w.TY, 'object', String(address));
      assert.deepEqual(plain(w.TY.test()), [200, 'ok', '']);
    }
    const away = parent.run("window.open('http://127.0.0.1:1/chat', 'chat')");
    assert.equal(away._TessalyApi_, undefined);
    assert.equal(parent.run('window.open.name'), 'open');
  });

  test("the window's own injection afterwards keeps them, its primitives and a request's one answer", () => {
    const parent = makeWindow().inject();
    const child = makeWindow({ name: 'child' });
    const w = frameIn(parent, child).contentWindow;
    const api = w._TessalyApi_;
    const ty = w.TY;
    const answers = [];
    ty.ajax('p', 'c', 't', {}, (status) => answers.push(status));
    // The page replaces what the bridge took; the bridge keeps its own.
    const rerouted = [];
    w.prompt = () => { rerouted.push(1); return '[418,"rerouted",""]'; };
    child.inject();
    child.runTasks();
    assert.equal(w._TessalyApi_, api);
    assert.equal(w.TY, ty);
    assert.deepEqual(answers, [501]);
    assert.deepEqual(plain(w.TY.test()), [200, 'ok', '']);
    assert.deepEqual(rerouted, []);
    assert.equal(child.logs.filter((l) => l === 'Tessaly Script Start').length, 1);
  });

  test('a new document in the same window gets a bridge and TY of its own', () => {
    const parent = makeWindow().inject();
    const child = makeWindow({ name: 'child' });
    const w = frameIn(parent, child).contentWindow;
    const api = w._TessalyApi_;
    const ty = w.TY;
    // The window stays, its document is a new one.
    const next = child.run('new Document()');
    next._view = w;
    next.URL = 'http://127.0.0.1:1/next';
    w.document = next;
    child.inject();
    assert.notEqual(w._TessalyApi_, api);
    assert.notEqual(w.TY, ty);
    assert.deepEqual(plain(w.TY.test()), [200, 'ok', '']);
  });

  test('frames of frames get them too: the child hands them on', () => {
    const parent = makeWindow().inject();
    const child = makeWindow({ name: 'child' });
    parent.insert(frameIn(parent, child));
    const grandchild = makeWindow({ name: 'grandchild' });
    frameIn(child, grandchild);
    child.insert(frameIn(child, grandchild));
    assert.equal(typeof grandchild.window.TY, 'object');
    assert.deepEqual(plain(grandchild.window.TY.test()), [200, 'ok', '']);
    assert.equal(grandchild.calls.length, 1);
  });
});

describe('windows left to their own injection', () => {
  const cases = [
    ['a cross-origin window', () => makeWindow({ name: 'other', crossOrigin: true }), {}],
    ['a loaded document', () => makeWindow({ name: 'loaded', url: 'http://127.0.0.1:1/page' }), {}],
    ['a frame on its way to an address', () => makeWindow({ name: 'loading' }), { src: 'http://127.0.0.1:1/page' }],
    ['a frame with srcdoc', () => makeWindow({ name: 'srcdoc' }), { srcdoc: '<p>x</p>' }],
    ['a window whose page forbids evaluated code', () => makeWindow({ name: 'strict', noEval: true }), {}],
  ];
  for (const [what, make, attrs] of cases) {
    test(`${what} is left alone, and the maker sees no error`, () => {
      const parent = makeWindow().inject();
      const child = make();
      const element = frameIn(parent, child, attrs);
      parent.insert(element);
      assert.equal(element.contentWindow, child.window);
      assert.doesNotThrow(() => element.contentDocument);
      assert.equal(Object.getOwnPropertyDescriptor(child.window, 'TY'), undefined);
      assert.equal(Object.getOwnPropertyDescriptor(child.window, '_TessalyApi_'), undefined);
    });
  }

  test('load events of other elements are passed over', () => {
    const parent = makeWindow().inject();
    const image = parent.run('new HTMLImageElement()');
    const event = parent.run(`new Event('load', null)`);
    event._target = image;
    for (const l of parent.document._listeners) assert.doesNotThrow(() => l.fn(event));
  });
});

describe('the window itself', () => {
  test('gets the bridge once, and the getters it wraps keep their names', () => {
    const main = makeWindow().inject();
    const api = main.window._TessalyApi_;
    assert.deepEqual(Object.getOwnPropertyNames(api).sort(), ['exec', 'run']);
    assert.equal(typeof Object.getPrototypeOf(api).testApi, 'function');
    assert.deepEqual(Object.keys(main.window.TY).sort(), ['_api_', 'ajax', 'exec', 'subscribe', 'term', 'test']);
    const getter = Object.getOwnPropertyDescriptor(main.run('HTMLIFrameElement.prototype'), 'contentWindow').get;
    assert.equal(getter.name, 'get contentWindow');
    assert.equal(main.document._listeners.filter((l) => l.type === 'load').length, 1);
  });

  test('the file has the one slot the injector fills', () => {
    assert.equal(BRIDGE_FILE.split(SLOT).length, 2);
  });
});
