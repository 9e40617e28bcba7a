// The launcher scope guard in the real main window: its returns to the start
// address, the session-storage counter, the "qvb" fallback, and subframes.
#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;

// The panel page: counts its own loads in session storage and walks the
// window to the launcher's entry page in the ways the guard must answer.
constexpr const char* kPanel = R"JS(
  const loads = Number(sessionStorage.getItem('test.loads') || 0) + 1;
  sessionStorage.setItem('test.loads', String(loads));
  pqReport('panel-' + loads, { href: location.href, bounce: sessionStorage.getItem('pelko.scope.bounce') });
  if (loads === 1) {
    // The guard's decision function, with the page's own URL parser.
    const o = location.origin, s = window.__QV_PANEL_URL;
    const t = window.__qvScopeTarget;
    pqReport('decisions', [
      t(s, o + '/', ''), t(s, o + '/?auth=', ''), t(s, o + '/app/quennet/x', ''), t(s, o + '/app/other', o + '/'),
      t(s, o + '/app/other', o + '/app/quennet'), t(s, 'https://www.' + location.hostname.split('.').slice(1).join('.') + '/', ''),
      t(o + '/app/browser', o + '/', ''), t('::', o + '/', ''),
    ]);
    // A subframe on the entry page stays there.
    const f = document.createElement('iframe');
    f.src = '/?frame=1';
    await new Promise((r) => { f.onload = r; document.body.appendChild(f); });
    await sleep(500);
    pqReport('frame', f.contentWindow.location.href);
    location.href = '/?auth=1';
  } else if (loads <= 4) {
    location.href = '/';
  } else if (loads === 5) {
    location.href = '/?qvb=1';
  } else if (loads === 6) {
    location.href = '/?x=1&qvb=2';
  }
)JS";

// The launcher's entry page; its script runs only when the guard let it stay.
constexpr const char* kEntry = R"JS(
  if (location.search === '?frame=1') return;
  await sleep(700);
  const bounce = sessionStorage.getItem('pelko.scope.bounce');
  if (location.search === '?auth=1') {
    pqReport('entry-auth', location.href);
    location.href = '/app/other';  // from the entry page: sent back
  } else if (!sessionStorage.getItem('test.spoiled')) {
    pqReport('entry-stayed', bounce);
    sessionStorage.setItem('test.spoiled', '1');
    sessionStorage.setItem('pelko.scope.bounce', '{not json');
    location.href = '/';
  } else {
    pqReport('entry-final', location.href);
  }
)JS";

TEST(ScopeGuard, ReturnsCountsAndFallsBack) {
    Standin::reset();
    const std::string o = cmdpage::web_origin();
    const std::string start = harness::panel_start_url();
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kPanel));
    Standin::set_page(o + "/", cmdpage::page(kEntry));
    Standin::set_page(o + "/app/other", cmdpage::page("pqReport('other-stayed', location.href);"));
    Program program(cmdpage::program_options());

    EXPECT_EQ(cmdpage::report("decisions"), json::array({start, "", "", start, "", "", "", ""}));
    EXPECT_EQ(cmdpage::report("frame"), o + "/?frame=1") << "the guard does nothing in a subframe";
    EXPECT_EQ(cmdpage::report("entry-auth"), o + "/?auth=1") << "a sign-in query keeps the entry page";

    // Returns 1 to 3 come back to the start address; the fourth landing stays.
    for (int n = 1; n <= 4; ++n) {
        json load = cmdpage::report("panel-" + std::to_string(n));
        EXPECT_EQ(load["href"], start) << n;
        if (n == 1) {
            EXPECT_EQ(load["bounce"], nullptr);
        } else {
            json bounce = json::parse(load["bounce"].get<std::string>());
            EXPECT_EQ(bounce["n"], n - 1);
            EXPECT_EQ(load["bounce"].get<std::string>().rfind("{\"n\":" + std::to_string(n - 1) + ",\"t\":", 0), 0u);
        }
    }
    json stayed = cmdpage::report("entry-stayed");
    ASSERT_TRUE(stayed.is_string());
    EXPECT_EQ(json::parse(stayed.get<std::string>())["n"], 3);

    // A stored counter that is not JSON: the count moves into the address.
    EXPECT_EQ(cmdpage::report("panel-5")["href"], start + "&qvb=1");
    EXPECT_EQ(cmdpage::report("panel-6")["href"], start + "&qvb=2");
    EXPECT_EQ(cmdpage::report("entry-final"), o + "/?x=1&qvb=2");
    EXPECT_FALSE(Standin::wait_report("other-stayed", 100ms));
    EXPECT_FALSE(Standin::wait_report("panel-7", 100ms));
}

}  // namespace
