#include "ipc.hpp"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app_state.hpp"
#include "command_call_impl.hpp"
#include "ipc_args.hpp"
#include "page_api.hpp"
#include "scheme.hpp"
#include "weburl/url.hpp"

namespace wvl::detail {

namespace {

using WeakWindow = std::weak_ptr<WindowState>;

std::optional<std::string> string_member(JSCValue* object, const char* name) {
    auto member = base::GRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!member || !jsc_value_is_string(member.get())) return std::nullopt;
    base::GStr text(jsc_value_to_string(member.get()));
    return std::string(text ? text.get() : "");
}

std::string not_allowed(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// The access check with the web view's current address.
bool allowed(const AppState& app, const WindowState& window, std::string_view key) {
    const char* raw = webkit_web_view_get_uri(window.webview);
    std::string uri = raw ? raw : "";
    const AccessTable& table = app.context.access;
    if (is_local_url(uri)) return !table.check(key, window.label, window.label, PageOrigin{true, nullptr}).empty();
    auto url = weburl::parse(uri);
    if (!url) return false;
    return !table.check(key, window.label, window.label, PageOrigin{false, &url.value()}).empty();
}

// The arguments: `a`, or a raw byte body sent base64-encoded as `b`
// (binary values do not survive WebKit's message transport as such).
Result<ArgValue> message_args(JSCValue* message) {
    auto b = base::GRef<JSCValue>::adopt(jsc_value_object_get_property(message, "b"));
    if (b && jsc_value_is_string(b.get())) {
        ArgValue bytes;
        bytes.kind = ArgValue::Kind::Bytes;
        // Long canonical text: the engine's decoding, the same bytes without
        // taking the text out first.
        if (auto decoded = long_base64_bytes(b.get())) {
            bytes.text.assign(decoded->bytes);
            return bytes;
        }
        base::GStr body(jsc_value_to_string(b.get()));
        gsize size = 0;
        base::handle<guchar, g_free> data(body && *body ? g_base64_decode(body.get(), &size) : nullptr);
        if (data) bytes.text.assign(reinterpret_cast<const char*>(data.get()), size);
        return bytes;
    }
    auto a = base::GRef<JSCValue>::adopt(jsc_value_object_get_property(message, "a"));
    auto args = arg_from_js(a.get());
    if (args && (args->kind == ArgValue::Kind::Undefined || args->kind == ArgValue::Kind::Null))
        args->kind = ArgValue::Kind::Object;
    return args;
}

void handle(const std::shared_ptr<WindowState>& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    auto app = app_of(*window);
    auto channel = std::make_shared<ReplyChannel>(app, reply, jsc_value_get_context(message));
    auto answer_now = [&](std::string_view error) { channel->send(ReplyChannel::rejected(error)); };

    bool is_object = jsc_value_is_object(message);
    std::string key = is_object ? string_member(message, "c").value_or("") : "";
    // Only the page-API script of a top frame holds the key.
    auto sender_key = is_object ? string_member(message, "k") : std::nullopt;
    if (!sender_key || *sender_key != ipc_key()) return answer_now(not_allowed(key));
    if (!app || window->closed || !window->webview) return answer_now("window not found");
    if (!allowed(*app, *window, key)) return answer_now(not_allowed(key));

    auto args = message_args(message);
    if (!args) return answer_now("invalid args for command " + key + ": " + args.error().text);

    auto impl = std::make_unique<CommandCall::Impl>();
    impl->name = key;
    impl->window = detail::Access::window(window);
    impl->app = app;
    impl->send = [channel](std::string text) { channel->send(std::move(text)); };

    if (key.starts_with("plugin:")) {
        CommandCall call = detail::Access::call(std::move(impl));
        route_service_call(*app, window, key, *args, call);
        return;
    }
    impl->args = std::move(*args);
    CommandCall call = detail::Access::call(std::move(impl));
    bool took = app->handler ? app->handler(call) : false;
    if (!took && !call.answered()) call.reject("Command " + key + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto window = static_cast<WeakWindow*>(data)->lock();
    try {
        if (window) {
            handle(window, message, reply);
        } else {
            webkit_script_message_reply_return_error_message(reply, "window not found");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wvl: page command failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "wvl: page command failed\n");
    }
    return TRUE;
}

}  // namespace

void attach_bridge(const std::shared_ptr<WindowState>& window) {
    WebKitUserContentManager* manager = window->content_manager.get();
    std::string name(kIpcHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
    std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), new WeakWindow(window),
                          [](gpointer p, GClosure*) { delete static_cast<WeakWindow*>(p); }, GConnectFlags(0));
}

}  // namespace wvl::detail
