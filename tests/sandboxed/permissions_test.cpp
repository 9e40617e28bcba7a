// The main window's permission handler: location and camera are granted on
// the platform host without a prompt; notifications are denied, and so is
// everything after the window has left the host.
//
// A page tells the outcomes apart by the error it gets: a denied location
// request fails with PERMISSION_DENIED (1), a granted one finds no position
// source here and fails with 2 or 3; a denied camera request rejects with
// NotAllowedError, a granted one with another error (there is no camera).
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "harness/harness.hpp"

namespace {

using namespace harness;

const std::string kHost(settings::web_host);

std::string probe_page(std::string_view report, std::string_view next) {
    std::string page = R"HTML(<!doctype html>
<html><head><script src="/__standin/report.js"></script></head><body><script>
function geo() {
  return new Promise(function (done) {
    try {
      navigator.geolocation.getCurrentPosition(function () { done("position"); },
        function (e) { done("error" + e.code); }, {timeout: 4000});
    } catch (e) { done("throw " + e.name); }
  });
}
async function camera() {
  try {
    var s = await navigator.mediaDevices.getUserMedia({video: true});
    s.getTracks().forEach(function (t) { t.stop(); });
    return "stream";
  } catch (e) { return e.name; }
}
async function notification() {
  try { return await Notification.requestPermission(); } catch (e) { return "throw " + e.name; }
}
(async function () {
  var result = {geo: await geo(), camera: await camera(), notification: await notification()};
  await pqReport("@REPORT@", result);
  var next = "@NEXT@";
  if (next) location.href = next;
})();
</script></body></html>
)HTML";
    auto put = [&page](std::string_view token, std::string_view value) {
        page.replace(page.find(token), token.size(), value);
    };
    put("@REPORT@", report);
    put("@NEXT@", next);
    return page;
}

TEST(PagePermissions, GrantedOnThePlatformHostOnlyAndNeverForNotifications) {
    Standin::reset();
    const std::string foreign = "https://foreign.example.org/app/quennet";
    Standin::set_page("https://" + kHost + "/app/quennet", probe_page("own", foreign));
    Standin::set_page(foreign, probe_page("foreign", ""));

    Program program;
    auto own = Standin::wait_report("own", 40s);
    ASSERT_TRUE(own) << program.stderr_text();
    const auto& o = own->at("data");
    EXPECT_TRUE(o.at("geo") == "error2" || o.at("geo") == "error3" || o.at("geo") == "position") << o.dump();
    EXPECT_NE(o.at("camera"), "NotAllowedError") << o.dump();
    EXPECT_EQ(o.at("notification"), "denied") << o.dump();

    auto away = Standin::wait_report("foreign", 40s);
    ASSERT_TRUE(away) << program.stderr_text();
    const auto& f = away->at("data");
    EXPECT_EQ(f.at("geo"), "error1") << f.dump();
    EXPECT_EQ(f.at("camera"), "NotAllowedError") << f.dump();
    EXPECT_EQ(f.at("notification"), "denied") << f.dump();
}

}  // namespace
