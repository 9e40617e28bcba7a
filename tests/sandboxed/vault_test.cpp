// The shared record's secret-store item against a real Secret Service
// (gnome-keyring in the sandbox's session bus), and without one.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "base/gobj.hpp"
#include "harness/harness.hpp"
#include "shared_signin/vault.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kToken = "abcdefghijklmnopqrstuvwxyz0123456789+/=~";

shared_signin::SharedStore make_store() {
    const auto ids = shared_signin::vault_entry_ids();
    shared_signin::SharedStore store;
    store.service = ids.service;
    store.account = ids.account;
    store.dir = harness::temp_dir("vault");
    store.client = shared_signin::signin_http_client();
    return store;
}

std::string service_name() { return shared_signin::vault_entry_ids().service; }

// The items with the three attributes, as secret-tool lists them.
int item_count() {
    const std::string out =
        harness::shell_output("secret-tool search --all service " + service_name() + " username shared target default 2>&1");
    int count = 0;
    for (std::size_t at = out.find("\nlabel = "); at != std::string::npos; at = out.find("\nlabel = ", at + 1)) ++count;
    if (out.rfind("label = ", 0) == 0) ++count;
    return count;
}

// Stores a secret as another client would, with only the three attributes.
void store_with_secret_tool(const std::string& secret) {
    const std::string file = harness::temp_dir("secret") + "/secret";
    std::ofstream(file, std::ios::binary) << secret;
    harness::shell_output("secret-tool store --label=x service " + service_name() +
          " username shared target default < " + file + " 2>&1");
}

class Vault : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("PQ_VAULT_CHILD")) GTEST_SKIP() << "runs in the parent only";
        store_ = make_store();
        ASSERT_TRUE(shared_signin::vault_delete(store_).ok());
        ASSERT_EQ(item_count(), 0);
    }
    shared_signin::SharedStore store_;
};

TEST_F(Vault, WriteReplaceLoadDelete) {
    auto none = shared_signin::load_shared_record(store_);
    EXPECT_TRUE(std::holds_alternative<shared_signin::NoRecord>(none));
    ASSERT_TRUE(shared_signin::vault_delete(store_).ok());  // nothing to delete is fine

    auto first = shared_signin::SharedRecord::create("u_1", kToken);
    ASSERT_TRUE(first);
    ASSERT_TRUE(shared_signin::vault_write(store_, first->to_json()).ok());
    auto loaded = shared_signin::load_shared_record(store_);
    ASSERT_TRUE(std::holds_alternative<shared_signin::SharedRecord>(loaded));
    EXPECT_EQ(std::get<shared_signin::SharedRecord>(loaded).user_id, "u_1");
    EXPECT_EQ(std::get<shared_signin::SharedRecord>(loaded).updated_at, first->updated_at);

    // The item carries the three attributes and our client's name.
    const std::string listing = harness::shell_output("secret-tool search --all service " + service_name() + " username shared 2>&1");
    EXPECT_NE(listing.find("attribute.target = default"), std::string::npos) << listing;
    EXPECT_NE(listing.find("attribute.application = pelko-desktop-signin"), std::string::npos) << listing;

    auto second = shared_signin::SharedRecord::create("u_2", kToken + "x");
    ASSERT_TRUE(shared_signin::vault_write(store_, second->to_json()).ok());
    EXPECT_EQ(item_count(), 1);
    auto replaced = shared_signin::load_shared_record(store_);
    ASSERT_TRUE(std::holds_alternative<shared_signin::SharedRecord>(replaced));
    EXPECT_EQ(std::get<shared_signin::SharedRecord>(replaced).user_id, "u_2");
    EXPECT_EQ(std::get<shared_signin::SharedRecord>(replaced).refresh_token, kToken + "x");

    ASSERT_TRUE(shared_signin::vault_delete(store_).ok());
    EXPECT_EQ(item_count(), 0);
    EXPECT_TRUE(std::holds_alternative<shared_signin::NoRecord>(shared_signin::load_shared_record(store_)));
}

TEST_F(Vault, UnusableSecretsReadAsNoRecord) {
    const std::string texts[] = {
        "not json",
        "",
        "{\"v\":2,\"user_id\":\"u_1\",\"refresh_token\":\"" + kToken + "\"}",
        "{\"v\":1,\"user_id\":\"u.1\",\"refresh_token\":\"" + kToken + "\"}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(shared_signin::vault_write(store_, text).ok());
        auto text_back = shared_signin::vault_read_text(store_);
        ASSERT_TRUE(text_back.ok());
        EXPECT_EQ(text_back->value_or("<none>"), text);
        EXPECT_TRUE(std::holds_alternative<shared_signin::NoRecord>(shared_signin::load_shared_record(store_)));
        ASSERT_TRUE(shared_signin::vault_delete(store_).ok());
        EXPECT_EQ(item_count(), 0);
    }
}

TEST_F(Vault, SecretThatIsNotUtf8IsAFailure) {
    ASSERT_TRUE(shared_signin::vault_write(store_, "{\"v\":1,\"user_id\":\"\xff\xfe\"}").ok());
    auto loaded = shared_signin::load_shared_record(store_);
    ASSERT_TRUE(std::holds_alternative<shared_signin::VaultFailure>(loaded));
    EXPECT_FALSE(std::get<shared_signin::VaultFailure>(loaded).text.empty());
    ASSERT_TRUE(shared_signin::vault_delete(store_).ok());

    store_with_secret_tool("\xc3\x28");
    ASSERT_EQ(item_count(), 1);
    EXPECT_TRUE(std::holds_alternative<shared_signin::VaultFailure>(shared_signin::load_shared_record(store_)));
    ASSERT_TRUE(shared_signin::vault_delete(store_).ok());
    EXPECT_EQ(item_count(), 0);
}

TEST_F(Vault, ItemOfAnotherClientIsFoundReadAndReplaced) {
    auto record = shared_signin::SharedRecord::create("other_9", kToken);
    store_with_secret_tool(record->to_json());
    ASSERT_EQ(item_count(), 1);

    auto loaded = shared_signin::load_shared_record(store_);
    ASSERT_TRUE(std::holds_alternative<shared_signin::SharedRecord>(loaded));
    EXPECT_EQ(std::get<shared_signin::SharedRecord>(loaded).user_id, "other_9");

    auto ours = shared_signin::SharedRecord::create("u_3", kToken);
    ASSERT_TRUE(shared_signin::vault_write(store_, ours->to_json()).ok());
    EXPECT_EQ(item_count(), 1);
    EXPECT_EQ(harness::shell_output("secret-tool lookup service " + service_name() + " username shared target default"),
              ours->to_json());

    ASSERT_TRUE(shared_signin::vault_delete(store_).ok());
    EXPECT_EQ(item_count(), 0);
}

TEST_F(Vault, SafeFromSeveralThreadsAtOnce) {
    ASSERT_TRUE(shared_signin::vault_write(store_, shared_signin::SharedRecord::create("u_4", kToken)->to_json()).ok());
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k)
                if (std::holds_alternative<shared_signin::SharedRecord>(shared_signin::load_shared_record(store_))) ++found;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(found, 30);
}

TEST(VaultEntry, NamesMustNotBeEmpty) {
    shared_signin::SharedStore store;
    store.service = "";
    store.account = "shared";
    EXPECT_FALSE(shared_signin::vault_entry(store).ok());
    EXPECT_FALSE(shared_signin::vault_write(store, "x").ok());
    EXPECT_FALSE(shared_signin::vault_delete(store).ok());
    EXPECT_TRUE(std::holds_alternative<shared_signin::VaultFailure>(shared_signin::load_shared_record(store)));
    store.service = "s";
    store.account = "";
    EXPECT_FALSE(shared_signin::vault_entry(store).ok());
}

// Run in a child process whose session bus is broken in some way (the bus
// connection of a process is made once, so each case needs its own process):
// every operation fails with a text, within a few seconds.
TEST(VaultWithoutService, EveryOperationFailsInTime) {
    if (!std::getenv("PQ_VAULT_CHILD")) GTEST_SKIP() << "runs in a child with a broken bus";
    const auto limit = std::chrono::milliseconds(std::atoi(std::getenv("PQ_VAULT_CHILD")));
    shared_signin::SharedStore store = make_store();
    auto timed = [&](const char* what, auto op) {
        const auto start = Clock::now();
        std::string text = op();
        const auto took = Clock::now() - start;
        EXPECT_FALSE(text.empty()) << what;
        EXPECT_LT(took, limit) << what;
        std::printf("%s: %s (%lld ms)\n", what, text.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    };
    timed("load", [&] {
        auto r = shared_signin::load_shared_record(store);
        return std::holds_alternative<shared_signin::VaultFailure>(r) ? std::get<shared_signin::VaultFailure>(r).text : "";
    });
    timed("write", [&] {
        auto r = shared_signin::vault_write(store, "x");
        return r.ok() ? std::string() : r.error();
    });
    timed("delete", [&] {
        auto r = shared_signin::vault_delete(store);
        return r.ok() ? std::string() : r.error();
    });
}

std::string self_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void run_child(const std::string& bus_address, std::chrono::milliseconds limit) {
    auto r = harness::run_program({.args = {"--gtest_filter=VaultWithoutService.*"},
                                   .env = {{"DBUS_SESSION_BUS_ADDRESS", bus_address},
                                           {"PQ_VAULT_CHILD", std::to_string(limit.count())}},
                                   .path = self_path()},
                                  60s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The failure texts and times, for the log.
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = r.out.substr(at, end - at);
        for (const char* op : {"load:", "write:", "delete:"})
            if (line.rfind(op, 0) == 0) std::printf("  %s\n", line.c_str());
    }
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
}

// A private bus daemon with no service files: nothing can be activated.
class BareBus {
public:
    BareBus() {
        dir_ = harness::temp_dir("bare-bus");
        const std::string config = dir_ + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << dir_ << "/bus</listen><policy context=\"default\">"
                                         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                         "<allow own=\"*\"/></policy></busconfig>\n";
        daemon_ = std::make_unique<harness::Program>(harness::Program::Options{
            .args = {"--config-file=" + config, "--nofork", "--nopidfile"}, .path = "dbus-daemon"});
        address_ = "unix:path=" + dir_ + "/bus";
        for (int i = 0; i < 200 && access((dir_ + "/bus").c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(10ms);
    }
    const std::string& address() const { return address_; }

private:
    std::string dir_, address_;
    std::unique_ptr<harness::Program> daemon_;
};

TEST(VaultWithoutService, NoSessionBus) {
    if (std::getenv("PQ_VAULT_CHILD")) GTEST_SKIP();
    run_child("unix:path=/nonexistent/bus", 3s);
}

TEST(VaultWithoutService, BusWithoutSecretService) {
    if (std::getenv("PQ_VAULT_CHILD")) GTEST_SKIP();
    BareBus bus;
    run_child(bus.address(), 3s);
}

// Drops every method call addressed to this connection, so callers never get
// an answer.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

TEST(VaultWithoutService, ServiceThatNeverAnswers) {
    if (std::getenv("PQ_VAULT_CHILD")) GTEST_SKIP();
    BareBus bus;
    GError* error = nullptr;
    base::GRef<GDBusConnection> mute = base::GRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    ASSERT_TRUE(mute) << (error ? error->message : "");
    GVariant* owned = g_dbus_connection_call_sync(mute.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_TRUE(owned) << (error ? error->message : "");
    g_variant_unref(owned);
    g_dbus_connection_add_filter(mute.get(), drop_calls, nullptr, nullptr);
    // The bound of the bus exchanges is 5 s, plus the moment given to a cancelled call.
    run_child(bus.address(), 6500ms);
}

}  // namespace
