// Included by the page-command test pages: calls commands through the shell's
// bridge and reports how each call settled on the console, where the test reads
// it from the program's standard error.
(function () {
  'use strict';
  if (window.korvessaCommands) {
    return;
  }

  function report(fields) {
    fields.page = location.pathname;
    console.log('KORVESSA REPORT ' + JSON.stringify(fields));
  }

  function settle(cmd) {
    var started = Date.now();
    return window.__KVSHELL_INTERNALS__.invoke(cmd).then(
      function (value) { return { cmd: cmd, resolved: value === undefined ? 'undefined' : value }; },
      function (reason) { return { cmd: cmd, rejected: String(reason), ms: Date.now() - started }; });
  }

  // One after the other, each settled before the next starts.
  function inTurn(commands) {
    return commands.reduce(function (done, cmd) {
      return done.then(function (list) {
        return settle(cmd).then(function (result) { list.push(result); return list; });
      });
    }, Promise.resolve([]));
  }

  // All at once.
  function together(commands) {
    return Promise.all(commands.map(settle));
  }

  window.korvessaCommands = { report: report, settle: settle, inTurn: inTurn, together: together };
})();
