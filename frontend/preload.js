// 澜汐云帆桌面版: the desktop API for pages of the site, and the rewrites that
// keep the site's requests on its own origin and its links in this window.
(function () {
  "use strict";

  window.__KORVESSA_DESKTOP__ = {
    version: "4.1.11",
    platform: "kvshell",
    apiBase: "@KORVESSA_SITE_ORIGIN@",
  };

  // The page's own functions, as they were before this script replaced them.
  const pageOpen = window.open;
  const pageFetch = window.fetch;
  const pageXhrOpen = XMLHttpRequest.prototype.open;

  function inDesktop() {
    return Boolean(window.__KVSHELL__ || window.__KVSHELL_INTERNALS__);
  }

  // Commands go through the shell's public script API, not its internal bridge.
  function invoke(command, args) {
    return window.__KVSHELL__.core.invoke(command, args);
  }

  function apiBase() {
    return window.__KORVESSA_DESKTOP__.apiBase;
  }

  function isSiteRelative(url) {
    return typeof url === "string" && url.startsWith("/") && !url.startsWith("//");
  }

  function isExternal(url, base) {
    return url.startsWith("http") && !url.startsWith(base) && !url.startsWith("http://localhost");
  }

  window.KorvessaDesktop = {
    isDesktop() {
      return inDesktop();
    },

    async getVersion() {
      if (!inDesktop()) {
        return "browser";
      }
      try {
        return await invoke("cmd_get_version", {});
      } catch (error) {
        console.error("getVersion failed:", error);
        return "unknown";
      }
    },

    async openExternal(url) {
      if (!inDesktop()) {
        pageOpen.call(window, url, "_blank");
        return;
      }
      try {
        await invoke("cmd_open_external", { url });
      } catch (error) {
        console.error("openExternal failed:", error);
      }
    },

    async showNotification(title, body) {
      if (!inDesktop()) {
        if (!("Notification" in window)) {
          return;
        }
        if (Notification.permission === "granted") {
          new Notification(title, { body });
        } else if (Notification.permission !== "denied") {
          if ((await Notification.requestPermission()) === "granted") {
            new Notification(title, { body });
          }
        }
        return;
      }
      try {
        await invoke("cmd_show_notification", { title, body });
      } catch (error) {
        console.error("showNotification failed:", error);
      }
    },

    async checkUpdates() {
      if (!inDesktop()) {
        return "browser mode";
      }
      try {
        return await invoke("cmd_check_updates", {});
      } catch (error) {
        console.error("checkUpdates failed:", error);
        return "error: " + error;
      }
    },

    getApiBase() {
      return window.__KORVESSA_DESKTOP__.apiBase;
    },
  };

  // Site-relative requests go to the site, always with its cookies.
  const fetchBase = apiBase();
  window.fetch = function (input, options) {
    const settings = options || {};
    settings.credentials = "include";
    const target = isSiteRelative(input) ? fetchBase + input : input;
    return pageFetch.call(this, target, settings);
  };

  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    const target = isSiteRelative(url) ? fetchBase + url : url;
    return pageXhrOpen.call(this, method, target, ...rest);
  };

  function onLoaded() {
    const base = apiBase();

    document.addEventListener(
      "click",
      (event) => {
        const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
        const href = link ? link.href : "";
        if (!href) {
          return;
        }
        if (isExternal(href, base)) {
          event.preventDefault();
          event.stopPropagation();
          window.KorvessaDesktop.openExternal(href);
        } else if (link.target === "_blank") {
          event.preventDefault();
          window.location.href = href;
        }
      },
      true,
    );

    window.open = function (url, ...rest) {
      if (!url) {
        return pageOpen.call(window, url, ...rest);
      }
      const text = String(url);
      if (isExternal(text, base)) {
        window.KorvessaDesktop.openExternal(text);
        return null;
      }
      if (text.startsWith(base) || text.startsWith("/") || text.startsWith("http://localhost")) {
        window.location.href = text;
        return null;
      }
      return pageOpen.call(window, url, ...rest);
    };

    console.log("澜汐云帆桌面版 preload 已加载, API_BASE:", base);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", onLoaded);
  } else {
    onLoaded();
  }
})();
