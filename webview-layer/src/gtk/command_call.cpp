#include <webkit2/webkit2.h>

#include <cstdio>

#include "app_state.hpp"
#include "command_call_impl.hpp"

namespace wvl {

namespace detail {

namespace {
constexpr auto kDump = nlohmann::json::error_handler_t::replace;
}

ReplyChannel::ReplyChannel(std::weak_ptr<AppState> app, WebKitScriptMessageReply* reply, JSCContext* js)
    : app_(std::move(app)),
      reply_(reply ? webkit_script_message_reply_ref(reply) : nullptr),
      js_(base::GRef<JSCContext>::retain(js)) {}

ReplyChannel::~ReplyChannel() {
    if (is_main_thread()) return;
    // Off the main thread only once the loop is gone (answers are otherwise
    // delivered there): WebKit objects may not be touched here, and the
    // process is ending, so the two references are left to it.
    (void)reply_.release();
    (void)js_.release();
}

std::string ReplyChannel::resolved(const nlohmann::json& value) {
    std::string out = R"({"ok":true,"v":)";
    out += value.dump(-1, ' ', false, kDump);
    out += "}";
    return out;
}

std::string ReplyChannel::rejected(std::string_view text) {
    std::string out = R"({"ok":false,"e":)";
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, kDump);
    out += "}";
    return out;
}

void ReplyChannel::send_on_main(const std::string& answer) {
    if (!reply_ || !js_) return;
    auto value = base::GRef<JSCValue>::adopt(jsc_value_new_from_json(js_.get(), answer.c_str()));
    if (value) {
        webkit_script_message_reply_return_value(reply_.get(), value.get());
    } else {
        webkit_script_message_reply_return_error_message(reply_.get(), "the answer could not be built");
    }
    reply_.reset();
    js_ = {};
}

void ReplyChannel::send(std::string answer) {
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
App CommandCall::app() const { return detail::Access::app(impl_->app); }

Result<std::string_view> CommandCall::string_arg(std::string_view key) const {
    return detail::layer_result(detail::read_string(impl_->args, impl_->name, key));
}
Result<std::optional<std::string>> CommandCall::opt_string_arg(std::string_view key) const {
    return detail::layer_result(detail::read_opt_string(impl_->args, impl_->name, key));
}
Result<std::optional<double>> CommandCall::opt_number_arg(std::string_view key) const {
    return detail::layer_result(detail::read_opt_number(impl_->args, impl_->name, key));
}
Result<std::optional<std::uint64_t>> CommandCall::opt_u64_arg(std::string_view key) const {
    return detail::layer_result(detail::read_opt_u64(impl_->args, impl_->name, key));
}

void CommandCall::resolve(const nlohmann::json& value) {
    if (!impl_ || impl_->answered) return;
    impl_->answered = true;
    if (impl_->send) impl_->send(detail::ReplyChannel::resolved(value));
}

void CommandCall::reject(std::string_view text) {
    if (!impl_ || impl_->answered) return;
    impl_->answered = true;
    if (impl_->send) impl_->send(detail::ReplyChannel::rejected(text));
}

bool CommandCall::answered() const { return !impl_ || impl_->answered; }

}  // namespace wvl
