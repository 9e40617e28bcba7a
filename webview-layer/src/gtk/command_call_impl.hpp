// What a CommandCall carries, and the channel its answer goes back through.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "access.hpp"
#include "args.hpp"
#include "base/gobj.hpp"
#include "wvl/app.hpp"

namespace wvl::detail {

// The page's pending reply: sends the answer object ({ok, v} or {ok, e}) on
// the main thread, posting it there from other threads.
class ReplyChannel : public std::enable_shared_from_this<ReplyChannel> {
public:
    ReplyChannel(std::weak_ptr<AppState> app, WebKitScriptMessageReply* reply, JSCContext* js);
    ~ReplyChannel();
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;

    // Sends `answer` (a JSON object text) once; later sends are ignored.
    void send(std::string answer);

    static std::string resolved(const nlohmann::json& value);
    static std::string rejected(std::string_view text);

private:
    void send_on_main(const std::string& answer);
    std::weak_ptr<AppState> app_;
    // Released on the main thread only.
    base::handle<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
    base::GRef<JSCContext> js_;
};

}  // namespace wvl::detail

namespace wvl {

struct CommandCall::Impl {
    std::string name;
    Window window = detail::Access::window(nullptr);
    std::shared_ptr<AppState> app;
    detail::ArgValue args;
    // Receives the answer object text; any thread.
    std::function<void(std::string)> send;
    bool answered = false;
};

}  // namespace wvl
