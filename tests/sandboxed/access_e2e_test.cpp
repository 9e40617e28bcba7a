// Who may call commands, end to end: real pages of the stand-in in the real
// program. The access table admits windows "main", "pelko-battle-*" and
// "private-*" on local content and on https pages of the maker's subdomains;
// everything else is refused with the not-allowed text before any argument is
// read. Also the answers that pass the table without reaching a body, the
// application's own answers, the argument error texts, and an event sent by
// native code reaching every listening page.
#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;

const std::string kHost(settings::web_host);
const std::string kMaker(settings::maker_domain);

json refused(std::string_view key) { return {{"err", "Command " + std::string(key) + " not allowed by ACL"}}; }

// Runs the calls of /cases.json ([[cmd, args], ...]; args {"$bytes": [..]}
// are sent as raw bytes) and reports the answers under `name`.
std::string run_cases_script(std::string_view name) {
    return R"JS(
  const cases = JSON.parse(await waitFor('/cases.json'));
  const answers = [];
  for (const [cmd, args] of cases)
    answers.push(await call(cmd, args && args.$bytes ? new Uint8Array(args.$bytes) : args));
  pqReport(')JS" + std::string(name) + R"JS(', answers);
)JS";
}

void serve_cases(const json& cases) {
    Standin::set_page(cmdpage::web_origin() + "/cases.json", cases.dump(), "application/json");
}

// The four calls each page of the walk makes; from an admitted page they
// reach the program's bodies and the framework's services.
constexpr const char* kProbes = R"JS(
  [await call('tts_available', {}), await call('pelko_window_ctl', { op: 'nope' }),
   await call('plugin:window|title', {}), await call('plugin:app|version', {})]
)JS";

json admitted_probes() {
    return json::array({{{"ok", true}}, {{"err", "pelko_window_ctl: unknown op"}}, "title", {{"ok", "2.0.0"}}});
}
json refused_probes() {
    return json::array({refused("tts_available"), refused("pelko_window_ctl"), refused("plugin:window|title"),
                        refused("plugin:app|version")});
}

// The window title is not fixed here; any text is fine where "title" stands.
void expect_probes(json got, const json& want, const std::string& where) {
    ASSERT_TRUE(got.is_array() && got.size() == 4) << where << ": " << got.dump();
    if (want[2] == "title") {
        EXPECT_TRUE(got[2].contains("ok") && got[2]["ok"].is_string()) << where << ": " << got[2].dump();
        got[2] = "title";
    }
    EXPECT_EQ(got, want) << where;
}

// The main window walks from the start address over other addresses; every
// page reports what its calls answer and goes on to the next.
TEST(PageAccess, MainWindowAdmitsSecureMakerSubdomainsOnly) {
    struct Stop { std::string url; bool admitted; };
    const std::vector<Stop> walk = {
        {harness::panel_start_url(), true},
        {"https://" + kHost + "/elsewhere/deeper?a=b&c=%20d#fragment", true},
        {"http://" + kHost + "/app/quennet/plain", false},
        {"https://foreign.example.org/app/quennet", false},
        {"https://" + kMaker + "/", false},
        {"https://" + kMaker + ".evil.test/", false},
        {"https://deep.sub." + kMaker + "/x", true},
        {"https://" + std::string(settings::other_site) + "/y?z=1", true},
    };
    Standin::reset();
    for (std::size_t i = 0; i < walk.size(); ++i) {
        std::string next = i + 1 < walk.size() ? json(walk[i + 1].url).dump() : "null";
        std::string script = "pqReport('stop-" + std::to_string(i) + "', { href: location.href, answers: " + kProbes +
                             " });\n  const next = " + next + ";\n  if (next) location.href = next;";
        std::string url = walk[i].url.substr(0, walk[i].url.find_first_of("?#"));
        Standin::set_page(url, cmdpage::page(script));
    }
    Program program(cmdpage::program_options());
    for (std::size_t i = 0; i < walk.size(); ++i) {
        json stop = cmdpage::report("stop-" + std::to_string(i));
        EXPECT_EQ(stop["href"], walk[i].url) << "the walk went astray";
        expect_probes(stop["answers"], walk[i].admitted ? admitted_probes() : refused_probes(), walk[i].url);
    }
}

// From the panel page: what passes the table, what it refuses, the answers
// without a body, the application's answers and the argument error texts.
TEST(PageAccess, PanelPageAnswers) {
    struct Case { std::string cmd; json args; json want; bool reason_open = false; };
    const auto arg_error = [](std::string_view key, std::string_view cmd, std::string_view reason) {
        return json{{"err", "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " +
                                std::string(reason)}};
    };
    const std::vector<Case> cases = {
        {"tts_available", json::object(), {{"ok", true}}},
        {"pelko_window_ctl", {{"op", "nope"}}, {{"err", "pelko_window_ctl: unknown op"}}},
        {"plugin:window|internal_toggle_maximize", json::object(), {{"ok", nullptr}}},
        {"plugin:window|internal_toggle_maximize", json::object(), {{"ok", nullptr}}},
        {"plugin:window|set_size", {{"width", 400}, {"height", 300}}, refused("plugin:window|set_size")},
        {"plugin:window|start_dragging", json::object(), refused("plugin:window|start_dragging")},
        {"plugin:webview|create_webview_window", {{"label", "x"}, {"url", "/"}}, refused("plugin:webview|create_webview_window")},
        {"no_such_command", json::object(), refused("no_such_command")},
        {"tts_Stop", json::object(), refused("tts_Stop")},
        {"tts_stop ", json::object(), refused("tts_stop ")},
        {"pelko_update", json::object(), refused("pelko_update")},
        {"ovra_set_options", json::object(), {{"err", "Command ovra_set_options not found"}}},
        {"plugin:tray|new", {{"options", json::object()}}, {{"err", "plugin tray not found"}}},
        {"plugin:app|name", json::object(), {{"ok", "Pelko-quennet"}}},
        {"plugin:app|version", json::object(), {{"ok", "2.0.0"}}},
        {"plugin:app|identifier", json::object(), {{"ok", std::string(settings::app_identifier)}}},
        {"tts_speak", json::object(), arg_error("text", "tts_speak", "command tts_speak missing required key text")},
        {"tts_speak", {{"text", nullptr}}, arg_error("text", "tts_speak", ""), true},
        {"tts_speak", {{"$bytes", {1}}},
         arg_error("text", "tts_speak",
                   "command tts_speak expected a value for key text but the IPC call used a bytes payload")},
        {"tts_stop", {{"$bytes", {1}}}, {{"ok", nullptr}}},
        {"pelko_update_begin", {{"filename", "x.exe"}, {"total", 12.5}}, arg_error("total", "pelko_update_begin", ""), true},
        {"pelko_update_begin", {{"filename", "x.exe"}, {"total", -1}}, arg_error("total", "pelko_update_begin", ""), true},
        {"pelko_open_window", {{"url", 1}, {"width", "x"}}, arg_error("url", "pelko_open_window", ""), true},
    };
    json list = json::array();
    for (const auto& c : cases) list.push_back({c.cmd, c.args});
    Standin::reset();
    serve_cases(list);
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(run_cases_script("answers")));
    Program program(cmdpage::program_options());
    json answers = cmdpage::report("answers");
    ASSERT_TRUE(answers.is_array() && answers.size() == cases.size()) << answers.dump();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const std::string where = c.cmd + " " + c.args.dump();
        if (!c.reason_open) {
            EXPECT_EQ(answers[i], c.want) << where;
            continue;
        }
        // The reason is the JSON reader's own text: only its start is fixed.
        const std::string prefix = c.want["err"];
        const std::string got = answers[i].value("err", std::string());
        EXPECT_TRUE(got.starts_with(prefix) && got.size() > prefix.size()) << where << ": " << answers[i].dump();
    }
}

}  // namespace
