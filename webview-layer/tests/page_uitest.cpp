// Pages in real web views: the local scheme, initialization scripts, the
// command bridge and events.
#include <thread>

#include "../src/core/page_api.hpp"
#include "ui_fixture.hpp"

namespace {

using nlohmann::json;
using namespace wvltest;

const char* const kIndex = "<!doctype html><html><body><p>index</p></body></html>";

// The top frame notes what it saw when its own script ran; the frame
// reports what it has of the layer's scripts.
const char* const kFramed =
    "<!doctype html><html><body><script>window.__pageSawInit = window.__initRuns;</script>"
    "<iframe src=\"/frame.html\"></iframe></body></html>";
// The frame can write to its parent because both come from the same local origin. It posts to the
// raw handler without the member t and stores either outcome in __frameReply, so a wait for that
// value ends on a refusal too.
const char* const kFrame =
    "<!doctype html><html><body><script>"
    "parent.__frame = {init: window.__initRuns === undefined ? null : window.__initRuns,"
    " api: '__WVL__' in window};"
    "window.webkit.messageHandlers.wvl.postMessage({c: 'echo', a: {text: 'x'}})"
    "  .then(r => parent.__frameReply = r, e => parent.__frameReply = {thrown: String(e)});"
    "</script></body></html>";

// "/frame.html" must match the iframe's src in kFramed. "/nope.html" has to stay out of this list,
// since the scheme test expects a 404 for it.
wvl::Assets site() {
    return assets({{"/index.html", kIndex},
                   {"/framed.html", kFramed},
                   {"/frame.html", kFrame},
                   {"/app.js", "console.log('app');"}});
}

// The program side of the bridge tests.
bool handler(wvl::CommandCall& call) {
    if (call.name() == "echo") {
        auto text = call.string_arg("text");
        if (!text) {
            call.reject(text.error());
        } else {
            // The length counts UTF-8 bytes, not characters: 'héllo' has five characters and gives
            // 6.
            call.resolve(json{{"text", std::string(*text)}, {"length", text->size()}, {"window", call.window().label()}});
        }
        return true;
    }
    if (call.name() == "later") {  // answered from another thread after the handler returned
        // The call is moved into the thread's lambda, which keeps it alive after the handler has
        // returned. The sleep gives the handler time to return before the answer is made.
        std::thread([c = std::move(call)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The answer names the kind of thread it was made on, so the expected "worker" proves
            // that a call can be resolved away from the main thread.
            c.resolve(wvl::is_main_thread() ? "main" : "worker");
        }).detach();
        return true;
    }
    if (call.name() == "dropped") {
        // The moved call is destroyed on return with neither resolve nor reject. The page must
        // still get an error instead of waiting forever, and true keeps the command from being
        // reported as not found.
        wvl::CommandCall taken = std::move(call);
        return true;
    }
    // False means the command is not known here, which the page sees as "Command missing not
    // found".
    return false;
}

// The names a page may call. "missing", "plugin:app|nope" and "plugin:tray|new" are allowed though
// nothing answers them, so that their calls pass the access check and reach the later "not found"
// errors. "secret" and "plugin:window|set_size" must stay out, because the table expects them to
// be refused.
const std::vector<std::string> kKeys = {"echo",          "later",           "dropped",       "missing",
                                        "plugin:app|version", "plugin:app|name", "plugin:app|nope",
                                        "plugin:tray|new", "plugin:event|listen", "plugin:event|emit"};

TEST(Bridge, AnswersByTable) {
    struct Case {
        const char* key;
        const char* args;
        json answer;
    };
    // Four MiB of text (4194304 bytes) has to pass through the bridge whole in both directions.
    std::string big(4 << 20, 'z');
    const Case cases[] = {
        {"echo", "{text: 'héllo'}", {{"ok", {{"text", "héllo"}, {"length", 6}, {"window", "main"}}}}},
        {"echo", "{text: 'z'.repeat(4 << 20)}", {{"ok", {{"text", big}, {"length", big.size()}, {"window", "main"}}}}},
        {"echo", "{}", {{"err", "invalid args `text` for command `echo`: command echo missing required key text"}}},
        {"later", "{}", {{"ok", "worker"}}},
        {"dropped", "{}", {{"err", "command dropped ended without an answer"}}},
        {"secret", "{}", {{"err", "Command secret not allowed by ACL"}}},
        {"missing", "{}", {{"err", "Command missing not found"}}},
        {"plugin:app|version", "{}", {{"ok", "3.1.4"}}},
        {"plugin:app|name", "{}", {{"ok", "Wvl-test"}}},
        {"plugin:app|nope", "{}", {{"err", "command nope not found in plugin app"}}},
        {"plugin:tray|new", "{}", {{"err", "plugin tray not found"}}},
        {"plugin:window|set_size", "{}", {{"err", "Command plugin:window|set_size not allowed by ACL"}}},
    };
    int code = run_app(context("wvl.test.bridge", access(kKeys), site()), handler, [&](wvl::App app) {
        auto w = open(app, "main", "/index.html");
        for (const Case& c : cases) EXPECT_EQ(invoke(w, c.key, c.args), c.answer) << c.key << " " << c.args;
    });
    EXPECT_EQ(code, 0);
}

// A raw byte body (a typed array or an ArrayBuffer) reaches the program as bytes.
TEST(Bridge, ByteBodiesReachTheProgramAsBytes) {
    // Declared outside run_app because the handler writes it by reference and the window code
    // reads it after each call.
    std::string seen;
    auto bytes_handler = [&](wvl::CommandCall& call) {
        auto text = call.string_arg("text");
        // A byte body has no named members, so string_arg must fail; "text" here would mean the
        // bytes were taken for a string.
        seen = text ? "text" : text.error().text;
        call.resolve(nullptr);
        return true;
    };
    int code = run_app(context("wvl.test.bytes", access(kKeys), site()), bytes_handler, [&](wvl::App app) {
        auto w = open(app, "main", "/index.html");
        for (const char* body : {"new Uint8Array([0, 255])", "new Uint8Array([0, 255]).buffer"}) {
            // Without clearing, the second body could pass on the message left by the first even
            // if the handler was not called again.
            seen.clear();
            EXPECT_EQ(invoke(w, "echo", body), json::parse(R"({"ok": null})")) << body;
            EXPECT_EQ(seen, "invalid args `text` for command `echo`: command echo expected a value for key text "
                            "but the IPC call used a bytes payload") << body;
        }
    });
    EXPECT_EQ(code, 0);
}

TEST(Bridge, RefusesByWindowAndOrigin) {
    // Access is limited to the window labelled main, so the window "other" is refused although it
    // shows the same page and asks for an allowed command.
    int code = run_app(context("wvl.test.acl", access(kKeys, {"main"}), site()), handler, [&](wvl::App app) {
        const json refused = {{"err", "Command echo not allowed by ACL"}};
        auto other = open(app, "other", "/index.html");
        EXPECT_EQ(invoke(other, "echo", "{text: 'a'}"), refused);

        auto main = open(app, "main", "/index.html");
        // Gives the page a chosen origin without fetching anything from that host. Loading goes on
        // after the call returns, so the wait for the new location and a complete document keeps
        // the next invoke from running in the previous page.
        auto load = [&](const char* base) {
            (void)main.with_webview([&](WebKitWebView* v) { webkit_web_view_load_html(v, kIndex, base); });
            wait_value(main, std::string("location.href === '") + base + "' && document.readyState === 'complete' "
                                                                        "? true : undefined");
        };
        load("https://app.allowed.test/page");
        EXPECT_EQ(invoke(main, "echo", "{text: 'a'}"),
                  (json{{"ok", {{"text", "a"}, {"length", 1}, {"window", "main"}}}}));
        load("https://elsewhere.test/page");
        EXPECT_EQ(invoke(main, "echo", "{text: 'a'}"), refused);
        // The host is the allowed one but the scheme is http, so the refusal shows that the scheme
        // counts as part of the origin.
        load("http://app.allowed.test/page");
        EXPECT_EQ(invoke(main, "echo", "{text: 'a'}"), refused);
    });
    EXPECT_EQ(code, 0);
}

TEST(Page, InitScriptsRunFirstInTheTopFrameOnly) {
    // The counter would show 2 if the script ran twice in one document. __initSawPage must stay
    // false, since the page's own script sets __pageSawInit only later.
    const std::string init =
        "window.__initRuns = (window.__initRuns || 0) + 1;"
        "window.__initSawApi = typeof window.__WVL__ === 'object';"
        "window.__initSawPage = window.__pageSawInit !== undefined;";
    int code = run_app(context("wvl.test.init", access(kKeys), site()), handler, [&](wvl::App app) {
        auto w = open(app, "main", "/framed.html", {init});
        // The frame's script sets __frame before it posts, so once the reply is here __frame can
        // be read as well.
        auto frame = wait_value(w, "window.__frameReply");
        EXPECT_EQ(eval(w, "[window.__initRuns, window.__pageSawInit, window.__initSawApi, window.__initSawPage]"),
                  json::parse("[1, 1, true, false]"));
        // The frame has neither the program's script nor the page API, and
        // posting to the handler without the key is refused.
        EXPECT_EQ(eval(w, "window.__frame"), json::parse(R"({"init": null, "api": false})"));
        EXPECT_EQ(frame, json::parse(R"({"ok": false, "e": "Command echo not allowed by ACL"})"));
        // A new document of the top frame runs the script again, once.
        EXPECT_TRUE(w.navigate(wvl::local_url("/index.html")).ok());
        // Navigation is not finished when navigate returns, so the expression stays undefined
        // until the new path shows. A new document starts with a fresh window object, hence 1 and
        // not 2.
        EXPECT_EQ(wait_value(w, "location.pathname === '/index.html' ? window.__initRuns : undefined"), json(1));
    });
    EXPECT_EQ(code, 0);
}

TEST(Page, LocalSchemeServesAssetsAnd404s) {
    // Assets are served with no allowed commands and no handler, so loading pages does not depend
    // on the bridge.
    int code = run_app(context("wvl.test.scheme", {}, site()), nullptr, [&](wvl::App app) {
        auto w = open(app, "main", "/index.html");
        EXPECT_EQ(w.url().value_or(""), "wvl://localhost/index.html");
        // The closing 0 makes the script's own value a plain number instead of a promise. The
        // result is left in __fetched, and a failed fetch is stored there as text, so the wait
        // below ends either way.
        eval(w,
             "Promise.all(['/app.js', '/nope.html'].map(p => fetch(p).then(async r =>"
             " [r.status, r.headers.get('content-type'), await r.text()])))"
             ".then(v => window.__fetched = v, e => window.__fetched = String(e)); 0");
        EXPECT_EQ(wait_value(w, "window.__fetched"),
                  json::parse(R"([[200, "text/javascript; charset=utf-8", "console.log('app');"],
                                  [404, "text/plain; charset=utf-8", "not found: /nope.html"]])"));
    });
    EXPECT_EQ(code, 0);
}

TEST(Events, ReachListenersInEveryWindow) {
    int code = run_app(context("wvl.test.events", access(kKeys), site()), handler, [&](wvl::App app) {
        std::vector<wvl::Window> windows = {open(app, "a", "/index.html"), open(app, "b", "/index.html")};
        for (auto& w : windows) {
            // listen answers through a promise, so its id is awaited in each window before
            // anything is sent; an event emitted earlier could miss the listener.
            eval(w, "window.__got = []; __WVL__.event.listen('ping', e => window.__got.push(e.payload))"
                    ".then(id => window.__listening = id); 0");
            ASSERT_TRUE(wait_value(w, "window.__listening"));
        }
        // From native code on another thread...
        std::thread t([&] { EXPECT_TRUE(app.emit("ping", json{{"n", 1}, {"s", "é\"\n"}}).ok()); });
        // Waits until the first ping is in the second window before the page sends its own,
        // because the lists are compared in order.
        ASSERT_TRUE(spin_until([&] { return eval(windows[1], "window.__got.length") == json(1); }));
        t.join();
        // ... and from a page through the event service.
        EXPECT_EQ(invoke(windows[0], "plugin:event|emit", "{event: 'ping', payload: [2]}"), json::parse(R"({"ok":null})"));
        // Both windows must hold both payloads, the sending window included. The quote and the
        // newline in the first must arrive unchanged.
        for (auto& w : windows)
            EXPECT_EQ(wait_value(w, "window.__got.length === 2 ? window.__got : undefined"),
                      json::parse(R"([{"n": 1, "s": "é\"\n"}, [2]])"))
                << w.label();
        // A name with a space is refused with an error result.
        EXPECT_FALSE(app.emit("bad name", nullptr).ok());
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
