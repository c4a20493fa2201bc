// The clipboard is written only during a user action in the page, as in
// Chromium. This engine lets a page that may write do so at any time (with
// execCommand('copy') too), so the shell leaves writing off: execCommand('copy')
// then writes only during a user action, by the engine's own rule, and
// navigator.clipboard.writeText() and write(), which the engine would refuse
// outright, are carried out here through that same command. A page that gets
// around this script finds only what the engine allows.
(function () {
  'use strict';
  if (typeof Clipboard !== 'function' || typeof UserActivation !== 'function') return;
  var apply = Reflect.apply;
  var getter = function (proto, name) { return Object.getOwnPropertyDescriptor(proto, name).get; };
  var execCommand = Document.prototype.execCommand;
  var hasFocus = Document.prototype.hasFocus;
  var addListener = EventTarget.prototype.addEventListener;
  var removeListener = EventTarget.prototype.removeEventListener;
  var preventDefault = Event.prototype.preventDefault;
  var stopPropagation = Event.prototype.stopImmediatePropagation;
  var clipboardData = getter(ClipboardEvent.prototype, 'clipboardData');
  var setData = DataTransfer.prototype.setData;
  var userActivation = getter(Navigator.prototype, 'userActivation');
  var isActive = getter(UserActivation.prototype, 'isActive');
  var featurePolicy = Document.prototype.hasOwnProperty('featurePolicy') ? getter(Document.prototype, 'featurePolicy') : null;
  var allowsFeature = typeof FeaturePolicy === 'function' ? FeaturePolicy.prototype.allowsFeature : null;
  var getType = typeof ClipboardItem === 'function' ? ClipboardItem.prototype.getType : null;
  var itemTypes = typeof ClipboardItem === 'function' ? getter(ClipboardItem.prototype, 'types') : null;
  var blobText = Blob.prototype.text;
  var isArray = Array.isArray;
  var Promise_ = Promise;
  var DOMException_ = DOMException;
  var TEXT_TYPES = ['text/plain', 'text/html'];

  function refused(message) { return new DOMException_(message, 'NotAllowedError'); }

  // The reasons Chromium gives for refusing a write, in its order.
  function refusal(doc) {
    if (allowsFeature && featurePolicy) {
      var policy = apply(featurePolicy, doc, []);
      if (policy && !apply(allowsFeature, policy, ['clipboard-write'])) {
        return refused('The Clipboard API has been blocked because of a permissions policy applied to the current document.');
      }
    }
    if (!apply(hasFocus, doc, [])) return refused('Document is not focused.');
    if (!apply(isActive, apply(userActivation, navigator, []), [])) return refused('Write permission denied.');
    return null;
  }

  // Puts `data` ({type: text}) on the clipboard through the copy command, whose
  // event only this listener sees.
  function copy(doc, data) {
    var written = false;
    function onCopy(event) {
      var transfer = apply(clipboardData, event, []);
      for (var i = 0; i < TEXT_TYPES.length; i++) {
        var type = TEXT_TYPES[i];
        if (Object.prototype.hasOwnProperty.call(data, type)) apply(setData, transfer, [type, data[type]]);
      }
      apply(preventDefault, event, []);
      apply(stopPropagation, event, []);
      written = true;
    }
    apply(addListener, window, ['copy', onCopy, true]);
    try {
      apply(execCommand, doc, ['copy', false]);
    } finally {
      apply(removeListener, window, ['copy', onCopy, true]);
    }
    return written;
  }

  function write(doc, data) {
    var why = refusal(doc);
    if (why) throw why;
    if (!copy(doc, data)) throw refused('Write permission denied.');
  }

  function replace(name, fn) {
    var original = Clipboard.prototype[name];
    if (typeof original !== 'function') return;
    Object.defineProperty(fn, 'name', { value: name });
    Object.defineProperty(fn, 'length', { value: original.length });
    Object.defineProperty(Clipboard.prototype, name, { value: fn, writable: true, enumerable: true, configurable: true });
  }

  replace('writeText', function writeText(text) {
    var doc = document;
    var given = arguments.length;
    return new Promise_(function (resolve) {
      if (given === 0) throw new TypeError("Failed to execute 'writeText' on 'Clipboard': 1 argument required, but only 0 present.");
      write(doc, { 'text/plain': String(text) });
      resolve();
    });
  });

  // Text items only (text/plain, text/html); the engine writes nothing else here.
  replace('write', function write_(items) {
    var doc = document;
    var why = refusal(doc);
    if (why) return Promise_.reject(why);
    if (!getType || !isArray(items) || items.length !== 1) {
      return Promise_.reject(refused('Write permission denied.'));
    }
    var item = items[0];
    var types = apply(itemTypes, item, []);
    var data = {};
    var reads = [];
    for (var i = 0; i < types.length; i++) {
      var type = types[i];
      if (TEXT_TYPES.indexOf(type) < 0) return Promise_.reject(refused('Type ' + type + ' not supported on write.'));
      reads.push(apply(getType, item, [type]).then(function (t, blob) {
        return apply(blobText, blob, []).then(function (text) { data[t] = text; });
      }.bind(null, type)));
    }
    return Promise_.all(reads).then(function () { write(doc, data); });
  });
})();
