// Runs in the shell's own script world of the top document only: hands the
// bridge's window messages to the shell together with this document's address,
// which page scripts cannot change from their world.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.kvshellIpc;
  if (!handler || window !== window.top) {
    return;
  }
  document.addEventListener('__kvshell_ipc_message__', function (event) {
    if (typeof event.detail === 'string') {
      handler.postMessage(JSON.stringify({ document: location.href, message: event.detail }));
    }
  }, true);
})();
