// The main window's permission handler: location and user media are granted
// on the platform host without a prompt; notifications are denied, and so is
// everything after the window has left the host.
//
// A page tells the outcomes apart by the error it gets: a denied location
// request fails with PERMISSION_DENIED (1), a granted one finds no position
// source here and fails with 2 or 3; a denied microphone request rejects with
// NotAllowedError, a granted one gives a stream. WebKit asks for user media
// only when a device exists, so a private sound server with one silent source
// runs beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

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
async function microphone() {
  try {
    var s = await navigator.mediaDevices.getUserMedia({audio: true});
    s.getTracks().forEach(function (t) { t.stop(); });
    return "stream";
  } catch (e) { return e.name; }
}
async function notification() {
  try { return await Notification.requestPermission(); } catch (e) { return "throw " + e.name; }
}
(async function () {
  var result = {geo: await geo(), microphone: await microphone(), notification: await notification()};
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

// A private sound server with one silent capture source.
class SoundServer {
public:
    SoundServer() : dir_(temp_dir("pulse")), server_(options(dir_)) {
        for (int i = 0; i < 100 && !std::filesystem::exists(dir_ + "/native"); ++i)
            std::this_thread::sleep_for(100ms);
    }
    bool ready() { return std::filesystem::exists(dir_ + "/native"); }
    std::string address() const { return "unix:" + dir_ + "/native"; }
    std::string log() { return server_.stderr_text(); }

private:
    static Program::Options options(const std::string& dir) {
        Program::Options o;
        o.path = "pulseaudio";
        o.args = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--load=module-null-source source_name=quiet",
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native"};
        return o;
    }
    std::string dir_;
    Program server_;
};

TEST(PagePermissions, GrantedOnThePlatformHostOnlyAndNeverForNotifications) {
    SoundServer sound;
    ASSERT_TRUE(sound.ready()) << sound.log();

    Standin::reset();
    const std::string foreign = "https://foreign.example.org/app/quennet";
    Standin::set_page("https://" + kHost + "/app/quennet", probe_page("own", foreign));
    Standin::set_page(foreign, probe_page("foreign", ""));

    Program::Options o;
    o.env = {{"PULSE_SERVER", sound.address()}};
    Program program(o);
    auto own = Standin::wait_report("own", 40s);
    ASSERT_TRUE(own) << program.stderr_text();
    const auto& mine = own->at("data");
    EXPECT_TRUE(mine.at("geo") == "error2" || mine.at("geo") == "error3" || mine.at("geo") == "position")
        << mine.dump();
    EXPECT_EQ(mine.at("microphone"), "stream") << mine.dump();
    EXPECT_EQ(mine.at("notification"), "denied") << mine.dump();

    auto away = Standin::wait_report("foreign", 40s);
    ASSERT_TRUE(away) << program.stderr_text();
    const auto& theirs = away->at("data");
    EXPECT_EQ(theirs.at("geo"), "error1") << theirs.dump();
    EXPECT_EQ(theirs.at("microphone"), "NotAllowedError") << theirs.dump();
    EXPECT_EQ(theirs.at("notification"), "denied") << theirs.dump();
}

}  // namespace
