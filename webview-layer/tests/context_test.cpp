#include "wvl/context.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "base/gobj.hpp"

namespace {

TEST(SemVer, ParsesTheParts) {
    struct Case { const char* text; std::uint64_t major, minor, patch; const char* pre; const char* build; };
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
    for (const char* bad : {"", "2", "2.0", "2.0.0.16", "v2.0.0", "02.0.0", "2.00.0", "2.0.0-", "2.0.0-01",
                            "2.0.0-a..b", "2.0.0+", "2.0.0+a_b", "2.0.0 ", " 2.0.0", "2.0.-1",
                            "18446744073709551616.0.0", "2.0.0-rc+1+2"})
        EXPECT_FALSE(wvl::SemVer::parse(bad).ok()) << '"' << bad << '"';
}

std::vector<std::uint8_t> brotli(const std::string& text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(Assets, DecompressesKnownPathsOnly) {
    const std::string page = "<!doctype html>\n<!-- placeholder -->\n<body></body>\n";
    std::string big;
    for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007) + ",";  // beyond one output chunk
    auto small_z = brotli(page), big_z = brotli(big), empty_z = brotli("");
    std::vector<std::uint8_t> cut(big_z.begin(), big_z.begin() + big_z.size() / 2);

    wvl::Assets assets({{"/index.html", small_z}, {"/data.csv", big_z}, {"/empty", empty_z}, {"/cut", cut}});
    EXPECT_EQ(assets.get("/index.html"), page);
    EXPECT_EQ(assets.get("/data.csv"), big);
    EXPECT_EQ(assets.get("/empty"), std::string());
    EXPECT_EQ(assets.get("/cut"), std::nullopt);
    for (const char* unknown : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/"})
        EXPECT_EQ(assets.get(unknown), std::nullopt) << unknown;
}

// The page-API script, run in a bare JavaScript context that stands in for
// a top frame: `window.webkit.messageHandlers.wvl.postMessage` records each
// message and answers it the way the layer does.
class PageApi : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = base::GRef<JSCContext>::adopt(jsc_context_new());
        run(R"(
            var window = globalThis;
            var sent = [];
            var results = {};
            const P = Promise;
            window.webkit = { messageHandlers: { wvl: { postMessage(msg) {
                sent.push(JSON.parse(JSON.stringify(msg)));
                if (msg.c === 'broken') return P.reject(new Error('handler gone'));
                if (msg.c === 'fail') return P.resolve({ ok: false, e: 'no such thing' });
                return P.resolve({ ok: true, v: msg.c.startsWith('plugin:event|') ? null : msg.a });
            } } } };
            function record(name, promise) {
                promise.then((v) => { results[name] = { ok: v }; }, (e) => { results[name] = { err: e }; });
            })");
        install("the-secret-key");
    }

    void install(const std::string& key) {
        std::string script(wvl::page_api_script());
        run("(" + script + "\n)(" + quote(key) + ", 'wvl');");
    }

    static std::string quote(const std::string& s) { return "'" + s + "'"; }

    // Evaluates `code` and gives its value as JSON text ("undefined" if none).
    std::string run(const std::string& code) {
        auto value = base::GRef<JSCValue>::adopt(jsc_context_evaluate(ctx_.get(), code.c_str(), -1));
        if (JSCException* ex = jsc_context_get_exception(ctx_.get())) {
            ADD_FAILURE() << "script failed: " << jsc_exception_get_message(ex) << "\nin: " << code;
            jsc_context_clear_exception(ctx_.get());
            return {};
        }
        if (jsc_value_is_undefined(value.get())) return "undefined";
        return base::take_string(jsc_value_to_json(value.get(), 0));
    }

    base::GRef<JSCContext> ctx_;
};

TEST_F(PageApi, InvokeSendsTheKeyAndSettlesWithTheAnswer) {
    run(R"(record('a', __WVL__.core.invoke('echo', { x: [1, 'two'] }));
           record('b', __WVL__.core.invoke('echo'));
           record('c', __WVL__.core.invoke('fail', {}));
           record('d', __WVL__.core.invoke('broken'));)");
    EXPECT_EQ(run("results.a"), R"({"ok":{"x":[1,"two"]}})");
    EXPECT_EQ(run("results.b"), R"({"ok":{}})");
    EXPECT_EQ(run("results.c"), R"({"err":"no such thing"})");
    EXPECT_EQ(run("results.d"), R"({"err":"handler gone"})");
    EXPECT_EQ(run("sent[0]"), R"({"k":"the-secret-key","c":"echo","a":{"x":[1,"two"]}})");
    EXPECT_EQ(run("sent[1].a"), "{}");
}

TEST_F(PageApi, TheGlobalIsFixedAndHoldsNoKey) {
    run(R"(var before = __WVL__;
           window.__WVL__ = {}; delete window.__WVL__;
           try { __WVL__.core.invoke = null; } catch (e) {}
           try { __WVL__.event.listen = null; } catch (e) {})");
    EXPECT_EQ(run("before === __WVL__ && typeof __WVL__.core.invoke === 'function' && "
                  "typeof __WVL__.event.listen === 'function'"),
              "true");
    EXPECT_EQ(run("Object.isFrozen(__WVL__) && Object.isFrozen(__WVL__.core) && Object.isFrozen(__WVL__.event)"),
              "true");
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
    run(R"(var original = __WVL__;
           window.webkit.messageHandlers.wvl.postMessage = () => { throw new Error('hijacked'); };
           window.webkit = { messageHandlers: {} };
           window.Promise = function () { throw new Error('replaced'); };)");
    install("another-key");
    run("record('a', original.core.invoke('echo', 1));");
    EXPECT_EQ(run("original === __WVL__"), "true");
    EXPECT_EQ(run("results.a"), R"({"ok":1})");
    EXPECT_EQ(run("sent.map((m) => m.k)"), R"(["the-secret-key"])");
}

TEST_F(PageApi, EventsListenDispatchUnlistenAndEmit) {
    run(R"(var got = [];
           record('id1', __WVL__.event.listen('tick', (e) => got.push(['first', e])));
           record('id2', __WVL__.event.listen('tick', (e) => { got.push(['second', e]); throw new Error('x'); }));
           var console = { error() {} };)");
    EXPECT_EQ(run("[results.id1, results.id2]"), R"([{"ok":1},{"ok":2}])");
    EXPECT_EQ(run("sent.map((m) => [m.c, m.a])"),
              R"([["plugin:event|listen",{"event":"tick","handler":1}],)"
              R"(["plugin:event|listen",{"event":"tick","handler":2}]])");

    run("__WVL__.event.__dispatch('tick', { n: 5 }); __WVL__.event.__dispatch('other', 1);");
    EXPECT_EQ(run("got"), R"([["first",{"event":"tick","id":1,"payload":{"n":5}}],)"
                          R"(["second",{"event":"tick","id":2,"payload":{"n":5}}]])");

    run("record('u', __WVL__.event.unlisten('tick', 1)); got = []; __WVL__.event.__dispatch('tick', 6);");
    EXPECT_EQ(run("got.map((g) => g[0])"), R"(["second"])");
    EXPECT_EQ(run("sent[2]"), R"({"k":"the-secret-key","c":"plugin:event|unlisten","a":{"event":"tick","id":1}})");

    run("record('e', __WVL__.event.emit('tick', [1, 2]));");
    EXPECT_EQ(run("results.e"), R"({"ok":null})");
    EXPECT_EQ(run("sent[3].a"), R"({"event":"tick","payload":[1,2]})");
}

TEST_F(PageApi, AFailedListenKeepsNoHandler) {
    // The handler is taken when the script runs, so start a fresh context.
    ctx_ = base::GRef<JSCContext>::adopt(jsc_context_new());
    run(R"(var window = globalThis, results = {}, calls = 0;
           window.webkit = { messageHandlers: { wvl: { postMessage: () => Promise.resolve({ ok: false, e: 'refused' }) } } };
           function record(name, p) { p.then((v) => { results[name] = { ok: v }; }, (e) => { results[name] = { err: e }; }); })");
    install("k");
    run("record('l', __WVL__.event.listen('tick', () => calls++));");
    EXPECT_EQ(run("results.l"), R"({"err":"refused"})");
    run("__WVL__.event.__dispatch('tick', 0);");
    EXPECT_EQ(run("calls"), "0");
}

TEST(PageApiScript, IsSmall) { EXPECT_LT(wvl::page_api_script().size(), 8192u); }

}  // namespace
