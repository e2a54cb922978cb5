// Included by every test page: reports to the test site what a click did, so
// the test can tell an intercepted click from one the page handled itself.
(function () {
  'use strict';

  // Every report carries the watcher cycles counted in this document so far.
  function report(fields) {
    fields.page = location.pathname + location.search;
    fields.cycles = cycles;
    navigator.sendBeacon('/report', JSON.stringify(fields));
  }
  window.korvessaReport = report;

  // A line on the console for the test, after every message the page wrote
  // before it (the test's console list leaves these lines out).
  function mark(what) {
    console.log('KORVESSA PROBE ' + what + ' ' + location.pathname + location.search);
  }

  // Counts the link-hook watcher's cycles in this document: each cycle reads
  // the hook's last address once, and the cycle that hooks the page sets it.
  // An address set before this script ran was set by a cycle in an unhooked
  // document, which every cycle hooks: that was the first.
  // The page's own reads go through korvessaHookedUrl, which counts nothing.
  var cycles = 0;
  var lastUrl = window.__KORVESSA_LAST_URL__;
  function hooked(url) {
    lastUrl = url;
    report({ kind: 'hooked', url: url, cycle: cycles });
  }
  Object.defineProperty(window, '__KORVESSA_LAST_URL__', {
    configurable: true,
    get: function () {
      cycles += 1;
      // Once the cycle's script has run to its end.
      var cycle = cycles;
      setTimeout(function () { mark('cycle ' + cycle); }, 0);
      return lastUrl;
    },
    set: hooked
  });
  window.korvessaHookedUrl = function () { return lastUrl; };
  if (lastUrl !== undefined) {
    cycles = 1;
    hooked(lastUrl);
  }

  function desktopInfo() {
    return JSON.stringify(window.__KORVESSA_DESKTOP__) || 'undefined';
  }

  // Listeners the link hook must keep from running: on the body in both phases
  // and on every element that a test marks with data-own-listener.
  var ran = [];
  function note(name) {
    return function () { ran.push(name); };
  }

  // The window's capture phase runs before the hook's listener on the document,
  // so every click is seen here; its outcome is read once dispatch has ended.
  window.addEventListener('click', function (event) {
    ran = [];
    setTimeout(function () {
      report({
        kind: 'click',
        prevented: event.defaultPrevented,
        ran: ran,
        opened: window.korvessaOpened === undefined ? 'not called' : String(window.korvessaOpened),
        desktop: desktopInfo()
      });
    }, 0);
  }, true);

  function centre(element) {
    var box = element.getBoundingClientRect();
    var ratio = window.devicePixelRatio || 1;
    return { x: Math.round((box.left + box.width / 2) * ratio), y: Math.round((box.top + box.height / 2) * ratio) };
  }

  window.addEventListener('load', function () {
    document.body.addEventListener('click', note('body capture'), true);
    document.body.addEventListener('click', note('body'), false);
    document.querySelectorAll('[data-own-listener]').forEach(function (element) {
      element.addEventListener('click', note(element.getAttribute('data-own-listener')), false);
    });
    var hit = document.getElementById('hit');
    mark('loaded');
    report({
      kind: 'loaded',
      hit: hit ? centre(hit) : null,
      desktop: desktopInfo(),
      history: history.length
    });
  });
})();
