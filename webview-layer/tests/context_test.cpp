#include "wvl/context.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "base/gobj.hpp"

namespace {

TEST(SemVer, ParsesTheParts) {
    struct Case { const char* text; std::uint64_t major, minor, patch; const char* pre; const char* build; };
    // The first hyphen starts the pre-release part and later ones belong to it: 1.2.3-0.alpha-x
    // gives 0.alpha-x. The last case is the largest value a uint64_t part can hold.
    const Case cases[] = {
        {"2.0.0", 2, 0, 0, "", ""},
        {"0.10.123", 0, 10, 123, "", ""},
        {"1.2.3-rc.1", 1, 2, 3, "rc.1", ""},
        {"1.2.3-0.alpha-x", 1, 2, 3, "0.alpha-x", ""},
        {"1.2.3+build.007", 1, 2, 3, "", "build.007"},
        {"1.2.3-beta+exp.sha.5114f85", 1, 2, 3, "beta", "exp.sha.5114f85"},
        {"18446744073709551615.0.0", UINT64_MAX, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        auto v = wvl::SemVer::parse(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
    }
}

TEST(SemVer, RefusesBadForms) {
    // Leading zeros are refused in the three numbers and in a numeric pre-release identifier
    // (2.0.0-01), though build.007 passes above as build metadata. 18446744073709551616 is one
    // more than a uint64_t holds, and must be refused rather than wrap to 0.
    for (const char* bad : {"", "2", "2.0", "2.0.0.16", "v2.0.0", "02.0.0", "2.00.0", "2.0.0-", "2.0.0-01",
                            "2.0.0-a..b", "2.0.0+", "2.0.0+a_b", "2.0.0 ", " 2.0.0", "2.0.-1",
                            "18446744073709551616.0.0", "2.0.0-rc+1+2"})
        EXPECT_FALSE(wvl::SemVer::parse(bad).ok()) << '"' << bad << '"';
}

// Compresses a text in one call, into a buffer sized for the worst case.
std::vector<std::uint8_t> brotli(const std::string& text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    // Goes in as the room in the buffer and comes out as the bytes written, so the buffer has to
    // be cut to it afterwards or the asset would end in stray zeros.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(Assets, DecompressesKnownPathsOnly) {
    const std::string page = "<!doctype html>\n<!-- placeholder -->\n<body></body>\n";
    std::string big;
    // Gives 0,7919,5831, and so on, about 98,000 characters. The scattered values keep the text
    // from shrinking to almost nothing.
    for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007) + ",";  // beyond one output chunk
    auto small_z = brotli(page), big_z = brotli(big), empty_z = brotli("");
    // The first half of a valid stream. The decoder makes some output before its input runs out,
    // and get must give nullopt instead of that partial text.
    std::vector<std::uint8_t> cut(big_z.begin(), big_z.begin() + big_z.size() / 2);

    wvl::Assets assets({{"/index.html", small_z}, {"/data.csv", big_z}, {"/empty", empty_z}, {"/cut", cut}});
    EXPECT_EQ(assets.get("/index.html"), page);
    EXPECT_EQ(assets.get("/data.csv"), big);
    // An empty asset is found and holds an empty string, which is different from nullopt for an
    // unknown path.
    EXPECT_EQ(assets.get("/empty"), std::string());
    EXPECT_EQ(assets.get("/cut"), std::nullopt);
    // Paths match exactly: no index page for a slash, no case folding, and no tolerance for a
    // missing leading or an extra trailing slash.
    for (const char* unknown : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/"})
        EXPECT_EQ(assets.get(unknown), std::nullopt) << unknown;
}

// The page-API script, run in a bare JavaScript context that stands in for
// a top frame: a small document that dispatches events, the bridge world's
// half as far as the page's half sees it (it hands over the document id when
// asked, and delivers events), and `window.webkit.messageHandlers.wvl`, which
// records each message and answers it the way the layer does: the value
// itself, or a rejection with an Error carrying the text.
class PageApi : public ::testing::Test {
protected:
    // Events are dispatched synchronously, so whoever sends the ask event has the id before
    // dispatchEvent returns. The listeners are copied before the loop, so one may remove itself
    // while it runs. The detail is a getter on the prototype, as in a browser, not a plain
    // property of the event.
    static constexpr const char* kDocument = R"(
            class EventTarget {
                constructor() { this.l = new Map(); }
                addEventListener(t, f) { if (!this.l.has(t)) this.l.set(t, []); this.l.get(t).push(f); }
                removeEventListener(t, f) { const a = this.l.get(t) || []; const i = a.indexOf(f); if (i >= 0) a.splice(i, 1); }
                dispatchEvent(e) { for (const f of [...(this.l.get(e.type) || [])]) f(e); return true; }
            }
            class CustomEvent {
                #detail;
                constructor(type, init) { this.type = type; this.#detail = init && 'detail' in init ? init.detail : null; }
                get detail() { return this.#detail; }
            }
            var document = new EventTarget();
            var bridgeId = null;
            document.addEventListener('__wvl:ask', () => document.dispatchEvent(new CustomEvent('__wvl:id', { detail: bridgeId })));
            function deliver(message) { document.dispatchEvent(new CustomEvent('__wvl:event:' + bridgeId, { detail: message })); }
        )";

    void SetUp() override {
        ctx_ = base::GRef<JSCContext>::adopt(jsc_context_new());
        run(kDocument);
        // The JSON round trip stores a copy, so later changes to a message cannot alter the
        // record. P keeps the original Promise, so this handler still answers after a test
        // replaces window.Promise. The fail-nul answer carries its text as JSON behind a \x01
        // character, which lets a NUL through.
        run(R"(
            var window = globalThis;
            var sent = [];
            var results = {};
            const P = Promise;
            window.webkit = { messageHandlers: { wvl: { postMessage(msg) {
                sent.push(JSON.parse(JSON.stringify(msg)));
                if (msg.c === 'broken') return P.reject(new Error('handler gone'));
                if (msg.c === 'fail') return P.reject(new Error('no such thing'));
                if (msg.c === 'fail-nul') return P.reject(new Error('\x01' + JSON.stringify('no\0such')));
                return P.resolve(msg.c.startsWith('plugin:event|') ? null : msg.a);
            } } } };
            function record(name, promise) {
                promise.then((v) => { results[name] = { ok: v }; }, (e) => { results[name] = { err: e }; });
            })");
        install("the-secret-key");
    }

    // Runs the page's half with the bridge world handing over `id`.
    void install(const std::string& id) {
        // Has to be set before the script runs, because the script asks for the id then and keeps
        // it.
        run("bridgeId = " + quote(id) + ";");
        std::string script(wvl::page_api_script());
        // The script is a function expression, called here with the name of the message handler
        // and the prefix of the event names. The newline before the closing parenthesis keeps a
        // trailing line comment in the script from swallowing it.
        run("(" + script + "\n)('wvl', '__wvl');");
    }

    // Does no escaping, so it fits only ids without quotes, backslashes or line breaks.
    static std::string quote(const std::string& s) { return "'" + s + "'"; }

    // Evaluates `code` and gives its value as JSON text ("undefined" if none).
    std::string run(const std::string& code) {
        // The length -1 means the code ends at its first NUL, so a snippet must write a NUL as an
        // escape.
        auto value = base::GRef<JSCValue>::adopt(jsc_context_evaluate(ctx_.get(), code.c_str(), -1));
        // A script that throws fails the test but does not stop it. The exception is cleared so
        // that the next run does not report it again.
        if (JSCException* ex = jsc_context_get_exception(ctx_.get())) {
            ADD_FAILURE() << "script failed: " << jsc_exception_get_message(ex) << "\nin: " << code;
            jsc_context_clear_exception(ctx_.get());
            return {};
        }
        // JSON has no form for undefined, so it gets a bare word; a string with that text would
        // come back in quotes.
        if (jsc_value_is_undefined(value.get())) return "undefined";
        return base::take_string(jsc_value_to_json(value.get(), 0));
    }

    base::GRef<JSCContext> ctx_;
};

TEST_F(PageApi, InvokeSendsTheDocumentIdAndSettlesWithTheAnswer) {
    // Call b passes no arguments, which travel as an empty object. The rejected calls give the
    // page the text itself, not the Error that the handler rejected with.
    run(R"(record('a', __WVL__.core.invoke('echo', { x: [1, 'two'] }));
           record('b', __WVL__.core.invoke('echo'));
           record('c', __WVL__.core.invoke('fail', {}));
           record('d', __WVL__.core.invoke('broken'));
           record('e', __WVL__.core.invoke('fail-nul'));)");
    EXPECT_EQ(run("results.a"), R"({"ok":{"x":[1,"two"]}})");
    EXPECT_EQ(run("results.b"), R"({"ok":{}})");
    EXPECT_EQ(run("results.c"), R"({"err":"no such thing"})");
    EXPECT_EQ(run("results.d"), R"({"err":"handler gone"})");
    EXPECT_EQ(run("results.e"), R"({"err":"no\u0000such"})") << "a text an error message cannot carry, whole";
    // Compared as text, so the order of the fields t, c and a counts too.
    EXPECT_EQ(run("sent[0]"), R"({"t":"the-secret-key","c":"echo","a":{"x":[1,"two"]}})");
    EXPECT_EQ(run("sent[1].a"), "{}");
}

// What the transport cannot carry never leaves the page: the call rejects at
// once with the reason (the transport would leave it pending for ever).
TEST_F(PageApi, UnsendableArgumentsRejectAtOnce) {
    struct Case { const char* args; const char* reason; };
    const Case cases[] = {
        {"{ f: () => 1 }", "a function cannot be sent"},
        {"{ s: Symbol('x') }", "a symbol cannot be sent"},
        {"new Proxy({ a: 1 }, {})", "a Proxy cannot be sent"},
        {"{ deep: [1, { p: Proxy.revocable({}, {}).proxy }] }", "a Proxy cannot be sent"},
        {"{ node: new EventTarget() }", "a DOM object cannot be sent"},
        {"(() => { const o = {}; o.o = o; return o; })()", "arguments nested more than 128 levels deep"},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left, or an old rejection could pass for the new one.
        run("sent = []; delete results.x; record('x', __WVL__.core.invoke('echo', " + std::string(c.args) + "));");
        EXPECT_EQ(run("results.x"), nlohmann::json({{"err", std::string("invalid args for command echo: ") + c.reason}}).dump())
            << c.args;
        EXPECT_EQ(run("sent.length"), "0") << c.args;
    }
    // Names are not coerced: even a String object wrapping a valid name is refused.
    for (const char* name : {"42", "null", "new String('echo')", "{}"}) {
        run("delete results.x; record('x', __WVL__.core.invoke(" + std::string(name) + ", {}));");
        EXPECT_EQ(run("results.x"), R"({"err":"invalid command name: expected a string"})") << name;
    }
    // The record was last emptied in the final round of the first loop, so this covers all the bad
    // names at once.
    EXPECT_EQ(run("sent.length"), "0");
    // Plain values and a proxy's target still travel.
    run("record('y', __WVL__.core.invoke('echo', { n: null, list: [1, 'a', { b: true }], t: {} }));");
    EXPECT_EQ(run("results.y"), R"({"ok":{"n":null,"list":[1,"a",{"b":true}],"t":{}}})");
}

TEST_F(PageApi, TheGlobalIsFixedAndHoldsNoKey) {
    // Tries to replace, delete and change the global. A refused write is silent in sloppy mode and
    // throws in strict mode; the try blocks make the test hold either way.
    run(R"(var before = __WVL__;
           window.__WVL__ = {}; delete window.__WVL__;
           try { __WVL__.core.invoke = null; } catch (e) {}
           try { __WVL__.event.listen = null; } catch (e) {})");
    EXPECT_EQ(run("before === __WVL__ && typeof __WVL__.core.invoke === 'function' && "
                  "typeof __WVL__.event.listen === 'function'"),
              "true");
    EXPECT_EQ(run("Object.isFrozen(__WVL__) && Object.isFrozen(__WVL__.core) && Object.isFrozen(__WVL__.event)"),
              "true");
    // __dispatch is not listed, although the event tests call it: it is not enumerable.
    EXPECT_EQ(run("Object.keys(__WVL__.event).sort()"), R"(["emit","listen","unlisten"])");

    // Nothing reachable from the global, values or function sources, shows the key.
    EXPECT_EQ(run(R"((() => {
        const seen = new Set(), texts = [];
        const walk = (v) => {
            if (v === null || (typeof v !== 'object' && typeof v !== 'function') || seen.has(v)) {
                texts.push(String(v)); return;
            }
            seen.add(v);
            if (typeof v === 'function') texts.push(Function.prototype.toString.call(v));
            for (const k of Reflect.ownKeys(v)) {
                const d = Object.getOwnPropertyDescriptor(v, k);
                if ('value' in d) walk(d.value);
            }
        };
        walk(__WVL__);
        return texts.some((t) => t.includes('the-secret-key'));
    })())"),
              "false");
}

TEST_F(PageApi, LaterPageChangesAndASecondRunChangeNothing) {
    // Breaks everything the script could look up again: the handler's method, the handler itself
    // and Promise. Calls must go on working with what the script took when it first ran.
    run(R"(var original = __WVL__;
           window.webkit.messageHandlers.wvl.postMessage = () => { throw new Error('hijacked'); };
           window.webkit = { messageHandlers: {} };
           window.Promise = function () { throw new Error('replaced'); };)");
    // A second run with another id must leave the global as it is; the message below still carries
    // the first id.
    install("another-key");
    run("record('a', original.core.invoke('echo', 1));");
    EXPECT_EQ(run("original === __WVL__"), "true");
    EXPECT_EQ(run("results.a"), R"({"ok":1})");
    EXPECT_EQ(run("sent.map((m) => m.t)"), R"(["the-secret-key"])");
}

TEST_F(PageApi, EventsListenDispatchUnlistenAndEmit) {
    // The second handler throws after noting its event. If that exception got out of __dispatch,
    // run would report a failure.
    run(R"(var got = [];
           record('id1', __WVL__.event.listen('tick', (e) => got.push(['first', e])));
           record('id2', __WVL__.event.listen('tick', (e) => { got.push(['second', e]); throw new Error('x'); }));
           var console = { error() {} };)");
    // The message handler answers these calls with null, so the ids 1 and 2 are given out by the
    // page's own half, counting up.
    EXPECT_EQ(run("[results.id1, results.id2]"), R"([{"ok":1},{"ok":2}])");
    EXPECT_EQ(run("sent.map((m) => [m.c, m.a])"),
              R"([["plugin:event|listen",{"event":"tick","handler":1}],)"
              R"(["plugin:event|listen",{"event":"tick","handler":2}]])");

    // Handlers run in the order they were added, each getting its own id in the event. Nobody
    // listens to other, so it adds nothing.
    run("__WVL__.event.__dispatch('tick', { n: 5 }); __WVL__.event.__dispatch('other', 1);");
    EXPECT_EQ(run("got"), R"([["first",{"event":"tick","id":1,"payload":{"n":5}}],)"
                          R"(["second",{"event":"tick","id":2,"payload":{"n":5}}]])");

    // The dispatch is in the same snippet as unlisten, before its promise can settle, so the
    // handler has to be gone as soon as unlisten is called.
    run("record('u', __WVL__.event.unlisten('tick', 1)); got = []; __WVL__.event.__dispatch('tick', 6);");
    EXPECT_EQ(run("got.map((g) => g[0])"), R"(["second"])");
    // The third message after the two listens: dispatching an event sends nothing to the layer.
    EXPECT_EQ(run("sent[2]"), R"({"t":"the-secret-key","c":"plugin:event|unlisten","a":{"event":"tick","id":1}})");

    run("record('e', __WVL__.event.emit('tick', [1, 2]));");
    EXPECT_EQ(run("results.e"), R"({"ok":null})");
    EXPECT_EQ(run("sent[3].a"), R"({"event":"tick","payload":[1,2]})");

    // What the bridge world hands over: the JSON text of [name, payload];
    // anything else is dropped.
    run(R"(got = []; deliver('["tick",{"b":1,"a":2}]'); deliver('not json'); deliver(7); deliver('["other",1]');)");
    // One entry comes from four deliveries: two are malformed, and other is well formed but has no
    // listener. The payload keeps its key order, b before a.
    EXPECT_EQ(run("got.map((g) => [g[0], g[1].payload])"), R"([["second",{"b":1,"a":2}]])");
}

TEST_F(PageApi, AFailedListenKeepsNoHandler) {
    // The handler is taken when the script runs, so start a fresh context.
    ctx_ = base::GRef<JSCContext>::adopt(jsc_context_new());
    run(kDocument);
    // This handler refuses every message, so listen cannot succeed.
    run(R"(var window = globalThis, results = {}, calls = 0;
           window.webkit = { messageHandlers: { wvl: { postMessage: () => Promise.reject(new Error('refused')) } } };
           function record(name, p) { p.then((v) => { results[name] = { ok: v }; }, (e) => { results[name] = { err: e }; }); })");
    install("k");
    run("record('l', __WVL__.event.listen('tick', () => calls++));");
    EXPECT_EQ(run("results.l"), R"({"err":"refused"})");
    // By now the rejection has been handled, so a handler kept after the refusal would show up as
    // a call.
    run("__WVL__.event.__dispatch('tick', 0);");
    EXPECT_EQ(run("calls"), "0");
}

TEST(PageApiScript, IsSmall) { EXPECT_LT(wvl::page_api_script().size(), 8192u); }

}  // namespace
