// Runs before the desktop-API script: stands in for the page's own fetch,
// XMLHttpRequest.open and window.open to record what the script hands on; once
// the page has loaded it runs the cases and writes "PRELOAD {json}" to the console.
(function () {
  "use strict";

  const seen = { fetch: [], xhr: [], pageOpen: [], external: [] };

  window.fetch = function (input, options) {
    seen.fetch.push({ input: String(input), credentials: options && options.credentials });
    return Promise.resolve(new Response(""));
  };
  XMLHttpRequest.prototype.open = function (method, url) {
    seen.xhr.push(String(url));
  };
  window.open = function (url, target) {
    seen.pageOpen.push(target === undefined ? { url: url === undefined ? null : url } : { url, target });
    return "page's own";
  };

  if (window.pageMode === "desktop") {
    // The shell's internal bridge, without its public script API.
    if (!window.__KVSHELL_INTERNALS__) {
      window.__KVSHELL_INTERNALS__ = { invoke: () => Promise.reject("not for this page") };
    }
  } else {
    delete window.__KVSHELL_INTERNALS__;
  }

  // A click on a link of the page, as the page's own listeners see it.
  function click(href, target) {
    const link = document.createElement("a");
    link.href = href;
    link.textContent = href;
    if (target) {
      link.target = target;
    }
    document.getElementById("links").appendChild(link);
    const outcome = { href, reachedPage: false };
    const listener = (event) => {
      outcome.reachedPage = true;
      outcome.prevented = event.defaultPrevented;
      if (!target) {
        event.preventDefault(); // the test page stays where it is
      }
    };
    window.addEventListener("click", listener);
    const notPrevented = link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    window.removeEventListener("click", listener);
    if (!outcome.reachedPage) {
      outcome.prevented = !notPrevented;
    }
    return outcome;
  }

  async function desktopCases(report) {
    report.desktopInfo = JSON.parse(JSON.stringify(window.__KORVESSA_DESKTOP__));
    report.apiBase = KorvessaDesktop.getApiBase();

    fetch("/api/x");
    fetch("//cdn/x", { credentials: "omit" });
    const callerOptions = { credentials: "same-origin" };
    fetch("https://other/x", callerOptions);
    report.callerOptions = callerOptions.credentials;
    for (const url of ["/api/y", "//cdn/y", "https://other/y"]) {
      new XMLHttpRequest().open("GET", url);
    }

    const openExternal = KorvessaDesktop.openExternal;
    KorvessaDesktop.openExternal = function (url) {
      seen.external.push(url);
      return openExternal.call(this, url);
    };
    const base = report.apiBase;
    report.clicks = [
      click("https://other.example/x"),
      click(base + "/page"),
      click("http://localhost:8080/x"),
    ];
    report.openReturns = [
      window.open("https://other.example/w"),
      window.open(),
      window.open("ftp://files.example/x"),
    ];
    // Last: the script takes this window to the link's address.
    report.clicks.push(click(base + "/landed", "_blank"));
  }

  window.addEventListener("load", async () => {
    const report = {
      bridge: "__KVSHELL_INTERNALS__" in window,
      isDesktop: KorvessaDesktop.isDesktop(),
      version: await KorvessaDesktop.getVersion(),
      updates: await KorvessaDesktop.checkUpdates(),
    };
    if (window.pageMode === "desktop") {
      await desktopCases(report);
    } else {
      KorvessaDesktop.openExternal("https://other.example/z");
    }
    Object.assign(report, seen);
    console.log("PRELOAD " + JSON.stringify(report));
  });
})();
