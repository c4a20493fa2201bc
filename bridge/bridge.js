// The page side of the host bridge: installs _TessalyApi_ in this script
// context before any of the page's own scripts run. Each call is one
// synchronous round trip to the host, which answers with the JSON text of
// [status, txt, json] (status values: bridge/exec_message.h). The call travels
// as a JavaScript prompt that the host answers itself (the engine's fastest
// synchronous path, several times faster than a request), or, where the
// engine suppresses prompts, as a synchronous request on the "vantrel:" scheme.
//
// It also hands the bridge and the page script (TY) to every same-origin
// window that this one makes empty: an appended frame without an address, or
// window.open(''). The engine runs its own scripts there only after a task,
// while the code that made the window can look at it at once. `pageScript` is
// the page script's text, filled in by the injector (bridge/inject_bridge.cpp).
(function vantrelBridge(pageScript) {
  'use strict';
  // Taken now, so that a page replacing these later cannot reroute its bridge.
  var doc = window.document;
  var getOwn = Object.getOwnPropertyDescriptor;
  var define = Object.defineProperty;
  var apply = window.Reflect.apply;
  // Marks the bridge made for one document: the window that made this one may
  // have given it already, and then it stays as it is.
  var MADE_FOR = Symbol.for('vantrel.bridge.document');
  var given = getOwn(window, '_TessalyApi_');
  if (given && given.value && given.value[MADE_FOR] === doc) return;

  var source = apply(Function.prototype.toString, vantrelBridge, []);
  var XHR = window.XMLHttpRequest;
  var xhrOpen = XHR.prototype.open;
  var xhrSend = XHR.prototype.send;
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
  var shared = {
    testApi: function testApi() { return call('test', arguments); }
  };
  define(shared, MADE_FOR, { value: doc });
  var api = Object.create(shared);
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

  // On a Wayland desktop the engine's capturer sees nothing of the screen:
  // getDisplayMedia goes to the desktop's picker through the host instead
  // (client/portal_screen_share.h), and the frames that come back on a socket
  // become a live track. The host fills in the mark there, nowhere else.
  var SCREEN_SHARE = '@VANTREL_SCREEN_SHARE@';  // bridge/fun_routing.h: kScreenSharePlaceholder
  var Generator = window.MediaStreamTrackGenerator;
  var Media = window.MediaDevices;
  if (SCREEN_SHARE === 'portal' && typeof Generator === 'function' && typeof window.VideoFrame === 'function' &&
      Media && typeof Media.prototype.getDisplayMedia === 'function') {
    var Socket = window.WebSocket;
    var VideoFrame = window.VideoFrame;
    var MediaStream = window.MediaStream;
    var Failure = window.DOMException;
    var Promise = window.Promise;
    var Bytes = window.Uint8Array;
    var View = window.DataView;
    var now = window.performance.now.bind(window.performance);
    var activation = getOwn(Navigator.prototype, 'userActivation');
    var trackStop = window.MediaStreamTrack.prototype.stop;
    var closeSocket = Socket.prototype.close;
    var getDisplayMedia = Media.prototype.getDisplayMedia;
    var refused = function () { return new Failure('Permission denied', 'NotAllowedError'); };
    // A frame shares only where its embedder allowed it (allow="display-capture"
    // for another origin's frame). Without the policy's own answer, only the
    // top document may.
    var policy = doc.featurePolicy;
    var allowsFeature = policy && Object.getPrototypeOf(policy).allowsFeature;
    var isTop = window.top === window;
    var mayCapture = function () {
      if (typeof allowsFeature !== 'function') return isTop;
      try { return apply(allowsFeature, policy, ['display-capture']) === true; } catch (e) { return false; }
    };
    var share = function getDisplayMedia() {
      return new Promise(function (resolve, reject) {
        if (!mayCapture()) { reject(refused()); return; }
        // As the engine does: only right after the user acted in this page.
        var state = activation && activation.get ? apply(activation.get, window.navigator, []) : null;
        if (state && !state.isActive) { reject(refused()); return; }
        var answer = call('screen', []);
        if (answer[0] !== 200 || !answer[2]) { reject(refused()); return; }
        var socket = new Socket(answer[2]);
        socket.binaryType = 'arraybuffer';
        var track = null;
        var writer = null;
        var writing = false;
        var stopped = false;
        function end() {
          try { apply(closeSocket, socket, []); } catch (e) { /* closed already */ }
        }
        // One description of the frames for the whole share, and no closures
        // a frame: only the frame itself is new each time.
        var frameInit = {
          format: 'I420', codedWidth: 0, codedHeight: 0, timestamp: 0,
          colorSpace: { primaries: 'bt709', transfer: 'iec61966-2-1', matrix: 'smpte170m', fullRange: false },
        };
        function written() { writing = false; }
        function failed() { writing = false; end(); }
        // A frame comes in pieces (client/portal_screen_share.h), gathered
        // into one array that is kept from frame to frame while the size holds.
        var picture = null;
        var filled = 0;
        socket.onmessage = function (event) {
          var data = event.data;
          if (!(data instanceof window.ArrayBuffer)) return;
          var at = 0;
          if (!picture || filled === picture.length) {
            if (data.byteLength < 8) { end(); return; }
            var header = new View(data, 0, 8);
            var width = header.getUint32(0, true);
            var height = header.getUint32(4, true);
            if (!width || !height || width > 16384 || height > 16384) { end(); return; }
            var size = width * height + 2 * Math.ceil(width / 2) * Math.ceil(height / 2);
            if (!picture || picture.length !== size) picture = new Bytes(size);
            frameInit.codedWidth = width;
            frameInit.codedHeight = height;
            filled = 0;
            at = 8;
          }
          if (data.byteLength - at > picture.length - filled) { end(); return; }
          picture.set(new Bytes(data, at), filled);
          filled += data.byteLength - at;
          if (filled < picture.length) return;
          if (!track) {
            track = new Generator({ kind: 'video' });
            writer = track.writable.getWriter();
            // Stopping the track ends the sharing, and the desktop's session.
            define(track, 'stop', {
              configurable: true, writable: true,
              value: function stop() { stopped = true; end(); return apply(trackStop, this, arguments); },
            });
            resolve(new MediaStream([track]));
          }
          // The newest frame counts: one the page has not taken yet is dropped.
          if (writing || track.readyState !== 'live') return;
          var frame;
          frameInit.timestamp = Math.round(now() * 1000);
          try { frame = new VideoFrame(picture, frameInit); } catch (e) { end(); return; }
          writing = true;
          writer.write(frame).then(written, failed);
        };
        socket.onclose = function (event) {
          if (!track) {
            reject(event.code === 4500 ? new Failure('Could not start video source', 'NotReadableError') : refused());
            return;
          }
          // The track ends with the sharing; one the page stopped says nothing.
          writer.close().catch(function () {});
          if (stopped) return;
          stopped = true;
          if (track.readyState === 'live') apply(trackStop, track, []);
          track.dispatchEvent(new window.Event('ended'));
        };
      });
    };
    define(share, 'length', { value: getDisplayMedia.length });
    Media.prototype.getDisplayMedia = share;
  }

  // A window this one made, still showing its first empty document, gets the
  // bridge and the page script now, run in its own realm with its own
  // primitives, exactly as its own injection would later (which then leaves
  // them). A cross-origin window throws on the first look and is left alone,
  // as is one whose page forbids evaluated code.
  function give(child) {
    if (!child || child === window) return;
    try {
      var childDoc = child.document;
      if (!childDoc || childDoc.URL !== 'about:blank') return;
      var present = getOwn(child, '_TessalyApi_');
      if (present && present.value && present.value[MADE_FOR] === childDoc) return;
      var install = new child.Function('pageScript', '(' + source + ')(pageScript);\n' + pageScript);
      install(pageScript);
    } catch (e) { /* its own injection follows */ }
  }

  var nameOf = (getOwn(Element.prototype, 'localName') || {}).get;
  var targetOf = (getOwn(Event.prototype, 'target') || {}).get;
  var attribute = Element.prototype.getAttribute;
  var frameGetters = [];

  // A frame on its way to an address keeps its empty document only until that
  // commits, and a same-origin one then keeps the window: that document's own
  // injection gives the bridge, as for any loaded document.
  function loading(element) {
    try {
      var address = apply(attribute, element, ['src']) || apply(attribute, element, ['data']);
      return (address !== null && address !== '' && address !== 'about:blank') ||
          apply(attribute, element, ['srcdoc']) !== null;
    } catch (e) {
      return true;
    }
  }

  // Frame elements' contentWindow and contentDocument hand out the window.
  function wrapGetter(type, name, toWindow) {
    if (typeof type !== 'function' || !type.prototype) return;
    var d = getOwn(type.prototype, name);
    if (!d || typeof d.get !== 'function') return;
    // Wrapped already where a window outlives its first document.
    var original = d.get[MADE_FOR] || d.get;
    if (name === 'contentWindow') frameGetters.push(original);
    if (original !== d.get) return;
    d.get = function () {
      var value = apply(original, this, []);
      if (value && !loading(this)) give(toWindow(value));
      return value;
    };
    define(d.get, 'name', { value: 'get ' + name });
    define(d.get, MADE_FOR, { value: original });
    define(type.prototype, name, d);
  }

  var viewOf = (getOwn(Document.prototype, 'defaultView') || {}).get;
  function windowOfDocument(value) { return value && viewOf ? apply(viewOf, value, []) : null; }
  function itself(value) { return value; }
  [window.HTMLIFrameElement, window.HTMLFrameElement, window.HTMLObjectElement].forEach(function (type) {
    wrapGetter(type, 'contentWindow', itself);
    wrapGetter(type, 'contentDocument', windowOfDocument);
  });

  // An empty frame's document is complete as it is inserted: its load event
  // comes before appendChild (or innerHTML, or the parser) returns, so it is
  // the first moment the frame exists, before frames[i] or its name can reach
  // it. Load events do not bubble; they pass the document on the way down.
  if (nameOf && targetOf) {
    doc.addEventListener('load', function (event) {
      var element = apply(targetOf, event, []);
      var name;
      try { name = apply(nameOf, element, []); } catch (e) { return; }
      if (name !== 'iframe' && name !== 'frame') return;
      for (var i = 0; i < frameGetters.length; ++i) {
        try { give(apply(frameGetters[i], element, [])); return; } catch (e) { /* the other kind */ }
      }
    }, true);
  }

  var openWindow = window.open;
  if (typeof openWindow === 'function' && !openWindow[MADE_FOR]) {
    var opened = function open() {
      var child = apply(openWindow, this, arguments);
      var url = arguments[0];
      if (url === undefined || url === '' || url === 'about:blank') give(child);
      return child;
    };
    define(opened, MADE_FOR, { value: true });
    window.open = opened;
  }
})(/* page script */ '');
