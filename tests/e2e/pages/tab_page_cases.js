// Put into the tab-strip page before its own script: a stand-in for the
// shell's bridge that answers every command, and, once the first tab stands,
// a run through titles, rendering, borders, switching, closing and the Ctrl keys that ends with
// "TAB CASES {json}" on the console.
(function () {
  "use strict";

  const calls = [];
  let firstArgs = null;
  // Defined over the shell's own bridge, which every document of the window has.
  Object.defineProperty(window, "__KVSHELL_INTERNALS__", {
    configurable: true,
    value: {
      invoke(command, args) {
        calls.push({ command, tabId: args.tabId });
        firstArgs = firstArgs || args;
        return Promise.resolve(null);
      },
    },
  });

  // The strip: each item's id, with "*" for the active one.
  function strip() {
    return [...document.getElementById("tabsBar").children].map(
      (item) => item.id + (item.classList.contains("active") ? "*" : ""),
    );
  }

  function status() {
    return { text: statusText.textContent, dot: getComputedStyle(statusDot).backgroundColor };
  }

  async function until(done) {
    while (!done()) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  window.addEventListener("load", async () => {
    const report = {};
    await until(() => tabs.length === 1);
    const area = webviewsContainer.getBoundingClientRect();
    report.first = { strip: strip(), status: status(), title: tabs[0].title, url: tabs[0].url };
    report.placeholder = { top: area.top, filled: area.width > 0 && area.height > 0 };
    report.firstArgs = firstArgs;
    report.firstArgsFitArea = firstArgs.width === area.width && firstArgs.height === area.height;

    const base = "https://site.example";
    report.titles = [
      base + "/", base + "/index.html", base + "/search?q=1", base + "/user/subscribe",
      base + "/subscription-detail/7", base + "/login", base + "/searchlogin", base + "/a/b/page",
      base + "/a/b/", "not a url",
    ].map(titleFromUrl);

    tabs[0].title = "<b>&\"'";
    renderTabs();
    report.rendered = {
      text: document.querySelector("#tab-1 .tab-title").textContent,
      html: document.querySelector("#tab-1 .tab-title").innerHTML,
      close: document.querySelector("#tab-1 .tab-close").title,
    };

    await newTab();
    await newTab(base + "/login");
    report.afterNew = { strip: strip(), title: tabs[2].title };
    // Each side of an inactive and of the active item.
    report.borders = ["#tab-1", "#tab-3"].map((selector) => {
      const style = getComputedStyle(document.querySelector(selector));
      return ["Top", "Right", "Bottom", "Left"].map((side) =>
        [style[`border${side}Width`], style[`border${side}Style`], style[`border${side}Color`]].join(" "),
      );
    });
    document.querySelector("#tab-2 .tab-title").click();
    await until(() => tabs[1].active);
    report.afterSwitch = strip();
    document.querySelector("#tab-2 .tab-close").click();
    await until(() => tabs.length === 2 && tabs[1].active);
    report.afterCloseMiddle = strip();
    await closeTab(99);
    report.afterUnknown = strip();
    await closeTab(3);
    await until(() => tabs[0].active);
    report.afterCloseLast = strip();
    await closeTab(1);
    report.onlyTab = { strip: strip(), status: status() };
    report.calls = calls.slice();

    // Ctrl with Shift is not Ctrl+T or Ctrl+W; Ctrl+T alone is.
    function press(key, shiftKey) {
      const event = new KeyboardEvent("keydown", { key, ctrlKey: true, shiftKey, bubbles: true, cancelable: true });
      document.dispatchEvent(event);
      return event.defaultPrevented;
    }
    report.keys = { shiftW: press("W", true), shiftT: press("T", true) };
    await new Promise((resolve) => setTimeout(resolve, 0));
    report.keys.afterShifted = { tabs: tabs.length, calls: calls.length - report.calls.length };
    report.keys.t = press("t", false);
    await until(() => tabs.length === 2);
    report.keys.afterT = strip();
    console.log("TAB CASES " + JSON.stringify(report));
  });
})();
