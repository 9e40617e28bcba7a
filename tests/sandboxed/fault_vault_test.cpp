// The shared record's secret-store item when the Secret Service fails: the
// daemon killed between and during operations, a daemon that never answers
// (stopped with SIGSTOP), and a locked collection whose unlock prompt cannot
// be shown.
//
// Bounds, from the library's contract: the bus exchanges of one operation
// end within 5 s in all, a step that may need an unlock prompt within 20 s
// more, and a cancelled call gets 0.5 s to report back. The checks below add
// generous slack to these.
//
// The tests run their own gnome-keyring-daemon on a private bus of this
// binary without service files, so that nothing is started again behind
// their back, and no prompter can be reached: an unlock prompt cannot be
// shown. The bus lives as long as the binary (GIO keeps the process's
// session bus connection for good); each test starts its own daemon on it.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "command_page.hpp"
#include "harness/harness.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/vault.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using harness::Program;
using nlohmann::json;

constexpr auto kBusBound = 5s + 500ms;
constexpr auto kPromptBound = 5s + 20s + 500ms;
constexpr auto kSlack = 2s;

std::string g_dir;      // the private bus and the daemon's home
std::string g_address;  // of the private bus

bool secrets_owned() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(bus);
    g_clear_error(&error);
    if (!r) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
}

bool wait_owned(bool owned, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (secrets_owned() != owned) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class PrivateBus : public testing::Environment {
public:
    void SetUp() override {
        g_dir = harness::temp_dir("fault-vault");
        const std::string config = g_dir + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << g_dir << "/bus</listen><policy context=\"default\">"
                                          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                          "<allow own=\"*\"/></policy></busconfig>\n";
        bus_ = std::make_unique<Program>(Program::Options{
            .args = {"--config-file=" + config, "--nofork", "--nopidfile"}, .path = "dbus-daemon"});
        for (int i = 0; i < 500 && access((g_dir + "/bus").c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(10ms);
        g_address = "unix:path=" + g_dir + "/bus";
        setenv("DBUS_SESSION_BUS_ADDRESS", g_address.c_str(), 1);
    }
    void TearDown() override { bus_.reset(); }

private:
    std::unique_ptr<Program> bus_;
};

testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new PrivateBus);

// gnome-keyring-daemon on the private bus, its login collection unlocked with
// a fixed password; its files stay in g_dir across restarts.
class Keyring {
public:
    void start() {
        for (const char* d : {"/home", "/data", "/run"}) std::filesystem::create_directories(g_dir + d);
        std::filesystem::permissions(g_dir + "/run", std::filesystem::perms::owner_all);
        daemon_ = std::make_unique<Program>(Program::Options{
            .args = {"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets <<EOF\n"
                           "fault-keyring\nEOF\n"},
            .env = {{"HOME", g_dir + "/home"}, {"XDG_DATA_HOME", g_dir + "/data"}, {"XDG_RUNTIME_DIR", g_dir + "/run"}},
            .path = "/bin/sh"});
        ASSERT_TRUE(wait_owned(true)) << "the keyring did not appear on the bus: " << daemon_->stderr_text();
    }
    void kill_now() {
        ::kill(daemon_->pid(), SIGKILL);
        daemon_->wait(10s);
        ASSERT_TRUE(wait_owned(false));
    }
    void stop() { ::kill(daemon_->pid(), SIGSTOP); }
    void resume() { ::kill(daemon_->pid(), SIGCONT); }
    ~Keyring() {
        if (daemon_) {
            resume();
            ::kill(daemon_->pid(), SIGKILL);
            daemon_->wait(10s);
            wait_owned(false);
        }
    }

private:
    std::unique_ptr<Program> daemon_;
};

shared_signin::SharedStore make_store() {
    const auto ids = shared_signin::vault_entry_ids();
    shared_signin::SharedStore store;
    store.service = ids.service;
    store.account = ids.account;
    store.dir = harness::temp_dir("signin");
    store.client = shared_signin::signin_http_client();
    return store;
}

// The text of record n, made once (it carries the time it was made).
std::string record_text(int n) {
    static std::mutex mutex;
    static std::map<int, std::string> made;
    std::lock_guard lock(mutex);
    auto [it, fresh] = made.try_emplace(n);
    if (fresh)
        it->second = shared_signin::SharedRecord::create("user_" + std::to_string(n),
                                                  "refresh-token-" + std::to_string(n) + "-abcdefgh")
                         ->to_json();
    return it->second;
}

std::string stored(const shared_signin::SharedStore& store) {
    auto text = shared_signin::vault_read_text(store);
    if (!text) return "<failure: " + text.error() + ">";
    return text->value_or("<none>");
}

int item_count() {
    const std::string out = harness::shell_output("secret-tool search --all service " + shared_signin::vault_entry_ids().service +
                                  " username shared target default 2>/dev/null");
    int count = 0;
    for (std::size_t at = out.find("label = "); at != std::string::npos; at = out.find("label = ", at + 1)) ++count;
    return count;
}

// Runs every operation of the item against the failing service: each fails
// with a text, none ends later than `bound`, and a failure never reads as
// "no record".
void expect_every_operation_fails(const shared_signin::SharedStore& store, std::chrono::milliseconds bound) {
    struct Outcome {
        bool failed;
        std::string text;
    };
    struct Op {
        const char* name;
        std::function<Outcome()> run;
    };
    const Op ops[] = {
        {"load", [&] {
             auto r = shared_signin::load_shared_record(store);
             auto* f = std::get_if<shared_signin::VaultFailure>(&r);
             return f ? Outcome{true, f->text} : Outcome{false, std::holds_alternative<shared_signin::NoRecord>(r) ? "no record" : "a record"};
         }},
        {"write", [&] {
             auto r = shared_signin::vault_write(store, record_text(99));
             return r ? Outcome{false, ""} : Outcome{true, r.error()};
         }},
        {"delete", [&] {
             auto r = shared_signin::vault_delete(store);
             return r ? Outcome{false, ""} : Outcome{true, r.error()};
         }},
    };
    for (const Op& op : ops) {
        const auto start = Clock::now();
        const Outcome o = op.run();
        const auto took = Clock::now() - start;
        EXPECT_TRUE(o.failed) << op.name << " did not fail against a failing service: " << o.text;
        EXPECT_FALSE(o.text.empty()) << op.name << " failed without a text";
        EXPECT_LT(took, bound) << op.name << " took too long";
        std::printf("  %s: %s (%lld ms)\n", op.name, o.text.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
}

// The two switches of the program against the failing service: each ends
// within its bound and reports the failure its own way.
void expect_switches_end(std::chrono::milliseconds bound) {
    const std::string dir = harness::temp_dir("switch-signin");
    const Program::Options state{.args = {"--pelko-signin-state"}, .env = {{"PELKO_SIGNIN_DIR", dir}}};
    auto start = Clock::now();
    auto r = harness::run_program(state, bound + 30s);
    EXPECT_LT(Clock::now() - start, bound + 5s) << "--pelko-signin-state";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "shared sign-in: signed out\n") << r.err;

    const Program::Options signout{.args = {"--pelko-signout"}, .env = {{"PELKO_SIGNIN_DIR", dir}}};
    start = Clock::now();
    r = harness::run_program(signout, bound + 30s);
    EXPECT_LT(Clock::now() - start, bound + 5s) << "--pelko-signout";
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("shared sign-in: sign-out failed (no-vault)"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/signed-out-at")) << "a failed sign-out advanced the marker";
}

class FaultVault : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(keyring_.start());
        ASSERT_TRUE(shared_signin::vault_delete(store_)) << "the fresh daemon works";
        ASSERT_TRUE(shared_signin::vault_write(store_, record_text(1)));
        ASSERT_EQ(stored(store_), record_text(1));
    }
    // After the fault the daemon is started again (unlocked): the item holds
    // exactly `text`, once.
    void expect_after_restart(const std::string& text) {
        keyring_.kill_now();
        ASSERT_NO_FATAL_FAILURE(keyring_.start());
        EXPECT_EQ(stored(store_), text);
        EXPECT_EQ(item_count(), 1);
    }
    Keyring keyring_;
    shared_signin::SharedStore store_ = make_store();
};

TEST_F(FaultVault, DaemonKilledBetweenTwoOperations) {
    keyring_.kill_now();
    expect_every_operation_fails(store_, kBusBound + kSlack);
    expect_switches_end(kBusBound + 3s);
    expect_after_restart(record_text(1));
}

TEST_F(FaultVault, DaemonKilledWhileRecordsAreBeingWritten) {
    std::atomic<int> last_ok{1};
    std::atomic<bool> writer_done{false};
    std::thread writer([&] {
        for (int n = 2;; ++n) {
            if (!shared_signin::vault_write(store_, record_text(n))) break;
            last_ok = n;
        }
        writer_done = true;
    });
    while (last_ok < 6 && !writer_done) std::this_thread::sleep_for(1ms);
    keyring_.kill_now();
    const auto killed = Clock::now();
    writer.join();
    EXPECT_LT(Clock::now() - killed, kBusBound + kSlack) << "the write in flight ends";
    ASSERT_NO_FATAL_FAILURE(keyring_.start());
    // Either the last write that answered, or the one in flight: whole.
    const std::string text = stored(store_);
    EXPECT_TRUE(text == record_text(last_ok) || text == record_text(last_ok + 1))
        << text << " after the write of " << last_ok << " succeeded";
    EXPECT_EQ(item_count(), 1);
}

TEST_F(FaultVault, ServiceThatNeverAnswers) {
    keyring_.stop();
    expect_every_operation_fails(store_, kBusBound + kSlack);
    expect_switches_end(kBusBound + 3s);
    keyring_.resume();
    // Nothing of the abandoned calls lands later, and the store works again.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(stored(store_), record_text(1));
    ASSERT_TRUE(shared_signin::vault_write(store_, record_text(2)));
    expect_after_restart(record_text(2));
}

TEST_F(FaultVault, LockedCollectionWhosePromptCannotBeShown) {
    const std::string locked = harness::shell_output(
        "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" 2>&1");
    ASSERT_NE(locked.find("collection/login"), std::string::npos) << locked;
    expect_every_operation_fails(store_, kPromptBound + kSlack);
    expect_switches_end(kPromptBound + 3s);
    // The write did not go to another collection either.
    expect_after_restart(record_text(1));
}

// The main window answers page commands while a sign-in state read waits for
// the service that never answers.
TEST_F(FaultVault, MainWindowAnswersWhileAStateReadIsBlocked) {
    harness::Standin::reset();
    harness::Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(R"JS(
      const order = [];
      const state = call('pelko_signin_state', {}).then((r) => { order.push('state'); return r; });
      await sleep(300);
      const tts = await call('tts_available', {});
      order.push('tts');
      const ctl = await call('pelko_window_ctl', { op: 'framed' });
      order.push('ctl');
      pqReport('responsive', { order, tts, ctl, state: await state });
    )JS"));
    keyring_.stop();
    Program program({.env = {{"PELKO_SIGNIN_DIR", harness::temp_dir("window-signin")}}});
    const json r = cmdpage::report("responsive", 60s);
    EXPECT_EQ(r["state"], json({{"ok", {{"signed_in", false}}}}));
    EXPECT_EQ(r["tts"], json({{"ok", true}}));
    EXPECT_EQ(r["ctl"], json({{"ok", nullptr}}));
    EXPECT_EQ(r["order"], json({"tts", "ctl", "state"})) << "the window waited for the secret store";
    keyring_.resume();
}

}  // namespace
