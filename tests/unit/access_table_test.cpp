// The generated permission manifest and page access table.
#include <gtest/gtest.h>

#include <set>

#include "build_settings.hpp"
#include "main/app_context.hpp"
#include "common/start_address.hpp"
#include "weburl/url.hpp"

namespace {

const wvl::Context& context() {
    static const wvl::Context ctx = [] {
        auto built = quennet::build_app_context(quennet::local_assets());
        if (!built) ADD_FAILURE() << built.error();
        return built ? std::move(built).value() : wvl::Context{};
    }();
    return ctx;
}

const std::string kWebHost(settings::web_host);
const std::string kOther(settings::other_site);
const std::string kMaker(settings::maker_domain);

const std::vector<std::string> kOwnCommands = {
    "ovra_devtools", "ovra_private_window", "ovra_set_options", "pelko_app_ready", "pelko_gate_open",
    "pelko_gate_show", "pelko_open_app_window", "pelko_open_window", "pelko_signin_forget",
    "pelko_signin_forget_here", "pelko_signin_mint", "pelko_signin_share", "pelko_signin_state",
    "pelko_update_begin", "pelko_update_chunk", "pelko_update_install", "pelko_window_ctl", "tts_available",
    "tts_speak", "tts_stop",
};

TEST(PermissionManifest, FortyPermissionsOneCommandEach) {
    const auto& manifests = context().manifests;
    auto it = manifests.find("__app-acl__");
    ASSERT_NE(it, manifests.end());
    const auto& m = it->second;
    EXPECT_FALSE(m.default_permission);
    EXPECT_EQ(m.permissions.size(), 40u);
    for (const auto& command : kOwnCommands) {
        std::string k = command;
        std::replace(k.begin(), k.end(), '_', '-');
        auto allow = m.permissions.find("allow-" + k);
        auto deny = m.permissions.find("deny-" + k);
        ASSERT_NE(allow, m.permissions.end()) << k;
        ASSERT_NE(deny, m.permissions.end()) << k;
        EXPECT_EQ(allow->second.allow, std::vector<std::string>{command});
        EXPECT_TRUE(allow->second.deny.empty());
        EXPECT_TRUE(deny->second.allow.empty());
        EXPECT_EQ(deny->second.deny, std::vector<std::string>{command});
    }
}

TEST(AccessTable, ShapeOfTheResolvedGrant) {
    const auto& t = context().access;
    EXPECT_TRUE(t.has_app_manifest);
    EXPECT_TRUE(t.denied.empty());
    EXPECT_TRUE(t.command_scopes.empty());
    EXPECT_TRUE(t.global_scopes.empty());
    ASSERT_EQ(t.allowed.size(), 112u);

    std::map<std::string, int> per_plugin;
    for (const auto& [key, entries] : t.allowed) {
        if (key.starts_with("plugin:")) per_plugin[key.substr(7, key.find('|') - 7)]++;
        ASSERT_EQ(entries.size(), 4u) << key;
        EXPECT_TRUE(entries[0].origin.local) << key;
        const std::string remote[] = {"https://" + kWebHost, "https://" + kOther, "https://*." + kMaker};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(entries[i + 1].origin.remote) << key;
            EXPECT_FALSE(entries[i + 1].origin.local) << key;
            EXPECT_EQ(entries[i + 1].origin.remote->source(), remote[i]) << key;
        }
        for (const auto& e : entries) {
            ASSERT_EQ(e.window_labels.size(), 3u);
            EXPECT_EQ(e.window_labels[0].source(), "main");
            EXPECT_EQ(e.window_labels[1].source(), "pelko-battle-*");
            EXPECT_EQ(e.window_labels[2].source(), "private-*");
            EXPECT_TRUE(e.webview_labels.empty());
            EXPECT_FALSE(e.scope_key);
        }
    }
    for (const auto& command : kOwnCommands) EXPECT_TRUE(t.allowed.count(command)) << command;
    const std::map<std::string, int> expected = {{"app", 8},  {"event", 4},     {"image", 5},
                                                 {"menu", 22}, {"path", 8},      {"resources", 1},
                                                 {"tray", 12}, {"webview", 4},   {"window", 28}};
    EXPECT_EQ(per_plugin, expected);
}

// key, window label, page address ("" for local content), admitted.
struct Call {
    std::string key, label, page;
    bool admitted;
};

TEST(AccessTable, DecidesCallsByKeyLabelAndOrigin) {
    const std::string panel = quennet::panel_start_url();
    const std::string h = "https://" + kWebHost;
    const Call calls[] = {
        {"tts_speak", "main", panel, true},
        {"pelko_window_ctl", "main", panel, true},
        {"plugin:window|title", "main", panel, true},
        {"plugin:window|internal_toggle_maximize", "main", panel, true},
        {"tts_speak", "main", h + "/other/path?q=1#frag", true},
        {"tts_speak", "main", h + ":443/", true},
        {"tts_speak", "main", h + ":8443/", false},
        {"tts_speak", "main", "http://" + kWebHost + "/app/quennet", false},
        {"tts_speak", "main", "https://foreign.example.org/", false},
        {"tts_speak", "main", "https://" + kWebHost + ".evil.test/", false},
        {"tts_speak", "main", "https://evil" + kMaker + "/", false},
        {"tts_speak", "main", "https://" + kMaker + "/", false},
        {"tts_speak", "main", "https://" + kOther + "/", true},
        {"tts_speak", "main", "https://a." + kMaker + "/", true},
        {"tts_speak", "main", "https://x.y.z." + kMaker + "/deep?x#y", true},
        {"tts_speak", "main", "wss://a." + kMaker + "/", false},
        {"tts_speak", "pelko-battle-", panel, true},
        {"tts_speak", "pelko-battle-7", panel, true},
        {"tts_speak", "private-x", panel, true},
        {"tts_speak", "pelko-game", panel, false},
        {"tts_speak", "Main", panel, false},
        {"tts_speak", "mainly", panel, false},
        {"tts_speak", "private", panel, false},
        {"tts_speak", "privatex", panel, false},
        {"tts_speak", "", panel, false},
        {"plugin:window|set_size", "main", panel, false},
        {"plugin:window|start_dragging", "main", panel, false},
        {"plugin:webview|create_webview_window", "main", panel, false},
        {"plugin:app|app_hide", "main", panel, false},
        {"ovra_set_options", "main", panel, true},
        {"plugin:tray|new", "main", panel, true},
        {"plugin:app|layer_version", "main", panel, true},
        {"tts_speek", "main", panel, false},
        {"TTS_SPEAK", "main", panel, false},
        {"tts_speak ", "main", panel, false},
        {"tts_speak", "main", "", true},
        {"plugin:menu|popup", "private-1", "", true},
        {"tts_speak", "pelko-game", "", false},
        {"nope", "main", "", false},
    };
    const auto& t = context().access;
    for (const auto& c : calls) {
        std::optional<weburl::Url> url;
        wvl::PageOrigin origin;
        if (c.page.empty()) {
            origin.local = true;
        } else {
            auto parsed = weburl::parse(c.page);
            ASSERT_TRUE(parsed) << c.page;
            url = std::move(*parsed);
            origin.url = &*url;
        }
        EXPECT_EQ(!t.check(c.key, c.label, c.label, origin).empty(), c.admitted)
            << c.key << " from '" << c.label << "' at " << (c.page.empty() ? "local content" : c.page);
    }
}

}  // namespace
