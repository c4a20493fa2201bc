// The page side of the host bridge: installs _TessalyApi_ in this script
// context before any of the page's own scripts run. Each call is one
// synchronous round trip to the host, which answers with the JSON text of
// [status, txt, json] (status values: bridge/exec_message.h). The call travels
// as a JavaScript prompt that the host answers itself (the engine's fastest
// synchronous path, several times faster than a request), or, where the
// engine suppresses prompts, as a synchronous request on the "vantrel:" scheme.
(function () {
  'use strict';
  // Taken now, so that a page replacing these later cannot reroute its bridge.
  var XHR = window.XMLHttpRequest;
  var xhrOpen = XHR.prototype.open;
  var xhrSend = XHR.prototype.send;
  var apply = window.Reflect.apply;
  // A request on the scheme counts only with this run's key, which the host
  // puts in here and nothing else on the page holds: an image, a style sheet
  // or a frame pointing at the scheme is refused. Taken methods keep a page's
  // wrapper of open() from seeing it.
  var CALL_KEY = '@VANTREL_CALL_KEY@';  // bridge/fun_routing.h: kKeyPlaceholder
  var ask = window.prompt.bind(window);
  var PROMPT_MARK = '\u0001';  // bridge/fun_routing.h: kPromptMark
  var encode = window.encodeURIComponent;
  var parse = window.JSON.parse;
  var later = window.setTimeout.bind(window);
  var MAX_REQUEST = 2 * 1024 * 1024 - 64;  // the engine's URL limit, less the scheme and name
  var TOO_LARGE = [413, 'refused: message too large', ''];
  var UNAVAILABLE = [503, 'refused: host unavailable', ''];

  // encodeURIComponent refuses unpaired surrogates; the host reads them as U+FFFD.
  function wellFormed(text) {
    var out = '';
    for (var i = 0; i < text.length; ++i) {
      var c = text.charCodeAt(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
        var d = text.charCodeAt(i + 1);
        if (d >= 0xDC00 && d <= 0xDFFF) { out += text[i] + text[i + 1]; ++i; continue; }
      }
      out += (c >= 0xD800 && c <= 0xDFFF) ? '\uFFFD' : text[i];
    }
    return out;
  }

  function entry(value) {
    if (typeof value !== 'string') return 'n';
    try { return 's' + encode(value); } catch (e) { return 's' + encode(wellFormed(value)); }
  }

  function call(name, args) {
    var size = 0;
    var parts = [];
    for (var i = 0; i < args.length; ++i) {
      // A string that cannot fit even unencoded is refused before any work.
      if (typeof args[i] === 'string' && (size += args[i].length) > MAX_REQUEST) return TOO_LARGE.slice();
      parts.push(entry(args[i]));
    }
    var url = 'vantrel:' + name + '?' + parts.join('&');
    if (url.length > MAX_REQUEST) return TOO_LARGE.slice();
    return send(url);
  }

  function send(url) {
    var reply = null;
    try { reply = ask(PROMPT_MARK + url.length, url); } catch (e) { reply = null; }
    if (typeof reply === 'string' && reply !== '') return parse(reply);
    try {
      var request = new XHR();
      apply(xhrOpen, request, ['GET', 'vantrel:' + CALL_KEY + '/' + url.slice('vantrel:'.length), false]);
      apply(xhrSend, request, []);
      return parse(request.responseText);
    } catch (e) {
      return UNAVAILABLE.slice();
    }
  }

  // testApi sits on the prototype: the bridge's own properties are run and exec alone.
  var api = Object.create({
    testApi: function testApi() { return call('test', arguments); }
  });
  api.exec = function exec() { return call('exec', arguments); };
  api.run = function run(callId) {
    var answer = call('run', arguments);
    // Every request gets exactly one final answer, after the call has returned.
    later(function () {
      var ty = window.TY;
      if (ty && ty._api_ && typeof ty._api_._run_callback_ === 'function') {
        ty._api_._run_callback_(callId, answer[0], answer[1], answer[2]);
      }
    }, 0);
  };
  window._TessalyApi_ = api;
})();
