// The compiled application context: configuration, package, icon and assets.
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "main/app_context.hpp"
#include "main/icon.hpp"

namespace {

const wvl::Context& context() {
    static const wvl::Context ctx = [] {
        auto built = quennet::build_app_context(quennet::local_assets());
        if (!built) ADD_FAILURE() << built.error();
        return built ? std::move(built).value() : wvl::Context{};
    }();
    return ctx;
}

TEST(AppContext, ConfigurationAndPackage) {
    const auto& c = context();
    EXPECT_EQ(c.config.product_name, "Pelko-quennet");
    EXPECT_EQ(c.config.version, "2.0.0");
    EXPECT_EQ(c.config.identifier, settings::app_identifier);
    EXPECT_TRUE(c.config.identifier.ends_with(".desktop.quennet"));
    EXPECT_EQ(c.config.frontend_dist, "../dist-stub");
    EXPECT_FALSE(c.config.content_security_policy);
    EXPECT_TRUE(c.config.global_page_api);
    EXPECT_FALSE(c.config.identifier_as_app_id);

    const auto& p = c.package_info;
    EXPECT_EQ(p.name, "Pelko-quennet");
    EXPECT_EQ(p.version.major, 2u);
    EXPECT_EQ(p.version.minor, 0u);
    EXPECT_EQ(p.version.patch, 0u);
    EXPECT_TRUE(p.version.pre.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.authors, "Pelko");
    EXPECT_EQ(p.description, "Pelko desktop standalone \u2014 quennet");
    EXPECT_EQ(p.code_name, "pelko_quennet");
}

TEST(AppContext, AssetsHoldOnlyThePlaceholderPage) {
    const auto& assets = context().assets;
    ASSERT_EQ(assets.entries().size(), 1u);
    EXPECT_LT(assets.entries()[0].brotli.size(), 472u);  // stored compressed

    auto page = assets.get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), 472u);
    EXPECT_TRUE(page->starts_with("<!DOCTYPE html>\n"));
    EXPECT_NE(page->find("<body></body>"), std::string::npos);

    for (const char* other : {"index.html", "/", "/index.htm", "/index.html/", "/other.html", ""})
        EXPECT_FALSE(assets.get(other)) << other;
    EXPECT_TRUE(assets.global_csp_hashes.empty());
    EXPECT_TRUE(assets.page_csp_hashes.empty());
}

TEST(AppContext, DefaultIconIsTheCompass) {
    const wvl::Icon& icon = context().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(icon.rgba.data(), quennet::default_icon_pixels().data());  // used in place

    auto px = [&](int x, int y) {
        const auto* p = icon.rgba.data() + (y * 32 + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    auto reddish = [](std::array<int, 4> p) { return p[3] == 255 && p[0] > 150 && p[1] < 80 && p[2] < 80; };
    auto cyanish = [](std::array<int, 4> p) { return p[3] == 255 && p[0] < 60 && p[1] > 150 && p[2] > 150; };
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {16, 31}, {4, 4}})
        EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
    for (auto [x, y] : {std::pair{16, 2}, {2, 16}, {29, 16}, {16, 29}}) EXPECT_TRUE(reddish(px(x, y))) << x << "," << y;
    EXPECT_TRUE(cyanish(px(16, 9))) << "upper half of the needle";
    EXPECT_TRUE(reddish(px(16, 22))) << "lower half of the needle";
    EXPECT_EQ(px(22, 16)[3], 0) << "between needle and ring";
}

}  // namespace
