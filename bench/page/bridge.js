// Round trips from the page to the native side, timed one by one with
// performance.now(). Served by the harness; runs in the main frame of the
// bench page and in the cross-origin frame.html that it embeds.
(function () {
  'use strict';

  var SCHEME_URL = 'benchs:exec?sbench&sx&n&s%7B%7D';

  function syncCall(kind, harness) {
    switch (kind) {
      case 'ty':
        return function () { return window.TY.exec('bench', 'x').status === 200; };
      case 'api':
        return function () { return window._TessalyApi_.exec('bench', 'x', undefined, '{}')[0] === 200; };
      case 'scheme':
        return function () {
          var r = new XMLHttpRequest();
          r.open('GET', SCHEME_URL, false);
          r.send();
          return JSON.parse(r.responseText)[0] === 200;
        };
      case 'prompt':
        return function () { return JSON.parse(window.prompt('x'))[0] === 200; };
      case 'http':
        return function () {
          var r = new XMLHttpRequest();
          r.open('GET', harness + '/echo', false);
          r.send();
          return r.status === 200;
        };
    }
    throw new Error('no transport ' + kind);
  }

  function summary(kind, where, lat, totalMs, failed) {
    var sorted = Array.prototype.slice.call(lat).sort(function (a, b) { return a - b; });
    function pct(p) { return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]; }
    var sum = 0;
    for (var i = 0; i < sorted.length; ++i) sum += sorted[i];
    return {
      kind: kind, where: where, n: sorted.length, failed: failed,
      totalMs: totalMs, callsPerSec: sorted.length / (totalMs / 1000),
      meanMs: sum / sorted.length, medianMs: pct(0.5), p90Ms: pct(0.9), p99Ms: pct(0.99),
      minMs: sorted[0], maxMs: sorted[sorted.length - 1],
      crossOriginIsolated: !!window.crossOriginIsolated,
    };
  }

  function syncLoop(kind, where, n, warm, harness) {
    var call = syncCall(kind, harness);
    var failed = 0;
    for (var w = 0; w < warm; ++w) call();
    var lat = new Float64Array(n);
    var t0 = performance.now();
    for (var i = 0; i < n; ++i) {
      var a = performance.now();
      if (!call()) ++failed;
      lat[i] = performance.now() - a;
    }
    return summary(kind, where, lat, performance.now() - t0, failed);
  }

  function webChannel() {
    if (window.benchChannel) return Promise.resolve(window.benchChannel);
    return window.benchLoadScript('qrc:///qtwebchannel/qwebchannel.js').then(function () {
      return new Promise(function (resolve) {
        new window.QWebChannel(window.qt.webChannelTransport, function (channel) {
          window.benchChannel = channel.objects.bench;
          resolve(window.benchChannel);
        });
      });
    });
  }

  // One call at a time, each waiting for its answer: the same pattern as exec.
  function webChannelSequential(n, warm) {
    return webChannel().then(function (bench) {
      return new Promise(function (resolve) {
        var lat = new Float64Array(n);
        var failed = 0;
        var i = -warm;
        var t0 = 0;
        function one() {
          if (i === 0) t0 = performance.now();
          if (i === n) { resolve(summary('webchannel', 'main', lat, performance.now() - t0, failed)); return; }
          var a = performance.now();
          bench.x('x', function (r) {
            if (i >= 0) { lat[i] = performance.now() - a; if (r !== 'x') ++failed; }
            ++i;
            one();
          });
        }
        one();
      });
    });
  }

  // All calls in flight at once: the channel's throughput, not a round trip.
  function webChannelPipelined(n) {
    return webChannel().then(function (bench) {
      return new Promise(function (resolve) {
        var answered = 0, failed = 0;
        var t0 = performance.now();
        for (var i = 0; i < n; ++i) {
          bench.x('x', function (r) {
            if (r !== 'x') ++failed;
            if (++answered === n) {
              var total = performance.now() - t0;
              resolve({ kind: 'webchannel-pipelined', where: 'main', n: n, failed: failed, totalMs: total,
                callsPerSec: n / (total / 1000) });
            }
          });
        }
      });
    });
  }

  function inFrame(item, harness, run) {
    return new Promise(function (resolve, reject) {
      var frame = document.createElement('iframe');
      var timer = setTimeout(function () { reject(new Error('frame ' + item.kind + ' did not answer')); }, 120000);
      function onMessage(e) {
        if (!e.data || e.data.benchRun !== run || e.data.kind !== item.kind) return;
        window.removeEventListener('message', onMessage);
        clearTimeout(timer);
        frame.remove();
        if (e.data.error) reject(new Error(e.data.error)); else resolve(e.data.result);
      }
      window.addEventListener('message', onMessage);
      frame.src = harness + '/frame.html?run=' + run + '&kind=' + item.kind + '&n=' + item.n + '&warm=' + item.warm;
      document.body.appendChild(frame);
    });
  }

  function runOne(item, harness, run) {
    if (item.kind === 'webchannel') return webChannelSequential(item.n, item.warm);
    if (item.kind === 'webchannel-pipelined') return webChannelPipelined(item.n);
    if (item.where === 'frame') return inFrame(item, harness, run);
    return Promise.resolve(syncLoop(item.kind, 'main', item.n, item.warm, harness));
  }

  function runAll(cmd, harness, run) {
    var results = [];
    return cmd.items.reduce(function (chain, item) {
      return chain.then(function () { return runOne(item, harness, run); }).then(function (r) { results.push(r); },
        function (e) { results.push({ kind: item.kind, where: item.where, error: String(e && e.message || e) }); });
    }, Promise.resolve()).then(function () { return results; });
  }

  window.benchBridge = { runAll: runAll, syncLoop: syncLoop };
})();
