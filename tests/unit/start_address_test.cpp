// Start address and window title.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "common/start_address.hpp"

namespace {

using quennet::choose_start_url;
using quennet::is_persian_locale;
using quennet::panel_start_url;

const std::string kHost(settings::web_host);

TEST(PanelStartUrl, IsTheBuiltInAddress) {
    EXPECT_EQ(panel_start_url(), "https://" + kHost + "/app/quennet?standalone=1&sv=2.0.0.16");
}

TEST(IsPersianLocale, Table) {
    struct Case { const char* value; bool persian; };
    const Case cases[] = {
        {"fa", true}, {"FA_IR.UTF-8", true}, {"fa-IR", true}, {"Fas@latin", true}, {"pes", true},
        {"per", true}, {"prs", true}, {"  fa\t", true}, {"fa_", true}, {"\u3000fa\u00a0", true},
        {"farsi", false}, {"", false}, {"   ", false}, {"_fa", false}, {"en_US.UTF-8", false},
        {"C", false}, {"f a", false}, {"ＦＡ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_persian_locale(c.value), c.persian) << "'" << c.value << "'";
}

TEST(ChooseStartUrl, Table) {
    std::string upper_host = kHost;
    for (char& ch : upper_host) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case { std::vector<std::string> args; bool kept; };
    const std::string other_panel = "https://" + kHost + "/app/other?x=1#top";
    const Case cases[] = {
        {{"pelko-quennet"}, false},
        {{"pelko-quennet", other_panel}, true},
        {{"pelko-quennet", other_panel, "https://foreign.example.org/"}, true},
        {{"pelko-quennet", "https://" + kHost + ":8443/app/quennet"}, true},
        {{"pelko-quennet", "https://user:pw@" + kHost + "/"}, true},
        {{"pelko-quennet", "HTTPS://" + upper_host + "/App"}, true},
        {{"pelko-quennet", "  https://" + kHost + "/x  "}, true},
        {{"pelko-quennet", "http://" + kHost + "/app/quennet"}, false},
        {{"pelko-quennet", "https://foreign.example.org/app/quennet"}, false},
        {{"pelko-quennet", "https://sub." + kHost + "/"}, false},
        {{"pelko-quennet", "https://" + kHost + "./"}, false},
        {{"pelko-quennet", "word"}, false},
        {{"pelko-quennet", "--some-option"}, false},
        {{"pelko-quennet", kHost + "/app/quennet"}, false},
        {{"pelko-quennet", "word", other_panel}, false},
    };
    for (const auto& c : cases) {
        std::string expected = c.kept ? c.args[1] : panel_start_url();
        EXPECT_EQ(choose_start_url(c.args), expected) << (c.args.size() > 1 ? c.args[1] : "(none)");
    }
}

// Runs window_title_for_locale with exactly these locale variables set.
class WindowTitle : public ::testing::Test {
protected:
    struct Env {
        std::optional<std::string> language, lc_all, lc_messages, lang;
    };
    static std::string title_with(const Env& env) {
        auto put = [](const char* name, const std::optional<std::string>& v) {
            if (v) setenv(name, v->c_str(), 1);
            else unsetenv(name);
        };
        put("LANGUAGE", env.language);
        put("LC_ALL", env.lc_all);
        put("LC_MESSAGES", env.lc_messages);
        put("LANG", env.lang);
        return quennet::window_title_for_locale();
    }
    void TearDown() override { title_with({}); }
};

TEST_F(WindowTitle, FollowsTheLocaleTable) {
    const std::string en(quennet::kTitleEnglish), fa(quennet::kTitlePersian);
    using O = std::optional<std::string>;
    const O none;
    struct Case { const char* what; Env env; const std::string& title; };
    const Case cases[] = {
        {"nothing set", {}, en},
        {"LANG fa_IR", {none, none, none, O("fa_IR.UTF-8")}, fa},
        {"LC_ALL C wins", {none, O("C"), none, O("fa_IR.UTF-8")}, en},
        {"POSIX", {O("fa"), O("POSIX"), none, none}, en},
        {"C.UTF-8 ignores LANGUAGE", {O("fa"), none, none, O("C.UTF-8")}, en},
        {"LANGUAGE first piece", {O("fa:en"), none, none, O("en_US.UTF-8")}, fa},
        {"LANGUAGE empty first piece", {O(":fa"), none, none, O("en_US.UTF-8")}, fa},
        {"LANGUAGE blank pieces", {O(" : "), none, none, O("en_US.UTF-8")}, en},
        {"LANGUAGE blank pieces, Persian locale", {O(" : "), none, none, O("fa_IR")}, fa},
        {"LANGUAGE en over Persian locale", {O("en:fa"), none, none, O("fa_IR")}, en},
        {"LANGUAGE without a locale", {O("fa"), none, none, none}, en},
        {"LANGUAGE with blank locales", {O("fa"), O(" "), O(""), O("\t")}, en},
        {"blank LC_ALL skipped", {none, O("   "), O("fa_IR"), none}, fa},
        {"LC_MESSAGES before LANG", {none, none, O("en_GB"), O("fa_IR")}, en},
        {"not UTF-8 counts as unset", {none, O("\xff\xfe"), none, O("fa_IR")}, fa},
        {"trimmed locale", {none, none, none, O("  C  ")}, en},
    };
    for (const auto& c : cases) EXPECT_EQ(title_with(c.env), c.title) << c.what;
}

}  // namespace
