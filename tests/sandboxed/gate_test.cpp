// The own-page rule through the gate and readiness commands: only the main
// window on an https page of the panel's host passes.
#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;

// Each page reports what the three commands answer there.
constexpr const char* kSignals = R"JS(
  const signals = async () => ({
    gateOpen: await call('pelko_gate_open', {}),
    gateShow: await call('pelko_gate_show', {}),
    ready: await call('pelko_app_ready', {}),
    readyAgain: await call('pelko_app_ready', {}),
  });
)JS";

TEST(Gate, OnlyTheMainWindowOnTheOwnHostPasses) {
    Standin::reset();
    const std::string web = cmdpage::web_origin();
    const std::string www = "https://www." + std::string(settings::maker_domain);
    const std::string http = "http://" + std::string(settings::web_host);
    // The panel page: in the main window it opens a panel window on its very
    // own address, then walks the main window over the other pages.
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(std::string(kSignals) + R"JS(
      const here = await signals();
      if (here.ready.ok === null) {
        pqReport('main', here);
        await call('pelko_open_window', { url: location.href, label: 'private-gate' });
        await waitFor('/step/next');
        location.href = '/other/page?q=1#part';
      } else {
        pqReport('second', here);
      }
    )JS"));
    Standin::set_page(web + "/other/page", cmdpage::page(std::string(kSignals) + R"JS(
      pqReport('other-path', await signals());
      location.href = ')JS" + www + R"JS(/x';
    )JS"));
    Standin::set_page(www + "/x", cmdpage::page(std::string(kSignals) + R"JS(
      pqReport('maker-host', await signals());
      location.href = ')JS" + http + R"JS(/app/quennet';
    )JS"));
    Standin::set_page(http + "/app/quennet", cmdpage::page(std::string(kSignals) + R"JS(
      pqReport('http', await signals());
    )JS"));

    Program program(cmdpage::program_options());
    const json null_answers = {{"gateOpen", {{"ok", nullptr}}},
                               {"gateShow", {{"ok", nullptr}}},
                               {"ready", {{"ok", nullptr}}},
                               {"readyAgain", {{"ok", nullptr}}}};
    auto refused = [](const std::string& gate, const std::string& ready) {
        return json{{"gateOpen", {{"err", gate}}},
                    {"gateShow", {{"err", gate}}},
                    {"ready", {{"err", ready}}},
                    {"readyAgain", {{"err", ready}}}};
    };
    const std::string gate_text = "gate: not the application's own page";
    const std::string ready_text = "ready: not the application's own page";

    EXPECT_EQ(cmdpage::report("main"), null_answers);
    EXPECT_EQ(cmdpage::report("second"), refused(gate_text, ready_text)) << "same address, label not main";
    Standin::set_page(web + "/step/next", "go", "text/plain");
    EXPECT_EQ(cmdpage::report("other-path"), null_answers) << "any path, query and fragment on the own host";
    EXPECT_EQ(cmdpage::report("maker-host"), refused(gate_text, ready_text)) << "another host of the maker";
    // An insecure page is refused by the access table before the rule is asked.
    EXPECT_EQ(cmdpage::report("http"), json({{"gateOpen", {{"err", "Command pelko_gate_open not allowed by ACL"}}},
                                             {"gateShow", {{"err", "Command pelko_gate_show not allowed by ACL"}}},
                                             {"ready", {{"err", "Command pelko_app_ready not allowed by ACL"}}},
                                             {"readyAgain", {{"err", "Command pelko_app_ready not allowed by ACL"}}}}));
}

}  // namespace
