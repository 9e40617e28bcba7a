/*
 * The desktop bridge, run at the start of every document of a panel window's
 * top frame, before any script of the page. Two independent parts:
 *
 *   tts_bridge            answers the panel's speech messages
 *                         ("pelko.tts.speak", "pelko.tts.stop", "pelko.tts.ping")
 *                         with the program's speech commands;
 *   launcher_scope_guard  sends the window back to its panel when it lands on
 *                         the platform's launcher entry page.
 *
 * Neither may ever break the page: every failure ends quietly. Built-ins are
 * taken when the script starts, before a page script could replace them.
 */

(function tts_bridge() {
  'use strict';
  try {
    if (window.__PELKO_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__PELKO_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__PELKO_DESKTOP__ = true;
  } catch (e) {
    return;
  }

  var MAKER_DOMAIN = '@MAKER_DOMAIN@';
  var MAX_TEXT = 400;
  var PREFIX = 'pelko.tts.';

  var NativeURL = window.URL;
  var PromiseCtor = window.Promise;
  var promiseThen = PromiseCtor.prototype.then;
  var ownLocation = window.location;

  // Per document: the first probe asks the program once; later ones use its answer.
  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function then(promise, onOk, onErr) {
    return promiseThen.call(promise, onOk, onErr);
  }

  function isThenable(p) {
    return !!p && typeof p.then === 'function';
  }

  function quiet(p) {
    try {
      if (isThenable(p)) then(PromiseCtor.resolve(p), null, function () {});
    } catch (e) {}
  }

  // A command call through the page API; null when there is none or it throws.
  function invoke(cmd, args) {
    try {
      var api = window.__WVL__;
      var core = api && api.core;
      if (!core || typeof core.invoke !== 'function') return null;
      return core.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  function endsWith(text, tail) {
    return text.length >= tail.length && text.slice(text.length - tail.length) === tail;
  }

  // The page itself, the maker's domain and its subdomains, and this machine.
  function isTrustedOrigin(origin) {
    try {
      if (origin === ownLocation.origin) return true;
      var host = new NativeURL(origin).hostname;
      return (
        host === MAKER_DOMAIN ||
        endsWith(host, '.' + MAKER_DOMAIN) ||
        host === 'localhost' ||
        host === '127.0.0.1'
      );
    } catch (e) {
      return false;
    }
  }

  // A promise of whether native speech is available. While the first probe is
  // pending, later ones give false at once.
  function probeNativeTts() {
    if (nativeTtsProbed) return PromiseCtor.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var p = invoke('tts_available', {});
    if (!isThenable(p)) {
      nativeTtsAvailable = false;
      return PromiseCtor.resolve(false);
    }
    return then(
      PromiseCtor.resolve(p),
      function (answer) {
        nativeTtsAvailable = !!answer;
        return nativeTtsAvailable;
      },
      function () {
        nativeTtsAvailable = false;
        return false;
      }
    );
  }

  function whenAvailable(action) {
    then(probeNativeTts(), function (ok) {
      if (!ok) return;
      try {
        action();
      } catch (e) {}
    }, function () {});
  }

  function speak(data) {
    var text = typeof data.text === 'string' ? data.text.slice(0, MAX_TEXT) : '';
    text = text.trim();
    if (!text) return;
    var lang = typeof data.lang === 'string' ? data.lang : 'fa-IR';
    var rate = typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
    whenAvailable(function () {
      quiet(invoke('tts_speak', { text: text, lang: lang, rate: rate }));
    });
  }

  function answerPing(ev) {
    var source = ev.source || window;
    var target = ev.origin === 'null' ? '*' : ev.origin;
    whenAvailable(function () {
      source.postMessage({ type: 'pelko.tts.pong' }, target);
    });
  }

  function onMessage(ev) {
    try {
      var data = ev.data;
      if (!data) return;
      var type = data.type;
      if (typeof type !== 'string' || type.slice(0, PREFIX.length) !== PREFIX) return;
      if (!isTrustedOrigin(ev.origin)) return;
      if (type === 'pelko.tts.speak') {
        speak(data);
      } else if (type === 'pelko.tts.stop') {
        if (nativeTtsAvailable) quiet(invoke('tts_stop', {}));
      } else if (type === 'pelko.tts.ping') {
        answerPing(ev);
      }
    } catch (e) {}
  }

  try {
    window.addEventListener('message', onMessage);
  } catch (e) {}
})();

(function launcher_scope_guard() {
  'use strict';
  try {
    if (window.__QV_SCOPE_GUARD__) return;
    window.__QV_SCOPE_GUARD__ = true;
  } catch (e) {
    return;
  }

  // Query keys of sign-in and sharing flows, which may pass through the launcher.
  var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'pelko_sso', 'signin', 'login', 'ticket'];
  var ENTRY_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
  var BOUNCE_KEY = 'pelko.scope.bounce';
  var BOUNCE_LIMIT = 3;
  var BOUNCE_WINDOW_MS = 15000;
  var FALLBACK_KEY = 'qvb';
  var FALLBACK_LIMIT = 2;

  var NativeURL = window.URL;
  var jsonParse = JSON.parse;
  var jsonStringify = JSON.stringify;
  var now = Date.now;

  function parse(text) {
    try {
      return new NativeURL(text);
    } catch (e) {
      return null;
    }
  }

  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
  }

  function isEntryPath(path) {
    return ENTRY_PATHS.indexOf(path) >= 0;
  }

  // "/app/<name>" of a path that begins so, else "".
  function panelPath(path) {
    if (path.slice(0, 5) !== '/app/') return '';
    var rest = path.slice(5);
    var end = rest.indexOf('/');
    var name = end < 0 ? rest : rest.slice(0, end);
    return name ? '/app/' + name : '';
  }

  // The address to return to from `currentUrl`, or "" to leave the page alone.
  function scopeTarget(startUrl, currentUrl, referrer) {
    try {
      var start = parse(startUrl);
      var current = parse(currentUrl);
      if (!start || !current) return '';
      if (!sameOrigin(start, current)) return '';
      var own = panelPath(start.pathname);
      if (!own) return '';
      // The maker's browser product may open any address.
      if (own === '/app/browser') return '';
      var path = current.pathname;
      if (path === own || path.slice(0, own.length + 1) === own + '/') return '';
      var params = current.searchParams;
      for (var i = 0; i < KEEP_PARAMS.length; i++) if (params.has(KEEP_PARAMS[i])) return '';
      if (isEntryPath(path)) return start.href;
      if (referrer) {
        var from = parse(referrer);
        if (from && sameOrigin(from, start) && isEntryPath(from.pathname)) return start.href;
      }
      return '';
    } catch (e) {
      return '';
    }
  }

  try {
    window.__qvScopeTarget = scopeTarget;
  } catch (e) {}

  // The counter in the address, when session storage cannot keep one.
  function returnByAddress(target) {
    try {
      var found = /[?&]qvb=(\d+)/.exec(String(window.location.href));
      var count = found ? parseInt(found[1], 10) : 0;
      if (count >= FALLBACK_LIMIT) return;
      var next = new NativeURL(target);
      next.searchParams.set(FALLBACK_KEY, String(count + 1));
      window.location.replace(next.href);
    } catch (e) {}
  }

  try {
    if (window.top !== window) return;
    var panel = window.__QV_PANEL_URL;
    if (typeof panel !== 'string' || !panel) return;
    var referrer = '';
    try {
      referrer = String(document.referrer || '');
    } catch (e) {
      referrer = '';
    }
    var target = scopeTarget(panel, String(window.location.href), referrer);
    if (!target) return;

    // Returns within a short time are counted, so a panel that keeps sending
    // the window to the launcher cannot make it bounce forever.
    var stored;
    try {
      var storage = window.sessionStorage;
      var t = now();
      var count = 0;
      var raw = storage.getItem(BOUNCE_KEY);
      if (raw !== null) {
        var last = jsonParse(raw);
        if (
          last &&
          typeof last === 'object' &&
          typeof last.t === 'number' &&
          t - last.t < BOUNCE_WINDOW_MS &&
          typeof last.n === 'number'
        ) {
          count = last.n | 0;
        }
      }
      if (count >= BOUNCE_LIMIT) return;
      storage.setItem(BOUNCE_KEY, jsonStringify({ n: count + 1, t: t }));
      stored = true;
    } catch (e) {
      stored = false;
    }
    if (stored) window.location.replace(target);
    else returnByAddress(target);
  } catch (e) {}
})();
