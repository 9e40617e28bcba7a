// Bad input from the panel page for every command, in one table: wrong
// types, missing keys, huge strings, NUL bytes, non-ASCII labels and names,
// addresses with user information, ports, IDNA hosts and trailing dots. Each
// call answers exactly its error (or, where the input is merely odd, its
// answer), and nothing changes: no window, no process, no file, no request.
#include <algorithm>
#include <filesystem>

#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;
namespace fs = std::filesystem;

std::string prefix(const std::string& cmd, const std::string& key) {
    return "invalid args `" + key + "` for command `" + cmd + "`: ";
}
json missing(const std::string& cmd, const std::string& key) {
    return {{"err", prefix(cmd, key) + "command " + cmd + " missing required key " + key}};
}
json wrong(const std::string& cmd, const std::string& key, const std::string& got, const std::string& expected) {
    return {{"err", prefix(cmd, key) + "invalid type: " + got + ", expected " + expected}};
}
json err(const std::string& text) { return {{"err", text}}; }
json ok(const json& value) { return {{"ok", value}}; }

// Argument values the page expands: {"$repeat": [text, n]}, {"$cat": [...]}
// and {"$bytes": [...]} (a raw byte body instead of a JSON object).
json repeat(const std::string& text, int n) { return {{"$repeat", {text, n}}}; }
json cat(const json& parts) { return {{"$cat", parts}}; }

const std::string kNul = std::string(1, '\0');

json table() {
    const std::string own = cmdpage::web_origin();
    const std::string host = std::string(settings::web_host);
    const std::string win = "pelko_window_ctl", open = "pelko_open_window", app = "pelko_open_app_window";
    const std::string speak = "tts_speak", begin = "pelko_update_begin", chunk = "pelko_update_chunk";
    const json foreign = err("pelko_open_window: foreign host refused"), bad = err("pelko_open_window: bad address");
    // Addresses that must not pass as the panel host.
    const json foreign_urls = {
        "https://user:pw@evil.test/",
        "https://" + host + "@evil.test/",
        "https://evil.test\\@" + host + "/",
        "http://" + host + "/",
        "https://" + host + "./",
        "https://" + host + ".evil.test/",
        "https://\xd0\xb0" + host.substr(1) + "/",  // a Cyrillic first letter
        cat({"https://", repeat("a", 100000), ".example/"}),
    };
    const json bad_urls = {"", "/landing", "landing", "https://" + host + ":99999/", "https://" + host + "%00/",
                           "https://" + host.substr(0, 3) + kNul + host.substr(3) + "/", "https://[::1/"};

    json rows = json::array();
    auto row = [&](const std::string& cmd, const json& args, const json& answer) { rows.push_back({cmd, args, answer}); };

    row("tts_available", {{"x", {1, 2}}}, ok(true));
    row(speak, json::object(), missing(speak, "text"));
    row(speak, {{"text", 5}}, wrong(speak, "text", "integer `5`", "a string"));
    row(speak, {{"text", nullptr}}, wrong(speak, "text", "null", "a string"));
    row(speak, {{"text", {"a"}}}, wrong(speak, "text", "sequence", "a string"));
    row(speak, {{"text", "hi"}, {"lang", 7}}, wrong(speak, "lang", "integer `7`", "a string"));
    row(speak, {{"text", "hi"}, {"rate", "fast"}}, {{"errPrefix", prefix(speak, "rate") + "invalid type: string \"fast\""}});
    row(speak, {{"text", true}, {"rate", "fast"}}, wrong(speak, "text", "boolean `true`", "a string"));
    row(speak, {{"$bytes", {1, 2, 3}}},
        err(prefix(speak, "text") + "command tts_speak expected a value for key text but the IPC call used a bytes payload"));
    row(speak, {{"text", "a" + kNul + "b"}}, err("nul byte found in provided data"));
    row(speak, {{"text", "hi"}, {"lang", "e" + kNul + "n"}}, err("nul byte found in provided data"));
    row(speak, {{"text", repeat("\xc3\xa9", 100000)}}, ok(nullptr));  // speaks the first 400
    row("tts_stop", {{"text", 1}}, ok(nullptr));
    for (const char* signal : {"pelko_app_ready", "pelko_gate_open", "pelko_gate_show"})
        row(signal, {{"x", kNul}}, ok(nullptr));

    row(win, json::object(), missing(win, "op"));
    row(win, {{"op", 1}}, wrong(win, "op", "integer `1`", "a string"));
    row(win, {{"op", "close"}, {"height", true}}, wrong(win, "height", "boolean `true`", "f64"));
    row(win, {{"op", "close"}, {"width", "800"}}, wrong(win, "width", "string \"800\"", "f64"));
    row(win, {{"op", "size"}, {"width", json::object()}}, wrong(win, "width", "map", "f64"));
    for (const json& op : {json("close" + kNul), json("\xef\xbd\x93ize"), json("Close"), repeat("x", 1 << 20)})
        row(win, {{"op", op}}, err("pelko_window_ctl: unknown op"));

    row(open, json::object(), missing(open, "url"));
    row(open, {{"url", 42}}, wrong(open, "url", "integer `42`", "a string"));
    row(open, {{"url", own + "/landing"}, {"width", "wide"}}, wrong(open, "width", "string \"wide\"", "f64"));
    row(open, {{"url", own + "/landing"}, {"label", 5}}, wrong(open, "label", "integer `5`", "a string"));
    row(open, {{"url", own + "/landing"}, {"title", false}}, wrong(open, "title", "boolean `false`", "a string"));
    for (const json& url : foreign_urls) row(open, {{"url", url}, {"label", "private-x"}}, foreign);
    for (const json& url : bad_urls) row(open, {{"url", url}, {"label", "private-x"}}, bad);
    // A label of non-ASCII letters around "main" is "main": the main window
    // comes forward and the page stays where it is.
    row(open, {{"url", own + "/landing"}, {"label", "m\xc2\xb7" "a\xc2\xb7" "i\xc2\xb7" "n\xd9\x85"}}, ok(nullptr));

    row(app, json::object(), missing(app, "url"));
    row(app, {{"url", nullptr}}, wrong(app, "url", "null", "a string"));
    for (const json& url : foreign_urls) row(app, {{"url", url}}, err("foreign host refused"));
    for (const json& url : bad_urls) row(app, {{"url", url}}, err("bad address"));

    row(begin, json::object(), missing(begin, "filename"));
    row(begin, {{"filename", 1}}, wrong(begin, "filename", "integer `1`", "a string"));
    row(begin, {{"filename", "a.exe"}, {"total", -1}}, err(prefix(begin, "total") + "invalid value: integer `-1`, expected u64"));
    row(begin, {{"filename", "a.exe"}, {"total", 1.5}}, wrong(begin, "total", "floating point `1.5`", "u64"));
    row(begin, {{"filename", "a.exe"}, {"total", "5"}}, wrong(begin, "total", "string \"5\"", "u64"));
    for (const json& name : {json("\xd9\x81\xd8\xa7\xdb\x8c\xd9\x84"), json(".."),
                             cat({repeat("a", 1000000), ".exe"}), json("a/")})
        row(begin, {{"filename", name}}, err("bad installer name"));
    for (const json& name : {json("\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.exe"), json(kNul + ".exe" + kNul),
                             json("setup" + kNul + ".rpm"),
                             json("../../etc/passwd"), json("C:\\evil\\..\\x.txt")})
        row(begin, {{"filename", name}}, err("unsupported installer kind"));

    row(chunk, json::object(), missing(chunk, "data"));
    row(chunk, {{"data", 5}}, wrong(chunk, "data", "integer `5`", "a string"));
    for (const json& data : {json("QU-J"), json(kNul), json("QUJ\xc3\xa9"), json("QUJD" + kNul)})
        row(chunk, {{"data", data}}, err("bad base64"));
    row(chunk, {{"data", repeat("QUJD", 1000000)}}, err("no download in progress"));
    row("pelko_update_install", {{"x", 1}}, err("no download in progress"));

    // Shared sign-in is off in this program: after the argument checks the
    // commands answer without touching the store or the platform.
    row("pelko_signin_state", {{"x", 1}}, ok({{"signed_in", false}}));
    row("pelko_signin_mint", json::object(), missing("pelko_signin_mint", "access"));
    row("pelko_signin_mint", {{"access", 12}}, wrong("pelko_signin_mint", "access", "integer `12`", "a string"));
    row("pelko_signin_mint", {{"access", "a" + kNul + "b"}}, ok(false));
    row("pelko_signin_share", {{"ticket", json::array()}}, wrong("pelko_signin_share", "ticket", "sequence", "a string"));
    row("pelko_signin_share", {{"ticket", repeat("t", 1 << 20)}}, ok(false));
    row("pelko_signin_forget", {{"everywhere", "no"}}, ok(false));

    row("ovra_set_options", json::object(), err("Command ovra_set_options not found"));
    row("tts_stop ", json::object(), err("Command tts_stop  not allowed by ACL"));
    return rows;
}

constexpr const char* kTablePage = R"JS(
  const expand = (v) => {
    if (Array.isArray(v)) return v.map(expand);
    if (v === null || typeof v !== 'object') return v;
    if ('$repeat' in v) return v.$repeat[0].repeat(v.$repeat[1]);
    if ('$cat' in v) return v.$cat.map(expand).join('');
    if ('$bytes' in v) return new Uint8Array(v.$bytes);
    return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, expand(x)]));
  };
  const rows = JSON.parse(await waitFor('/bad-input/table.json'));
  const answers = [];
  for (const [cmd, args] of rows) answers.push(await call(cmd, expand(args)));
  pqReport('answers', answers);
  pqReport('after', await call('tts_available', {}));
)JS";

TEST(FaultBadInput, EveryCommandAnswersItsErrorAndChangesNothing) {
    Standin::reset();
    cmdpage::clear_records();
    const json rows = table();
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kTablePage));
    Standin::set_page(cmdpage::web_origin() + "/bad-input/table.json", rows.dump(), "application/json");
    Standin::set_page(cmdpage::web_origin() + "/landing", cmdpage::page("pqReport('landed', location.href);"));
    Program program(cmdpage::program_options());
    const auto main_window = harness::wait_x_window(program.pid());
    ASSERT_TRUE(main_window);

    const json answers = cmdpage::report("answers", 180s);
    ASSERT_EQ(answers.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const json& want = rows[i][2];
        const json& got = answers[i];
        std::string args = rows[i][1].dump(-1, ' ', false, json::error_handler_t::replace);
        if (args.size() > 200) args = args.substr(0, 200) + "...";
        SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i][0].get<std::string>() + " " + args);
        if (want.contains("errPrefix"))
            EXPECT_TRUE(got.contains("err") && got["err"].get<std::string>().starts_with(want["errPrefix"].get<std::string>()))
                << got.dump();
        else
            EXPECT_EQ(got, want);
    }
    EXPECT_EQ(cmdpage::report("after"), ok(true)) << "the program still answers";

    // Nothing changed: one window, no navigation, no started process beyond
    // the speech that the table asks for, no file, no request to another host.
    EXPECT_EQ(program.wait(0ms), std::nullopt);
    EXPECT_EQ(harness::x_windows_of(program.pid()), std::vector<std::string>{*main_window});
    EXPECT_FALSE(Standin::wait_report("landed", 1s)) << "a page was opened or navigated to";
    std::string first_400;
    for (int i = 0; i < 400; ++i) first_400 += "\xc3\xa9";
    // The speaking process is not waited for: its record may come after the
    // cancel of tts_stop.
    auto speech = harness::recorded_calls("spd-say");
    std::sort(speech.begin(), speech.end());
    EXPECT_EQ(json(speech), json({{"-C"}, {"-C"}, {"-C"}, {"-C"}, {"-r", "0", "--", first_400}}))
        << "a cancel before each text or language with NUL, the first 400 characters of a huge text, tts_stop";
    EXPECT_TRUE(harness::recorded_calls("xdg-open").empty());
    const fs::path update_dir = fs::path(std::getenv("TMPDIR")) / "pelko-update";
    EXPECT_TRUE(!fs::exists(update_dir) || fs::is_empty(update_dir)) << "an installer file was created";
    int panel_loads = 0;
    for (const json& r : Standin::requests()) {
        const std::string url = r["url"];
        EXPECT_EQ(url.rfind(cmdpage::web_origin() + "/", 0), 0u) << r.dump();
        if (url.rfind(cmdpage::panel_page_url(), 0) == 0) ++panel_loads;
    }
    EXPECT_EQ(panel_loads, 1) << "a second instance loaded the panel page";
    EXPECT_EQ(Standin::api_requests(), json::array()) << "a sign-in command reached the platform";
}

}  // namespace
