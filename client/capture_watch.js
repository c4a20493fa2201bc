// Tells the shell how many capture tracks (camera, microphone, screen) this
// frame holds live, so that it keeps the screen awake during a call. The engine
// says nothing when capture stops, so the count is kept here: every track that
// getUserMedia or getDisplayMedia hands out is counted until it is stopped or
// ends. The count travels as one console line (client/capture_report.h), the
// only channel that reaches the shell from every frame, even while a frame goes.
(function () {
  'use strict';
  var log = console.debug.bind(console);
  var PREFIX = '\u0001vantrel:capture ';
  var frame = Math.random().toString(36).slice(2, 12) + Date.now().toString(36);
  var live = new Set();
  var reported = 0;

  function report() {
    if (live.size === reported) return;
    reported = live.size;
    log(PREFIX + frame + ' ' + reported);
  }
  function drop(track) {
    if (live.delete(track)) report();
  }
  function count(track) {
    if (!track || track.readyState !== 'live' || live.has(track)) return;
    live.add(track);
    track.addEventListener('ended', function () { drop(track); });
  }
  function watch(stream) {
    if (stream && typeof stream.getTracks === 'function') {
      stream.getTracks().forEach(count);
      report();
    }
    return stream;
  }
  function wrapPromise(proto, name) {
    var original = proto && proto[name];
    if (typeof original !== 'function') return;
    proto[name] = function () {
      return original.apply(this, arguments).then(watch);
    };
  }
  // The legacy form answers through callbacks.
  function wrapCallback(owner, name) {
    var original = owner && owner[name];
    if (typeof original !== 'function') return;
    owner[name] = function (constraints, success, failure) {
      return original.call(this, constraints, function (stream) {
        watch(stream);
        if (typeof success === 'function') success(stream);
      }, failure);
    };
  }

  if (typeof MediaDevices !== 'undefined') {
    wrapPromise(MediaDevices.prototype, 'getUserMedia');
    wrapPromise(MediaDevices.prototype, 'getDisplayMedia');
  }
  wrapCallback(navigator, 'webkitGetUserMedia');
  wrapCallback(navigator, 'getUserMedia');
  if (typeof MediaStreamTrack !== 'undefined') {
    var stop = MediaStreamTrack.prototype.stop;
    MediaStreamTrack.prototype.stop = function () {
      var result = stop.apply(this, arguments);
      drop(this);
      return result;
    };
    // A clone keeps the device open after the original stops.
    var clone = MediaStreamTrack.prototype.clone;
    MediaStreamTrack.prototype.clone = function () {
      var copy = clone.apply(this, arguments);
      if (live.has(this)) { count(copy); report(); }
      return copy;
    };
  }
  // The engine stops a going document's capture itself.
  window.addEventListener('pagehide', function () {
    live.clear();
    report();
  }, true);
})();
