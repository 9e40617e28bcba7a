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

// One answer: a value as JSON text, or an error text.
struct Answer {
    bool ok = false;
    std::string text;
};

// The page's pending reply, sent once on the main thread (posted there from
// other threads). The page API's calls get WebKit's own forms: the value
// itself, or a rejection carrying the error text (texts that WebKit's
// message would not carry whole travel as "\x01" and their JSON string).
// Messages posted to the handler by anything else get the answer object
// {ok, v} or {ok, e}.
class ReplyChannel : public std::enable_shared_from_this<ReplyChannel> {
public:
    enum class Form { Direct, Object };
    ReplyChannel(std::weak_ptr<AppState> app, WebKitScriptMessageReply* reply, JSCContext* js, Form form);
    ~ReplyChannel();
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;

    // Sends the answer once; later sends are ignored. Any thread.
    void send(Answer answer);

    static std::string object_text(const Answer& answer);
    // The error text as a rejection message: itself, or "\x01" and its JSON
    // string when it holds a NUL, is not UTF-8 or begins with "\x01".
    static std::string error_message(std::string_view text);

private:
    void send_on_main(const Answer& answer);
    std::weak_ptr<AppState> app_;
    // Released on the main thread only.
    base::handle<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
    base::GRef<JSCContext> js_;
    Form form_;
};

}  // namespace wvl::detail

namespace wvl {

struct CommandCall::Impl {
    std::string name;
    Window window = detail::Access::window(nullptr);
    std::shared_ptr<AppState> app;
    detail::ArgValue args;
    // Some members of `args` hold decoded bytes instead of their text.
    bool has_decoded = false;
    // The sending document: its address and the id it announced.
    std::shared_ptr<const std::string> document_url;
    std::string document_id;
    // Receives the answer; any thread.
    std::function<void(detail::Answer)> send;
    bool answered = false;

    // `args` with every member's text made.
    const detail::ArgValue& text_args();
};

}  // namespace wvl
