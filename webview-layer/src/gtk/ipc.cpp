#include "ipc.hpp"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app_state.hpp"
#include "command_call_impl.hpp"
#include "ipc_args.hpp"
#include "ipc_message.hpp"
#include "page_api.hpp"

namespace wvl::detail {

namespace {

using WeakWindow = std::weak_ptr<WindowState>;

base::GRef<JSCValue> member(JSCValue* object, const char* name) {
    return base::GRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
}

std::optional<std::string> string_member(JSCValue* object, const char* name) {
    auto value = member(object, name);
    return exact_string(value.get());
}

std::string not_allowed(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// The access check with the sending document's address, remembered per key.
bool allowed(const AppState& app, const WindowState& window, PageDocument& doc, const std::string& key) {
    if (auto known = doc.decisions.find(key); known != doc.decisions.end()) return known->second;
    bool yes = !app.context.access.check(key, window.label, window.label, doc.page_origin()).empty();
    if (doc.decisions.size() < DocumentTable::kMaxDecisions) doc.decisions.emplace(key, yes);
    return yes;
}

// The arguments: `a`, or a raw byte body sent base64-encoded as `b`
// (binary values do not survive WebKit's message transport as such).
Result<ArgValue> message_args(JSCValue* message, bool keep_decoded) {
    auto b = member(message, "b");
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
    auto a = member(message, "a");
    auto args = arg_from_js(a.get(), keep_decoded);
    if (args && (args->kind == ArgValue::Kind::Undefined || args->kind == ArgValue::Kind::Null))
        args->kind = ArgValue::Kind::Object;
    return args;
}

void handle(const std::shared_ptr<WindowState>& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    auto app = app_of(*window);
    // Most messages are plain data, read in one go; the rest member by member.
    auto plain = read_plain_message(message);
    bool is_object = plain || jsc_value_is_object(message);
    // Only the page API sends a document id; anything else posted to the
    // handler gets the answer object, and never gets through.
    auto token = plain ? std::optional(std::move(plain->token))
                       : is_object ? string_member(message, "t") : std::nullopt;
    auto form = token ? ReplyChannel::Form::Direct : ReplyChannel::Form::Object;
    auto channel = std::make_shared<ReplyChannel>(app, reply, jsc_value_get_context(message), form);
    auto answer_now = [&](std::string error) { channel->send({false, std::move(error)}); };

    auto name = plain ? std::optional(std::move(plain->name))
                      : is_object ? string_member(message, "c") : std::nullopt;
    if (token && !name) return answer_now("invalid command name: expected a string");
    std::string key = name.value_or("");
    if (!token) return answer_now(not_allowed(key));
    if (!app || window->closed || !window->webview) return answer_now("window not found");
    // The sending document, while it is the web view's committed one.
    PageDocument* doc = window->documents.current(*token);
    if (!doc || !allowed(*app, *window, *doc, key)) return answer_now(not_allowed(key));

    bool service = key.starts_with("plugin:");
    // The program's commands may take long base64 pieces as the engine's
    // decoded bytes (CommandCall::base64_arg_bytes).
    auto args = plain ? Result<ArgValue>(std::move(plain->args)) : message_args(message, !service);
    if (!args) return answer_now("invalid args for command " + key + ": " + args.error().text);

    auto impl = std::make_unique<CommandCall::Impl>();
    impl->name = key;
    impl->window = detail::Access::window(window);
    impl->app = app;
    impl->document_url = doc->url;
    impl->document_id = doc->id;
    impl->send = [channel](Answer answer) { channel->send(std::move(answer)); };

    if (service) {
        CommandCall call = detail::Access::call(std::move(impl));
        route_service_call(*app, window, key, *args, call);
        return;
    }
    impl->args = std::move(*args);
    impl->has_decoded = !plain;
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

// A document announcing itself from the bridge world: {d: id, u: address}.
void on_document(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto window = static_cast<WeakWindow*>(data)->lock();
    JSCValue* message = result ? webkit_javascript_result_get_js_value(result) : nullptr;
    if (!window || window->closed || !message || !jsc_value_is_object(message)) return;
    try {
        auto id = string_member(message, "d");
        auto url = string_member(message, "u");
        if (id && url) window->documents.announce(std::move(*id), std::move(*url));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wvl: document not recorded: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "wvl: document not recorded\n");
    }
}

template <class F>
void connect(WebKitUserContentManager* manager, const std::string& signal, F handler,
             const std::shared_ptr<WindowState>& window) {
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(handler), new WeakWindow(window),
                          [](gpointer p, GClosure*) { delete static_cast<WeakWindow*>(p); }, GConnectFlags(0));
}

}  // namespace

void attach_bridge(const std::shared_ptr<WindowState>& window) {
    WebKitUserContentManager* manager = window->content_manager.get();
    std::string name(kIpcHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
    connect(manager, "script-message-with-reply-received::" + name, on_message, window);
    std::string announce(kDocumentHandler), world(kBridgeWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, announce.c_str(), world.c_str());
    connect(manager, "script-message-received::" + announce, on_document, window);
}

}  // namespace wvl::detail
