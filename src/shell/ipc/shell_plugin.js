// The command-execution plug-in's page script: a link that opens a new window
// with a web, mail or telephone address goes to the system's handler instead.
(function () {
  'use strict';
  var schemes = ['http://', 'https://', 'mailto:', 'tel:'];

  function opensExternally(link) {
    if (!link || link.target !== '_blank' || typeof link.href !== 'string' || link.href === '') {
      return false;
    }
    return schemes.some(function (scheme) { return link.href.indexOf(scheme) === 0; });
  }

  function onClick(event) {
    var link = event.target && event.target.closest ? event.target.closest('a') : null;
    if (!opensExternally(link)) {
      return;
    }
    event.preventDefault();
    window.__KVSHELL_INTERNALS__.invoke('plugin:shell|open', { path: link.href }).catch(function () {});
  }

  function install() {
    if (document.body) {
      document.body.addEventListener('click', onClick, false);
    }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', install);
  } else {
    install();
  }
})();
