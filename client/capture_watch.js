// Tells the shell how many capture tracks (camera, microphone, screen) this
// frame holds live, so that it keeps the screen awake during a call. The engine
// says nothing when capture stops, so the count is kept here: every track that
// getUserMedia or getDisplayMedia hands out is counted until it is stopped,
// ends, or is collected as garbage. The count travels as one console line
// (client/capture_report.h), the only channel that reaches the shell from
// every frame, even while a frame goes.
//
// Tracks are held only weakly and get no listener: a live track that the page
// drops must stay collectable, since collecting it is what stops its capture.
(function () {
  'use strict';
  var log = console.debug.bind(console);
  var every = window.setInterval.bind(window);
  var stopEvery = window.clearInterval.bind(window);
  var PREFIX = '\u0001vantrel:capture ';
  // A source that ends on its own (a camera unplugged) is noticed this late at most.
  var SWEEP_MS = 5000;
  var frame = Math.random().toString(36).slice(2, 12) + Date.now().toString(36);
  var live = new Set();  // WeakRefs of live tracks
  var collected = new FinalizationRegistry(function (ref) {
    live.delete(ref);
    report();
  });
  var sweeper = 0;
  var reported = 0;

  function sweep() {
    live.forEach(function (ref) {
      var track = ref.deref();
      if (!track || track.readyState !== 'live') live.delete(ref);
    });
  }
  function report() {
    sweep();
    if (live.size === 0 && sweeper) { stopEvery(sweeper); sweeper = 0; }
    if (live.size === reported) return;
    reported = live.size;
    log(PREFIX + frame + ' ' + reported);
  }
  function find(track) {
    var found = null;
    live.forEach(function (ref) { if (ref.deref() === track) found = ref; });
    return found;
  }
  function count(track) {
    if (!track || track.readyState !== 'live' || find(track)) return;
    var ref = new WeakRef(track);
    live.add(ref);
    collected.register(track, ref, ref);
    if (!sweeper) sweeper = every(report, SWEEP_MS);
  }
  function drop(track) {
    var ref = find(track);
    if (!ref) return;
    live.delete(ref);
    collected.unregister(ref);
    report();
  }
  function watch(stream) {
    if (stream && typeof stream.getTracks === 'function') {
      stream.getTracks().forEach(count);
      report();
    }
    return stream;
  }
  // The page sees the same name and length as before.
  function replace(owner, name, wrapper) {
    var original = owner[name];
    Object.defineProperty(wrapper, 'name', { value: original.name });
    Object.defineProperty(wrapper, 'length', { value: original.length });
    owner[name] = wrapper;
  }
  function wrapPromise(proto, name) {
    var original = proto && proto[name];
    if (typeof original !== 'function') return;
    replace(proto, name, function () {
      return original.apply(this, arguments).then(watch);
    });
  }
  // The legacy form answers through callbacks.
  function wrapCallback(owner, name) {
    var original = owner && owner[name];
    if (typeof original !== 'function') return;
    replace(owner, name, function (constraints, success, failure) {
      return original.call(this, constraints, function (stream) {
        watch(stream);
        if (typeof success === 'function') success(stream);
      }, failure);
    });
  }

  if (typeof MediaDevices !== 'undefined') {
    wrapPromise(MediaDevices.prototype, 'getUserMedia');
    wrapPromise(MediaDevices.prototype, 'getDisplayMedia');
  }
  wrapCallback(Navigator.prototype, 'webkitGetUserMedia');
  wrapCallback(Navigator.prototype, 'getUserMedia');
  if (typeof MediaStreamTrack !== 'undefined') {
    var stop = MediaStreamTrack.prototype.stop;
    replace(MediaStreamTrack.prototype, 'stop', function () {
      var result = stop.apply(this, arguments);
      drop(this);
      return result;
    });
    // A clone keeps the device open after the original stops.
    var clone = MediaStreamTrack.prototype.clone;
    replace(MediaStreamTrack.prototype, 'clone', function () {
      var copy = clone.apply(this, arguments);
      if (find(this)) { count(copy); report(); }
      return copy;
    });
  }
  // The engine stops a going document's capture itself.
  window.addEventListener('pagehide', function () {
    live.clear();
    report();
  }, true);
})();
