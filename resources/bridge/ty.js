(function () {
    // Built already for this document by the window that made it: a new
    // empty frame or a window.open('') window gets TY at once, not after a task.
    var _madeFor = Symbol.for('vantrel.ty.document');
    if (window.document && window.TY && window.TY[_madeFor] === window.document) {
        return;
    }

    console.log('Tessaly Script Start');

    var _callIdPrefix = '';
    var _nextCallId = 1;
    var _transactions = {};
    var _listeners = [];

    // A falsy json still has to reach the host as an object body.
    function _jsonText(value) {
        return JSON.stringify(value || {});
    }

    function TYAjaxRequest() {
        this.callId = '';
        this.path = '';
        this.command = '';
        this.txt = '';
        this.json = undefined;
        this.callback = undefined;

        this.init = function () {
            this.callId = _callIdPrefix + _nextCallId;
            _nextCallId += 1;
        };

        this.run = function () {
            // Stored first: the native side may answer before run returns.
            _transactions[this.callId] = this;
            var body = _jsonText(this.json);
            return _TessalyApi_.run(this.callId, this.path, this.command, this.txt, body);
        };

        this.init();
    }

    function TYResult() {
        this.status = 0;
        this.txt = '';
        this.json = undefined;
    }

    window.TY = {};
    Object.defineProperty(TY, _madeFor, { value: window.document });
    TY._api_ = {};
    console.log('ty object have done');

    TY._api_._run_callback_ = function (callId, status, txt, json) {
        if (!_transactions) {
            return;
        }
        var request = _transactions[callId];
        if (request && request.callback) {
            request.callback(status, txt, json);
        }
        // Statuses below 200 are progress; the request stays open for more.
        if (status >= 200) {
            delete _transactions[callId];
        }
    };

    TY._api_._run_notify_ = function (path, notification, txt, json) {
        if (!_listeners) {
            return;
        }
        for (var i = 0; i < _listeners.length; i++) {
            var entry = _listeners[i];
            if (entry.path != '*' && entry.path != path) {
                continue;
            }
            if (entry.notification != '*' && entry.notification != notification) {
                continue;
            }
            entry.callback(path, notification, txt, json);
        }
    };

    TY.exec = function (path, command, txt, json) {
        var body = _jsonText(json);
        var rst = _TessalyApi_.exec(path, command, txt, body);
        var result = new TYResult();
        result.status = rst[0];
        result.txt = rst[1];
        if (rst[2] != '') {
            result.json = JSON.parse(rst[2]);
        }
        return result;
    };

    TY.ajax = function (path, command, txt, json, callback) {
        var request = new TYAjaxRequest();
        request.path = path;
        request.command = command;
        request.txt = txt;
        request.json = json;
        request.callback = callback;
        return request.run();
    };

    TY.subscribe = function (path, notification, callback) {
        _listeners.push({ path: path, notification: notification, callback: callback });
    };

    TY.term = function () {
        _listeners.splice(0, _listeners.length);
        _listeners = undefined;
        _transactions = undefined;
    };

    window.addEventListener('unload', function () {
        TY.term();
        window.TY = undefined;
    });

    TY.test = function () {
        return _TessalyApi_.testApi('test-api');
    };

    console.log('Tessaly Script Complete');
})();
