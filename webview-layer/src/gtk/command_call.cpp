#include <webkit2/webkit2.h>

#include <cstdio>

#include "app_state.hpp"
#include "command_call_impl.hpp"
#include "ipc_args.hpp"

namespace wvl {

namespace detail {

constexpr auto kDump = nlohmann::json::error_handler_t::replace;

ReplyChannel::ReplyChannel(std::weak_ptr<AppState> app, WebKitScriptMessageReply* reply, JSCContext* js, Form form)
    : app_(std::move(app)),
      reply_(reply ? webkit_script_message_reply_ref(reply) : nullptr),
      js_(base::GRef<JSCContext>::retain(js)),
      form_(form) {}

ReplyChannel::~ReplyChannel() {
    if (is_main_thread()) return;
    // Off the main thread only once the loop is gone (answers are otherwise
    // delivered there): WebKit objects may not be touched here, and the
    // process is ending, so the two references are left to it.
    (void)reply_.release();
    (void)js_.release();
}

std::string ReplyChannel::object_text(const Answer& answer) {
    std::string out = answer.ok ? R"({"ok":true,"v":)" : R"({"ok":false,"e":)";
    if (answer.ok) {
        out += answer.text;
    } else {
        out += nlohmann::json(answer.text).dump(-1, ' ', false, kDump);
    }
    out += "}";
    return out;
}

std::string ReplyChannel::error_message(std::string_view text) {
    bool plain = !text.starts_with('\x01') && text.find('\0') == std::string_view::npos &&
                 g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr);
    if (plain) return std::string(text);
    return "\x01" + nlohmann::json(std::string(text)).dump(-1, ' ', false, kDump);
}

void ReplyChannel::send_on_main(const Answer& answer) {
    if (!reply_ || !js_) return;
    if (form_ == Form::Direct && !answer.ok) {
        std::string message = error_message(answer.text);
        webkit_script_message_reply_return_error_message(reply_.get(), message.c_str());
    } else {
        base::GRef<JSCValue> value;
        if (form_ == Form::Direct && answer.text == "null") {
            value = base::GRef<JSCValue>::adopt(jsc_value_new_null(js_.get()));
        } else {
            std::string text = form_ == Form::Direct ? answer.text : object_text(answer);
            value = base::GRef<JSCValue>::adopt(jsc_value_new_from_json(js_.get(), text.c_str()));
        }
        if (value) {
            webkit_script_message_reply_return_value(reply_.get(), value.get());
        } else {
            webkit_script_message_reply_return_error_message(reply_.get(), "the answer could not be built");
        }
    }
    reply_.reset();
    js_ = {};
}

void ReplyChannel::send(Answer answer) {
    if (is_main_thread()) {
        send_on_main(answer);
        return;
    }
    auto app = app_.lock();
    if (!app) return;
    // The task holds the channel, so the call may end before the answer ran.
    app->queue->post({[self = shared_from_this(), answer = std::move(answer)] { self->send_on_main(answer); }, {}});
}

}  // namespace detail

CommandCall::CommandCall(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CommandCall detail::Access::call(std::unique_ptr<CommandCall::Impl> impl) { return CommandCall(std::move(impl)); }
CommandCall::CommandCall(CommandCall&&) noexcept = default;
CommandCall& CommandCall::operator=(CommandCall&& other) noexcept {
    if (this != &other) {
        CommandCall dropped(std::move(*this));  // answers the call we held, if it was unanswered
        impl_ = std::move(other.impl_);
    }
    return *this;
}

CommandCall::~CommandCall() {
    if (impl_ && !impl_->answered) {
        try {
            reject("command " + impl_->name + " ended without an answer");
        } catch (...) {
        }
    }
}

const std::string& CommandCall::name() const { return impl_->name; }
const Window& CommandCall::window() const { return impl_->window; }
const std::string& CommandCall::document_url() const {
    static const std::string none;
    return impl_->document_url ? *impl_->document_url : none;
}
App CommandCall::app() const { return detail::Access::app(impl_->app); }

const detail::ArgValue& CommandCall::Impl::text_args() {
    if (has_decoded) {
        detail::make_member_texts(args);
        has_decoded = false;
    }
    return args;
}

Result<std::string_view> CommandCall::string_arg(std::string_view key) const {
    return detail::layer_result(detail::read_string(impl_->text_args(), impl_->name, key));
}
Result<std::optional<std::string>> CommandCall::opt_string_arg(std::string_view key) const {
    return detail::layer_result(detail::read_opt_string(impl_->text_args(), impl_->name, key));
}
Result<std::optional<double>> CommandCall::opt_number_arg(std::string_view key) const {
    return detail::layer_result(detail::read_opt_number(impl_->text_args(), impl_->name, key));
}
Result<std::optional<std::uint64_t>> CommandCall::opt_u64_arg(std::string_view key) const {
    return detail::layer_result(detail::read_opt_u64(impl_->text_args(), impl_->name, key));
}
std::optional<std::span<const std::uint8_t>> CommandCall::base64_arg_bytes(std::string_view key) const {
    if (!impl_->has_decoded || impl_->args.kind != detail::ArgValue::Kind::Object) return std::nullopt;
    const detail::ArgValue* v = impl_->args.find(key);
    if (!v || !v->text_is_decoded) return std::nullopt;
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v->text.data()), v->text.size());
}

void CommandCall::resolve(const nlohmann::json& value) {
    if (!impl_ || impl_->answered) return;
    impl_->answered = true;
    if (impl_->send) impl_->send({true, value.dump(-1, ' ', false, detail::kDump)});
}

void CommandCall::reject(std::string_view text) {
    if (!impl_ || impl_->answered) return;
    impl_->answered = true;
    if (impl_->send) impl_->send({false, std::string(text)});
}

bool CommandCall::answered() const { return !impl_ || impl_->answered; }

}  // namespace wvl
