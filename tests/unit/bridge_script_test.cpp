// The desktop bridge script, run in JavaScriptCore with a small stand-in of
// the page around it: `window`, `location`, `document.referrer`, session
// storage, the page API's invoke, and a `URL` backed by the program's own
// WHATWG parser (plain JavaScriptCore has none).
#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/gobj.hpp"
#include "build_settings.hpp"
#include "common/start_address.hpp"
#include "weburl/url.hpp"

namespace embedded {
extern const std::string_view desktop_bridge_script;
}

namespace {

using base::GRef;

char* parse_url_json(const char* text, gpointer) {
    auto u = weburl::parse(text ? text : "");
    if (!u) return g_strdup("");
    nlohmann::json j = {
        {"href", u->href()},
        {"protocol", u->scheme + ":"},
        {"hostname", u->host.value_or("")},
        {"port", u->port ? std::to_string(*u->port) : ""},
        {"pathname", u->path},
        {"search", u->query && !u->query->empty() ? "?" + *u->query : ""},
        {"hash", u->fragment && !u->fragment->empty() ? "#" + *u->fragment : ""},
        {"origin", u->origin()},
    };
    return g_strdup(j.dump().c_str());
}

// URL and URLSearchParams as far as the bridge uses them.
constexpr const char* url_shim = R"JS(
(function () {
  function decode(s) { return decodeURIComponent(s.replace(/\+/g, ' ')); }
  function Params(url) { this._url = url; }
  Params.prototype._pairs = function () {
    var q = this._url.search.slice(1);
    return q ? q.split('&') : [];
  };
  Params.prototype.has = function (key) {
    return this._pairs().some(function (p) { return decode(p.split('=')[0]) === key; });
  };
  Params.prototype.set = function (key, value) {
    var out = [], done = false, entry = encodeURIComponent(key) + '=' + encodeURIComponent(value);
    this._pairs().forEach(function (p) {
      if (decode(p.split('=')[0]) !== key) out.push(p);
      else if (!done) { out.push(entry); done = true; }
    });
    if (!done) out.push(entry);
    var u = this._url;
    u.search = '?' + out.join('&');
    u.href = u.protocol + '//' + u.host + u.pathname + u.search + u.hash;
  };
  function URL(text) {
    var j = __parseUrl(String(text));
    if (!j) throw new TypeError('Invalid URL');
    var p = JSON.parse(j);
    for (var k in p) this[k] = p[k];
    this.host = p.hostname + (p.port ? ':' + p.port : '');
    this.searchParams = new Params(this);
  }
  URL.prototype.toString = function () { return this.href; };
  this.URL = URL;
})();
)JS";

struct PageSetup {
    std::string href = quennet::panel_start_url();
    std::string referrer;
    bool top = true;
    bool panel_url = true;
    // "ok", or "throws" for storage that cannot be used at all.
    std::string storage = "ok";
    std::optional<std::string> bounce;  // the stored counter text
    std::int64_t now = 1700000000000;
    // The page API's answer to tts_available: "true", "false", "reject",
    // "pending", "absent" (no page API), "throws" (invoke throws).
    std::string tts = "true";
};

// One document with the bridge injected.
class Page {
public:
    explicit Page(const PageSetup& s) : ctx_(GRef<JSCContext>::adopt(jsc_context_new())) {
        GRef<JSCValue> fn = GRef<JSCValue>::adopt(jsc_value_new_function(
            ctx_.get(), "__parseUrl", G_CALLBACK(parse_url_json), nullptr, nullptr, G_TYPE_STRING, 1, G_TYPE_STRING));
        jsc_context_set_value(ctx_.get(), "__parseUrl", fn.get());
        run(url_shim);
        nlohmann::json cfg = {{"href", s.href},        {"referrer", s.referrer}, {"top", s.top},
                              {"panelUrl", s.panel_url}, {"storage", s.storage},  {"now", s.now},
                              {"tts", s.tts},          {"panel", quennet::panel_start_url()}};
        if (s.bounce) cfg["bounce"] = *s.bounce;
        run("var __cfg = " + cfg.dump() + ";" + R"JS(
var window = this;
window.self = window;
window.top = __cfg.top ? window : {};
var __calls = [], __replaced = [], __posted = [], __listeners = [], __store = {};
if (__cfg.bounce !== undefined) __store['pelko.scope.bounce'] = __cfg.bounce;
var __now = __cfg.now;
Date.now = function () { return __now; };
window.location = {
  href: __cfg.href,
  origin: new URL(__cfg.href).origin,
  replace: function (u) { __replaced.push(String(u)); }
};
window.document = { referrer: __cfg.referrer };
window.sessionStorage = {
  getItem: function (k) {
    if (__cfg.storage === 'throws') throw new Error('SecurityError');
    return Object.prototype.hasOwnProperty.call(__store, k) ? __store[k] : null;
  },
  setItem: function (k, v) {
    if (__cfg.storage === 'throws') throw new Error('SecurityError');
    __store[k] = String(v);
  }
};
window.addEventListener = function (type, f) { if (type === 'message') __listeners.push(f); };
window.postMessage = function (m, o) { __posted.push(['window', m, o]); };
if (__cfg.tts !== 'absent') {
  window.__WVL__ = { core: { invoke: function (cmd, args) {
    __calls.push([cmd, args]);
    if (__cfg.tts === 'throws') throw new Error('boom');
    if (cmd !== 'tts_available') return Promise.resolve(null);
    if (__cfg.tts === 'reject') return Promise.reject('Command tts_available not allowed by ACL');
    if (__cfg.tts === 'pending') return new Promise(function () {});
    return Promise.resolve(__cfg.tts === 'true');
  } } };
}
if (__cfg.panelUrl) window.__QV_PANEL_URL = __cfg.panel;
var __source = { postMessage: function (m, o) { __posted.push(['source', m, o]); } };
function __message(data, origin, source) {
  __listeners.forEach(function (f) { f({ data: data, origin: origin, source: source === undefined ? __source : source }); });
}
)JS");
        inject();
    }

    void inject() { run(std::string(embedded::desktop_bridge_script)); }

    // Evaluates `js` (microtasks run before this returns); fails the test on
    // an exception that reaches the page.
    nlohmann::json run(const std::string& js) {
        GRef<JSCValue> v = GRef<JSCValue>::adopt(jsc_context_evaluate(ctx_.get(), js.c_str(), -1));
        if (JSCException* e = jsc_context_get_exception(ctx_.get())) {
            ADD_FAILURE() << "exception: " << base::take_string(jsc_exception_report(e));
            jsc_context_clear_exception(ctx_.get());
            return nullptr;
        }
        if (!v || jsc_value_is_undefined(v.get())) return nullptr;
        return nlohmann::json::parse(base::take_string(jsc_value_to_json(v.get(), 0)));
    }

    nlohmann::json calls() { return run("__calls"); }
    nlohmann::json replaced() { return run("__replaced"); }
    nlohmann::json posted() { return run("__posted"); }
    std::optional<std::string> bounce() {
        auto v = run("__store['pelko.scope.bounce']");
        return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
    }

private:
    GRef<JSCContext> ctx_;
};

std::string origin_of(const std::string& url) { return weburl::parse(url)->origin(); }

const std::string kStart = quennet::panel_start_url();
const std::string kOrigin = origin_of(kStart);
const std::string kMaker(settings::maker_domain);

TEST(ScopeTarget, Rules) {
    Page page({});
    const std::string s = kStart;
    const std::string o = kOrigin;
    struct Case {
        std::string start, current, referrer, expected;
    };
    const std::vector<Case> cases = {
        {s, o + "/", "", s},
        {s, o, "", s},
        {s, o + "/index.html", "", s},
        {s, o + "/index.htm", "", s},
        {s, o + "/home", "", s},
        {s, o + "/home/", "", ""},
        {s, o + "/#top", "", s},
        {s, o + "/?auth=1", "", ""},
        {s, o + "/?auth", "", ""},
        {s, o + "/?x=1&ticket=", "", ""},
        {s, o + "/?next=%2F", "", ""},
        {s, o + "/?pelko_sso=1", "", ""},
        {s, o + "/?qvb=1", "", s},
        {s, o + "/app/quennet", "", ""},
        {s, o + "/app/quennet/", "", ""},
        {s, o + "/app/quennet/room/2", "", ""},
        {s, o + "/app/quennetx", o + "/app/quennet", ""},
        {s, o + "/app/other", o + "/", s},
        {s, o + "/app/other", o + "/home", s},
        {s, o + "/app/other", o + "/app/quennet", ""},
        {s, o + "/app/other", "https://foreign.example.org/", ""},
        {s, o + "/app/other", "not a url", ""},
        {s, o + "/app/other", "", ""},
        {s, "http://" + std::string(settings::web_host) + "/", "", ""},
        {s, "https://" + std::string(settings::web_host) + ":8443/", "", ""},
        {s, "https://other." + kMaker + "/", "", ""},
        {s, "https://foreign.example.org/", "", ""},
        {o + "/app/browser", o + "/", "", ""},
        {o + "/app/browser/x", o + "/", "", ""},
        {o + "/app/", o + "/", "", ""},
        {o + "/app//x", o + "/", "", ""},
        {o + "/other/quennet", o + "/", "", ""},
        {o + "/app/quennet", o + "/", "", o + "/app/quennet"},
        {o + "/app/quennet/deep", o + "/", "", o + "/app/quennet/deep"},
        {"no address", o + "/", "", ""},
        {s, "no address", "", ""},
    };
    for (const Case& c : cases) {
        nlohmann::json args = {c.start, c.current, c.referrer};
        auto got = page.run("__qvScopeTarget.apply(null, " + args.dump() + ")");
        EXPECT_EQ(got, c.expected) << c.current << " from " << c.start << " via " << c.referrer;
    }
}

std::string bounce_text(int n, std::int64_t t) { return nlohmann::json({{"n", n}, {"t", t}}).dump(); }

TEST(ScopeGuard, CountsReturnsWithinFifteenSeconds) {
    const std::string entry = kOrigin + "/";
    const std::int64_t t0 = 1700000000000;
    std::optional<std::string> stored;
    for (int n = 1; n <= 3; ++n) {
        std::int64_t now = t0 + (n - 1) * 1000;
        Page page({.href = entry, .bounce = stored, .now = now});
        EXPECT_EQ(page.replaced(), nlohmann::json::array({kStart})) << n;
        stored = page.bounce();
        EXPECT_EQ(stored, bounce_text(n, now)) << "stored as {n, t}, in this order";
    }
    // The fourth landing within 15 s of the last return stays.
    const std::int64_t last = t0 + 2000;
    Page fourth({.href = entry, .bounce = stored, .now = last + 14999});
    EXPECT_EQ(fourth.replaced(), nlohmann::json::array());
    EXPECT_EQ(fourth.bounce(), stored);
    // 15 s after the last return counts from 0 again.
    Page later({.href = entry, .bounce = stored, .now = last + 15000});
    EXPECT_EQ(later.replaced(), nlohmann::json::array({kStart}));
    EXPECT_EQ(later.bounce(), bounce_text(1, last + 15000));
}

TEST(ScopeGuard, FallsBackToTheAddressCounter) {
    struct Case {
        std::string path, storage;
        std::optional<std::string> bounce;
        std::optional<std::string> expected;  // the replacement, none to stay
    };
    const std::vector<Case> cases = {
        {"/", "throws", std::nullopt, kStart + "&qvb=1"},
        {"/?qvb=1", "throws", std::nullopt, kStart + "&qvb=2"},
        {"/?qvb=2", "throws", std::nullopt, std::nullopt},
        {"/?a=1&qvb=17", "throws", std::nullopt, std::nullopt},
        {"/", "ok", "{not json", kStart + "&qvb=1"},
        {"/?qvb=1", "ok", "{not json", kStart + "&qvb=2"},
        {"/", "ok", R"({"n":"2","t":1})", kStart},  // not a counter: from 0
    };
    for (const Case& c : cases) {
        Page page({.href = kOrigin + c.path, .storage = c.storage, .bounce = c.bounce});
        nlohmann::json expected = nlohmann::json::array();
        if (c.expected) expected.push_back(*c.expected);
        EXPECT_EQ(page.replaced(), expected) << c.path << " " << c.storage;
    }
}

TEST(ScopeGuard, DoesNothingOutsideTheTopFrameOrWithoutAPanelAddress) {
    Page sub({.href = kOrigin + "/", .top = false});
    EXPECT_EQ(sub.replaced(), nlohmann::json::array());
    EXPECT_EQ(sub.run("typeof __qvScopeTarget"), "function");
    EXPECT_EQ(sub.run("window.__PELKO_DESKTOP_BRIDGE_INSTALLED__ === true && __listeners.length"), 1);

    Page bare({.href = kOrigin + "/", .panel_url = false});
    EXPECT_EQ(bare.replaced(), nlohmann::json::array());
    Page odd({.href = kOrigin + "/", .panel_url = false});
    odd.run("window.__QV_SCOPE_GUARD__ = false; window.__QV_PANEL_URL = 42;");
    odd.inject();
    EXPECT_EQ(odd.replaced(), nlohmann::json::array());
}

TEST(DesktopBridge, SecondInjectionIsANoOp) {
    Page page({.href = kOrigin + "/"});
    page.inject();
    EXPECT_EQ(page.run("__listeners.length"), 1);
    EXPECT_EQ(page.replaced().size(), 1u);
    EXPECT_EQ(page.run("window.__PELKO_DESKTOP__ === true && window.__QV_SCOPE_GUARD__ === true"), true);
}

nlohmann::json speak_call(const std::string& text, const std::string& lang, double rate) {
    return nlohmann::json::array({"tts_speak", {{"text", text}, {"lang", lang}, {"rate", rate}}});
}
const nlohmann::json kProbe = nlohmann::json::array({"tts_available", nlohmann::json::object()});
nlohmann::json probe_then(const nlohmann::json& call) { return nlohmann::json::array({kProbe, call}); }

TEST(SpeechBridge, SpeakMessages) {
    const std::string x449(449, 'x');
    struct Case {
        std::string name;
        std::string data;  // the message data, as JavaScript
        nlohmann::json calls;
    };
    const std::vector<Case> cases = {
        {"bare word", "{type: 'pelko.tts.speak', text: '  word \\n'}", probe_then(speak_call("word", "fa-IR", 1))},
        {"cut before trim", "{type: 'pelko.tts.speak', text: ' " + x449 + "'}",
         probe_then(speak_call(std::string(399, 'x'), "fa-IR", 1))},
        {"blanks only", "{type: 'pelko.tts.speak', text: ' \\n\\t '}", nlohmann::json::array()},
        {"no text", "{type: 'pelko.tts.speak', text: 12}", nlohmann::json::array()},
        {"lang kept", "{type: 'pelko.tts.speak', text: 'a', lang: 'en-US', rate: 2}",
         probe_then(speak_call("a", "en-US", 2))},
        {"lang not text", "{type: 'pelko.tts.speak', text: 'a', lang: 5, rate: 0.5}",
         probe_then(speak_call("a", "fa-IR", 0.5))},
        {"rate 0", "{type: 'pelko.tts.speak', text: 'a', rate: 0}", probe_then(speak_call("a", "fa-IR", 1))},
        {"rate negative", "{type: 'pelko.tts.speak', text: 'a', rate: -1}", probe_then(speak_call("a", "fa-IR", 1))},
        {"rate above 2", "{type: 'pelko.tts.speak', text: 'a', rate: 2.01}", probe_then(speak_call("a", "fa-IR", 1))},
        {"rate text", "{type: 'pelko.tts.speak', text: 'a', rate: '1.5'}", probe_then(speak_call("a", "fa-IR", 1))},
        {"rate NaN", "{type: 'pelko.tts.speak', text: 'a', rate: NaN}", probe_then(speak_call("a", "fa-IR", 1))},
        {"other type", "{type: 'pelko.tts.pong'}", nlohmann::json::array()},
        {"no prefix", "{type: 'tts.speak', text: 'a'}", nlohmann::json::array()},
        {"type not text", "{type: 7, text: 'a'}", nlohmann::json::array()},
        {"throwing data", "{get type() { throw new Error('x'); }}", nlohmann::json::array()},
    };
    for (const Case& c : cases) {
        Page page({});
        page.run("__message(" + c.data + ", location.origin)");
        EXPECT_EQ(page.calls(), c.calls) << c.name;
    }
}

TEST(SpeechBridge, TrustedOrigins) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {kOrigin, true},
        {"https://" + kMaker, true},
        {"https://a.b." + kMaker + ":8443", true},
        {"http://x." + kMaker, true},
        {"http://localhost:3000", true},
        {"http://127.0.0.1", true},
        {"https://foreign.example.org", false},
        {"https://" + kMaker + ".evil.test", false},
        {"https://not" + kMaker, false},
        {"null", false},
        {"", false},
    };
    for (const auto& [origin, trusted] : cases) {
        Page page({});
        page.run("__message({type: 'pelko.tts.speak', text: 'hi'}, " + nlohmann::json(origin).dump() + ")");
        EXPECT_EQ(page.calls().size(), trusted ? 2u : 0u) << origin;
    }
}

TEST(SpeechBridge, ProbeOnceStopAndPing) {
    {
        // A speak during the first probe is dropped; the probe is asked once.
        Page page({});
        page.run("__message({type: 'pelko.tts.speak', text: 'one'}, location.origin);"
                 "__message({type: 'pelko.tts.speak', text: 'two'}, location.origin);");
        page.run("__message({type: 'pelko.tts.speak', text: 'three'}, location.origin);");
        EXPECT_EQ(page.calls(), nlohmann::json::array({kProbe, speak_call("one", "fa-IR", 1), speak_call("three", "fa-IR", 1)}));
    }
    {
        // Stop before any probe calls nothing; after a good probe it stops.
        Page page({});
        page.run("__message({type: 'pelko.tts.stop'}, location.origin)");
        EXPECT_EQ(page.calls(), nlohmann::json::array());
        page.run("__message({type: 'pelko.tts.ping'}, location.origin)");
        page.run("__message({type: 'pelko.tts.stop'}, location.origin)");
        EXPECT_EQ(page.calls(), nlohmann::json::array({kProbe, nlohmann::json::array({"tts_stop", nlohmann::json::object()})}));
        EXPECT_EQ(page.posted(), nlohmann::json({{"source", {{"type", "pelko.tts.pong"}}, kOrigin}}));
    }
    {
        // A ping from a page without a source window is answered to this window.
        Page page({});
        page.run("__message({type: 'pelko.tts.ping'}, location.origin, null)");
        EXPECT_EQ(page.posted(), nlohmann::json({{"window", {{"type", "pelko.tts.pong"}}, kOrigin}}));
    }
    {
        // A document of an opaque origin: its own "null" messages go back to "*".
        Page page({.href = "data:text/html,x"});
        page.run("__message({type: 'pelko.tts.ping'}, 'null')");
        EXPECT_EQ(page.posted(), nlohmann::json({{"source", {{"type", "pelko.tts.pong"}}, "*"}}));
    }
    for (const std::string tts : {"false", "reject", "pending", "absent", "throws"}) {
        Page page({.tts = tts});
        page.run("__message({type: 'pelko.tts.ping'}, location.origin);"
                 "__message({type: 'pelko.tts.speak', text: 'a'}, location.origin);"
                 "__message({type: 'pelko.tts.stop'}, location.origin);");
        EXPECT_EQ(page.posted(), nlohmann::json::array()) << tts;
        nlohmann::json probed = nlohmann::json::array();
        if (tts != "absent") probed.push_back(kProbe);
        EXPECT_EQ(page.calls(), probed) << tts;
    }
}

}  // namespace
