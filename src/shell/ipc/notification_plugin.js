// The notification plug-in's page script: the page's Notification object sends
// its notifications and permission requests to the plug-in. Its permission is
// "default" while this script runs, "denied" once it has run, and afterwards
// whatever the plug-in answers to a permission request.
(function () {
  'use strict';
  var permission = 'default';

  function invoke(cmd, payload) {
    return window.__KVSHELL_INTERNALS__.invoke(cmd, payload);
  }

  function Notification(title, options) {
    if (!(this instanceof Notification)) {
      throw new TypeError("Failed to construct 'Notification': use the 'new' operator.");
    }
    var fields = Object.assign({}, options || {}, { title: String(title) });
    Object.keys(fields).forEach(function (name) {
      this[name] = fields[name];
    }, this);
    invoke('plugin:notification|notify', { options: fields }).catch(function () {});
  }

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () { return permission; }
  });

  Notification.requestPermission = function () {
    return invoke('plugin:notification|request_permission').then(function (answer) {
      permission = answer;
      return answer;
    });
  };

  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
  permission = 'denied';
})();
