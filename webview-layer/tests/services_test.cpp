// The display-free core services (path, image, resources) through the
// service table, answered into a real CommandCall; accelerator texts.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app_state.hpp"
#include "command_call_impl.hpp"
#include "menu_tree.hpp"
#include "services.hpp"

namespace {

using nlohmann::json;
using wvl::detail::ArgValue;

// Converts parsed JSON into the argument tree that the service router takes, calling itself for
// array items and object members. Signed, unsigned and floating-point numbers all reach the
// default branch and become doubles, so 256 and -1 pass through here unchanged and it is the
// command that has to refuse them.
ArgValue arg(const json& j) {
    ArgValue v;
    switch (j.type()) {
        case json::value_t::null: v.kind = ArgValue::Kind::Null; break;
        case json::value_t::boolean: v.kind = ArgValue::Kind::Bool; v.boolean = j.get<bool>(); break;
        case json::value_t::string: v.kind = ArgValue::Kind::String; v.text = j.get<std::string>(); break;
        case json::value_t::array:
            v.kind = ArgValue::Kind::Array;
            for (const auto& item : j) v.items.push_back(arg(item));
            break;
        case json::value_t::object:
            v.kind = ArgValue::Kind::Object;
            // nlohmann::json keeps object keys sorted, so members arrive in key order and not in
            // the order a test writes them.
            for (const auto& [key, member] : j.items()) v.members.emplace_back(key, arg(member));
            break;
        default: v.kind = ArgValue::Kind::Number; v.number = j.get<double>(); break;
    }
    return v;
}

class Services : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this registers into a fresh AppState and
    // no resource made in one test is carried to the next.
    void SetUp() override { wvl::detail::register_core_services(app_->services); }

    // {"ok": value} or {"err": text}, as the page would see it.
    json call(const std::string& key, const json& args) {
        // Declared before the call object because the send callback writes to it by reference. If
        // a command never answers, it stays empty and json::parse throws, which fails the test.
        std::string sent;
        auto impl = std::make_unique<wvl::CommandCall::Impl>();
        impl->name = key;
        impl->send = [&](wvl::detail::Answer a) { sent = wvl::detail::ReplyChannel::object_text(a); };
        {
            wvl::CommandCall c = wvl::detail::Access::call(std::move(impl));
            ArgValue a = arg(args);
            // Passes a null window: commands tested through this fixture have to answer without
            // one. The enclosing scope ends the call before `sent` is read.
            wvl::detail::route_service_call(*app_, no_window_, key, a, c);
        }
        json answer = json::parse(sent);
        // Turns the wire form into the short one: {"ok": true, "v": "b.txt"} becomes {"ok":
        // "b.txt"}. A missing "v" reads as null, since operator[] on a mutable object inserts the
        // key.
        return answer["ok"] ? json{{"ok", answer["v"]}} : json{{"err", answer["e"]}};
    }

    std::shared_ptr<wvl::AppState> app_ = std::make_shared<wvl::AppState>();
    std::shared_ptr<wvl::WindowState> no_window_;
};

TEST_F(Services, PathAnswers) {
    // The two /scratch rows and the runtime error row depend on these variables, so they are set
    // before the first call.
    setenv("TMPDIR", "/scratch", 1);
    unsetenv("XDG_RUNTIME_DIR");
    struct Case {
        const char* command;
        json args;
        json answer;
    };
    // Joining "a", "" and "b/../c" drops the empty part and lets ".." cancel "b", leaving "a/c".
    // Normalizing "/../a//./b/" cannot climb above the root and keeps the trailing slash. An
    // extension comes without its dot, and the leading dot of ".bashrc" does not start one.
    const Case cases[] = {
        {"basename", {{"path", "/a/b.txt"}}, {{"ok", "b.txt"}}},
        {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, {{"ok", "b"}}},
        {"dirname", {{"path", "/a/b.txt"}}, {{"ok", "/a"}}},
        {"extname", {{"path", "a/b.tar.gz"}}, {{"ok", "gz"}}},
        {"extname", {{"path", "a/.bashrc"}}, {{"err", "the path has no extension"}}},
        {"is_absolute", {{"path", "/x"}}, {{"ok", true}}},
        {"is_absolute", {{"path", "x"}}, {{"ok", false}}},
        {"join", {{"paths", {"a", "", "b/../c"}}}, {{"ok", "a/c"}}},
        {"normalize", {{"path", "/../a//./b/"}}, {{"ok", "/a/b/"}}},
        {"resolve", {{"paths", {"/w", "x", "../y"}}}, {{"ok", "/w/y"}}},
        {"resolve_directory", {{"directory", "temp"}}, {{"ok", "/scratch"}}},
        {"resolve_directory", {{"directory", "temp"}, {"path", "a/b"}}, {{"ok", "/scratch/a/b"}}},
        {"resolve_directory", {{"directory", "runtime"}},
         {{"err", "the runtime directory is not set in this environment"}}},
        {"resolve_directory", {{"directory", "desktop"}}, {{"err", "unknown directory `desktop`"}}},
        // Arguments are checked with the layer's texts.
        {"basename", json::object(),
         {{"err", "invalid args `path` for command `basename`: command basename missing required key path"}}},
        {"join", {{"paths", "a"}},
         {{"err", "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence"}}},
        {"join", {{"paths", {"a", 1}}},
         {{"err", "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(std::string("plugin:path|") + c.command, c.args), c.answer) << c.command << " " << c.args;
}

TEST_F(Services, ImagesLiveAsResourcesUntilClosed) {
    // Two pixels of four bytes: opaque red, then blue with alpha 128. The blue must come back as
    // 255; premultiplied by its alpha it would be 128.
    const json pixels = {255, 0, 0, 255, 0, 0, 255, 128};
    json made = call("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(made["ok"].is_number_unsigned()) << made;
    json rid = made["ok"];
    EXPECT_EQ(call("plugin:image|rgba", {{"rid", rid}}), (json{{"ok", pixels}}));
    EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}), (json{{"ok", {{"width", 2}, {"height", 1}}}}));

    // A PNG of the same pixels decodes to them.
    auto pixbuf = base::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1));
    guchar* p = gdk_pixbuf_get_pixels(pixbuf.get());
    // A flat index works because the image has one row. With more rows, the padding that the
    // rowstride allows for would have to be skipped.
    for (int i = 0; i < 8; ++i) p[i] = pixels[i].get<guchar>();
    gchar* raw_png = nullptr;
    gsize png_size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &raw_png, &png_size, "png", nullptr, nullptr));
    base::GStr png(raw_png);
    json bytes = json::array();
    // The cast keeps bytes in 0 to 255. Where gchar is signed, the first PNG byte, 0x89, would
    // otherwise become -119. The loop goes by length because PNG data contains zero bytes.
    for (gsize i = 0; i < png_size; ++i) bytes.push_back(static_cast<unsigned char>(png.get()[i]));
    json decoded = call("plugin:image|from_bytes", {{"bytes", bytes}});
    ASSERT_TRUE(decoded["ok"].is_number_unsigned()) << decoded;
    EXPECT_EQ(call("plugin:image|rgba", {{"rid", decoded["ok"]}}), (json{{"ok", pixels}}));

    EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), (json{{"ok", nullptr}}));
    const std::string gone = "resource " + rid.dump() + " not found";
    EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}), (json{{"err", gone}}));
    // Closing is not idempotent: the second close gets the same error as any other use of the
    // stale id.
    EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), (json{{"err", gone}}));
}

TEST_F(Services, ImageFailures) {
    struct Case {
        const char* command;
        json args;
        std::string error;
    };
    // An image of 0 x 1 needs 0 bytes, which the empty array supplies, so the size itself must be
    // what is refused. The ten-byte row has the full eight-byte PNG signature, so it gets past
    // format detection and fails in the decoder.
    const Case cases[] = {
        {"new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
         "the RGBA data holds 3 bytes, but 1 x 1 pixels need 4"},
        {"new", {{"rgba", json::array()}, {"width", 0}, {"height", 1}}, "image of unsupported size 0 x 1"},
        {"new", {{"rgba", {1, 256, 3, 4}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: invalid type: integer `256`, expected u8"},
        {"from_bytes", {{"bytes", {'G', 'I', 'F', '8'}}}, "unsupported image format (PNG or JPEG expected)"},
        {"from_bytes", {{"bytes", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}}},
         "the image could not be decoded: "},
        {"from_path", {{"path", "/nonexistent/x.png"}}, "cannot read `/nonexistent/x.png`: "},
        {"size", {{"rid", 999}}, "resource 999 not found"},
        {"size", {{"rid", -1}}, "invalid args `rid` for command `size`: invalid value: integer `-1`, expected u64"},
    };
    for (const Case& c : cases) {
        json answer = call(std::string("plugin:image|") + c.command, c.args);
        ASSERT_TRUE(answer.contains("err")) << c.command << " " << answer;
        // Compares prefixes, because the decoding and file errors go on with a reason that the
        // table leaves open.
        EXPECT_TRUE(answer["err"].get<std::string>().starts_with(c.error)) << c.command << ": " << answer["err"];
    }
}

TEST(Accelerators, Parse) {
    struct Case {
        const char* text;
        guint key;
        GdkModifierType mods;
    };
    // Names match in either case and spaces around "+" are ignored. A letter maps to its lowercase
    // key even with Shift, so "ctrl + shift + z" gives GDK_KEY_z. The plus key is spelled out
    // because "+" separates the parts.
    const Case ok[] = {
        {"CmdOrCtrl+S", GDK_KEY_s, GDK_CONTROL_MASK},
        {"ctrl + shift + z", GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
        {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
        {"Super+Space", GDK_KEY_space, GDK_SUPER_MASK},
        {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
        {"Ctrl+,", GDK_KEY_comma, GDK_CONTROL_MASK},
        {"F11", GDK_KEY_F11, GdkModifierType(0)},
        {"Ctrl+PageDown", GDK_KEY_Page_Down, GDK_CONTROL_MASK},
    };
    for (const Case& c : ok) {
        auto a = wvl::detail::parse_accelerator(c.text);
        ASSERT_TRUE(a.ok()) << c.text << ": " << a.error();
        EXPECT_EQ(a->key, c.key) << c.text;
        EXPECT_EQ(a->mods, c.mods) << c.text;
    }
    // In order: no text, a modifier with no key, an unknown modifier, an unknown key, and
    // modifiers alone.
    for (const char* bad : {"", "Ctrl+", "Hyper+S", "Ctrl+NoSuchKey", "Ctrl+Shift"})
        EXPECT_FALSE(wvl::detail::parse_accelerator(bad).ok()) << bad;
}

}  // namespace
