// The dialog plug-in's page script: alert and confirm become the plug-in's
// message dialogs; confirm answers with a promise instead of a yes/no value.
(function () {
  'use strict';
  function text(message) {
    return message === undefined ? '' : String(message);
  }

  window.alert = function (message) {
    window.__KVSHELL_INTERNALS__.invoke('plugin:dialog|message', { message: text(message) }).catch(function () {});
  };

  window.confirm = function (message) {
    return window.__KVSHELL_INTERNALS__.invoke('plugin:dialog|confirm', { message: text(message) });
  };
})();
