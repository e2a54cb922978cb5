// The page side of the shell's command bridge, added at document start to every
// document of a window. A call goes out as a POST to the shell's ipc scheme; when
// that fails in this document, it and every later call go as a window message.
// The shell fills in the invoke key and the system's name before adding it.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KVSHELL_INTERNALS__')) {
    return;
  }

  var invokeKey = '__KVSHELL_INVOKE_KEY_VALUE__';
  var osName = '__KVSHELL_OS_NAME_VALUE__';
  var relayEvent = '__kvshell_ipc_message__';
  // The Windows engine reaches custom schemes through http://<scheme>.localhost.
  var ipcBase = osName === 'windows' ? 'http://ipc.localhost/' : 'ipc://localhost/';

  // The engine's own fetch, taken before page scripts run: a page that wraps or
  // replaces fetch for its own requests must not see or change the bridge's.
  var nativeFetch = window.fetch.bind(window);

  var callbacks = new Map();
  var requestTransportFailed = false;

  function randomId() {
    var value = new Uint32Array(1);
    window.crypto.getRandomValues(value);
    return value[0];
  }

  function register(callback) {
    var id;
    do {
      id = randomId();
    } while (callbacks.has(id));
    callbacks.set(id, callback);
    return id;
  }

  function runCallback(id, data) {
    var callback = callbacks.get(id);
    if (!callback) {
      console.warn('kvshell: dropped the answer for callback ' + id +
        ': nothing waits for it here (was the page reloaded while the command ran?)');
      return;
    }
    callbacks.delete(id);
    callback(data);
  }

  function isBytes(payload) {
    return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
  }

  // Exactly the bytes a view shows (a subarray, a DataView), not the whole
  // buffer beneath it: what a request body of the view would carry.
  function bytesOf(payload) {
    return payload instanceof ArrayBuffer
      ? new Uint8Array(payload)
      : new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
  }

  function readAnswer(response) {
    var type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
    if (type === 'application/json') {
      return response.json();
    }
    if (type === 'text/plain') {
      return response.text();
    }
    return response.arrayBuffer();
  }

  function sendRequest(message) {
    var headers = new Headers((message.options && message.options.headers) || {});
    var body;
    if (isBytes(message.payload)) {
      headers.set('Content-Type', 'application/octet-stream');
      body = message.payload;
    } else {
      headers.set('Content-Type', 'application/json');
      body = JSON.stringify(message.payload);
    }
    headers.set('Kvshell-Callback', String(message.callback));
    headers.set('Kvshell-Error', String(message.error));
    headers.set('Kvshell-Invoke-Key', invokeKey);
    return nativeFetch(ipcBase + encodeURIComponent(message.cmd), { method: 'POST', body: body, headers: headers })
      .then(function (response) {
        var resolved = response.headers.get('Kvshell-Ipc-Response') === 'ok';
        return readAnswer(response).then(function (data) {
          return { id: resolved ? message.callback : message.error, data: data };
        });
      })
      .then(function (answer) {
        runCallback(answer.id, answer.data);
      }, function (reason) {
        console.warn('kvshell: the ipc request failed (' + reason + '); this page now sends its calls as window messages');
        requestTransportFailed = true;
        sendMessage(message);
      });
  }

  // Only the top document's relay hands messages to the shell, which takes its
  // address as the origin; a frame cannot pass its calls off as the top document's.
  function sendMessage(message) {
    if (window !== window.top) {
      runCallback(message.error, 'window messages carry calls of the top document only');
      return;
    }
    var payload = isBytes(message.payload) ? Array.from(bytesOf(message.payload)) : message.payload;
    var options = Object.assign({}, message.options, { customProtocolIpcBlocked: true });
    var text = JSON.stringify({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      payload: payload,
      options: options,
      __KVSHELL_INVOKE_KEY__: invokeKey
    });
    document.dispatchEvent(new CustomEvent(relayEvent, { detail: text }));
  }

  function invoke(cmd, payload, options) {
    if (payload === undefined) {
      payload = {};
    }
    return new Promise(function (resolve, reject) {
      var callback, error;
      callback = register(function (value) {
        callbacks.delete(error);
        resolve(value);
      });
      error = register(function (value) {
        callbacks.delete(callback);
        reject(value);
      });
      var message = { cmd: String(cmd), callback: callback, error: error, payload: payload, options: options };
      if (requestTransportFailed) {
        sendMessage(message);
      } else {
        sendRequest(message);
      }
    });
  }

  Object.defineProperty(window, '__KVSHELL_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, runCallback: runCallback, os: osName }),
    writable: false,
    enumerable: false,
    // A page may remove or redefine its own bridge (it reaches only its own calls).
    configurable: true
  });
})();
