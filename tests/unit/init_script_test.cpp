// Boot language, string quoting and the main window's initialization script.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/init_script.hpp"

namespace embedded {
extern const std::string_view desktop_bridge_script;
}

namespace {

using quennet::quote_js_string;

std::string boot_language_with(std::optional<std::string> lc_all, std::optional<std::string> lc_messages,
                               std::optional<std::string> lang) {
    auto put = [](const char* name, const std::optional<std::string>& v) {
        if (v) setenv(name, v->c_str(), 1);
        else unsetenv(name);
    };
    put("LC_ALL", lc_all);
    put("LC_MESSAGES", lc_messages);
    put("LANG", lang);
    setenv("LANGUAGE", "fa", 1);  // never read
    return quennet::boot_language();
}

TEST(BootLanguage, Table) {
    using O = std::optional<std::string>;
    const O none;
    struct Case { O lc_all, lc_messages, lang; const char* expected; };
    const Case cases[] = {
        {none, none, none, ""},
        {O("C"), none, O("fa_IR.UTF-8"), "fa"},
        {none, none, O("EN"), "en"},
        {none, none, O("es-419"), "es"},
        {none, none, O("fil_PH"), ""},
        {O("fil_PH"), none, O("de_DE"), "de"},
        {none, none, O(" fa"), ""},
        {none, none, O("é"), "é"},
        {none, none, O("É.UTF-8"), "é"},
        {none, none, O("Σ"), "σ"},
        {none, none, O("İ"), ""},  // lower-cases to two code points, 3 bytes
        {O("\xff"), none, O("fa"), "fa"},
        {O("pt@euro"), O("de"), O("fa"), "pt"},
        {O(""), O("fr_FR"), O("fa"), "fr"},
        {none, none, O("sr@latin"), "sr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boot_language_with(c.lc_all, c.lc_messages, c.lang), c.expected)
            << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
    unsetenv("LANGUAGE");
}

TEST(QuoteJsString, Table) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"", R"("")"},
        {"https://a.example/x?y=1", R"("https://a.example/x?y=1")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"it's", R"("it's")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {std::string("\0" "7", 2), R"("\u{0}7")"},
        {"\t\r\n", R"("\t\r\n")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\u0085\u00ad\u200b\u200d\ufeff", R"("\u{85}\u{ad}\u{200b}\u{200d}\u{feff}")"},
        {"\u2028\u2029", R"("\u{2028}\u{2029}")"},
        {"a b\u00a0c\u3000", R"("a b\u{a0}c\u{3000}")"},
        {"\ue000\U000f0000", R"("\u{e000}\u{f0000}")"},
        {"\u0378", R"("\u{378}")"},
        {"e\u0301", R"("e\u{301}")"},
        {"\u20dd\u09be", R"("\u{20dd}\u{9be}")"},
        {"\u0903", "\"\u0903\""},  // a spacing mark that does not extend
        {"\U000e0041", R"("\u{e0041}")"},
        {"تالار کوئنت 😀 é", "\"تالار کوئنت 😀 é\""},
        {"a\xffz", R"("a\u{fffd}z")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_js_string(c.in), c.out) << c.out;
}

// The quoted text, read back by a JavaScript engine, is the text itself.
TEST(QuoteJsString, ReadsBackAsTheSameString) {
    g_autoptr(JSCContext) js = jsc_context_new();
    const std::string texts[] = {
        "plain", R"(q"u\o'te)", std::string("nul\0" "1\0x", 7), "\t\r\n\v\f\b",
        "\u2028\u2029 \u00a0", "e\u0301\u0903\u200c\u200d", "\ue000\U0010fffd\u0378",
        "https://app.example/app?x=\"1\"&y=\\2#\n", "تالار 😀 \U0001f3fb", "</script><!--",
    };
    for (const auto& text : texts) {
        std::string code = "(" + quote_js_string(text) + ")";
        g_autoptr(JSCValue) value = jsc_context_evaluate(js, code.data(), static_cast<gssize>(code.size()));
        JSCException* exception = jsc_context_get_exception(js);
        ASSERT_EQ(exception, nullptr) << code << ": " << jsc_exception_get_message(exception);
        ASSERT_TRUE(jsc_value_is_string(value)) << code;
        g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        EXPECT_EQ(std::string(data, size), text) << code;
    }
}

TEST(MainWindowInitScript, CarriesBothGlobalsThenTheBridge) {
    std::string script = quennet::main_window_init_script("https://h.example/a?b=\"c\"\\", "fa");
    std::string head = "window.__QV_PANEL_URL=\"https://h.example/a?b=\\\"c\\\"\\\\\";\n"
                       "window.__QV_BOOT_LANG=\"fa\";\n";
    EXPECT_EQ(script, head + std::string(embedded::desktop_bridge_script));

    std::string empty = quennet::main_window_init_script("x", "");
    EXPECT_TRUE(empty.starts_with("window.__QV_PANEL_URL=\"x\";\nwindow.__QV_BOOT_LANG=\"\";\n"));
}

}  // namespace
