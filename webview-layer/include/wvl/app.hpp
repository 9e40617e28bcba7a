// Applications, windows and page commands.
//
// GTK and WebKit objects are touched only on the main thread. Every request
// below may be made from any thread: off the main thread it is posted to the
// main loop and the caller waits for the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "wvl/context.hpp"
#include "wvl/error.hpp"
#include "wvl/runtime.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace wvl {

class App;
struct AppState;
struct WindowState;
namespace detail {
struct Access;
}

// True on the thread that runs the main loop.
bool is_main_thread();

// The address of the layer's local page at `path` (for example "/index.html").
std::string local_url(std::string_view path);

enum class WindowEvent { FocusGained, FocusLost, Resized, Moved, CloseRequested, Destroyed };

class Window {
public:
    const std::string& label() const;

    // The address the web view shows now.
    Result<std::string> url() const;

    Result<void> show() const;
    Result<void> hide() const;
    Result<void> set_focus() const;
    Result<void> maximize() const;
    Result<void> unmaximize() const;
    Result<void> set_fullscreen(bool on) const;
    // Inner (client area) size in logical pixels.
    Result<void> set_inner_size(double width, double height) const;
    Result<void> center() const;
    Result<void> set_decorations(bool on) const;
    Result<void> close() const;
    Result<void> navigate(const std::string& url) const;
    // Cookies, storage, caches: all website data of this web view. Waits for
    // the clearing to end, so not on the main thread (it fails there; see
    // clear_browsing_data_then).
    Result<void> clear_browsing_data() const;
    // The same without waiting, from any thread: `then` runs on the main
    // thread, from the loop, with the outcome once the clearing has ended
    // (or with a failure when the loop ends first, or the window is gone).
    void clear_browsing_data_then(std::function<void(Result<void>)> then) const;

    // Runs `fn` on the main thread with the web view: at once when called
    // there, else posted and waited for.
    Result<void> with_webview(std::function<void(WebKitWebView*)> fn) const;

    // Adds a listener of this window's events; posted to the loop, so it takes
    // effect when the loop next runs. Listeners run on the main thread.
    void on_event(std::function<void(WindowEvent)> listener) const;

private:
    friend struct detail::Access;
    explicit Window(std::shared_ptr<WindowState> s) : s_(std::move(s)) {}
    std::shared_ptr<WindowState> s_;
};

// A page's request for a permission (location, camera and microphone,
// notifications...), as the layer hands it to the program.
enum class PermissionKind { Geolocation, UserMedia, Other };
struct PermissionRequest {
    PermissionKind kind = PermissionKind::Other;
    // The address of the document that asked: the document the web view has
    // committed (WebKit names no requesting origin for these requests), never
    // an address the web view is only heading to. Empty before the first.
    std::string document_url;
};
// True grants the request, false denies it; either way no prompt is shown.
// Main thread.
using PermissionHandler = std::function<bool(const PermissionRequest&)>;

struct WindowUrl {
    enum class Kind { External, Local } kind = Kind::External;
    std::string value;  // an absolute address, or a local asset path
    static WindowUrl external(std::string url) { return {Kind::External, std::move(url)}; }
    static WindowUrl local(std::string path) { return {Kind::Local, std::move(path)}; }
};

class WindowBuilder {
public:
    WindowBuilder(App app, std::string label, WindowUrl url);
    ~WindowBuilder();
    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(double width, double height);
    WindowBuilder& min_inner_size(double width, double height);
    WindowBuilder& maximized(bool on);
    WindowBuilder& visible(bool on);
    WindowBuilder& focused(bool on);
    WindowBuilder& decorations(bool on);
    // Off: drag and drop over the page is left to the page.
    WindowBuilder& drag_drop_handler(bool on);
    // Runs at the start of every document of the top frame, before the page's scripts.
    WindowBuilder& initialization_script(std::string script);
    WindowBuilder& icon(Icon icon);
    // WebRTC and media streams (camera and microphone) for the page.
    WindowBuilder& media_capture(bool on);
    // Answers every permission request of the web view; without one, WebKit
    // decides as it does by default.
    WindowBuilder& permission_handler(PermissionHandler handler);
    // Builds and shows the window; from any thread.
    Result<Window> build();

    struct Spec;

private:
    std::unique_ptr<Spec> spec_;
};

// One page command as it arrives: name, arguments, caller and answer channel.
// It can be moved to another thread; answering is allowed from any thread.
// A call destroyed without an answer is rejected.
class CommandCall {
public:
    CommandCall(CommandCall&&) noexcept;
    CommandCall& operator=(CommandCall&&) noexcept;
    ~CommandCall();

    const std::string& name() const;
    const Window& window() const;
    App app() const;
    // The address of the document that sent the call, as that document has
    // it: the bridge has checked it against the access table and the web
    // view's committed document. Decide by this, never by window().url(),
    // which may already name the next page while this document still lives.
    const std::string& document_url() const;

    // Argument readers. The error is the full rejection text:
    // "invalid args `KEY` for command `NAME`: REASON".
    Result<std::string_view> string_arg(std::string_view key) const;
    Result<std::optional<std::string>> opt_string_arg(std::string_view key) const;
    Result<std::optional<double>> opt_number_arg(std::string_view key) const;
    Result<std::optional<std::uint64_t>> opt_u64_arg(std::string_view key) const;
    // The bytes of the string member `key` when the layer already has them
    // decoded (long base64 text, as byte pieces are sent); none otherwise,
    // and the text is then read with string_arg. Valid while the call lives.
    std::optional<std::span<const std::uint8_t>> base64_arg_bytes(std::string_view key) const;

    void resolve(const nlohmann::json& value);
    void reject(std::string_view text);
    void reject(const Error& error) { reject(std::string_view(error.text)); }
    bool answered() const;

    struct Impl;  // the layer's; only the layer makes calls

private:
    friend struct detail::Access;
    explicit CommandCall(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The program's handler of its own commands: true when it took the call
// (answered it, or moved it away to answer later), false to decline it
// untouched, which the layer answers "Command NAME not found".
using CommandHandler = std::function<bool(CommandCall&)>;

class App {
public:
    std::optional<Window> get_window(std::string_view label) const;
    std::vector<Window> windows() const;

    // Sends an event to every listener of `event` in every page.
    Result<void> emit(std::string_view event, const nlohmann::json& payload) const;
    // The same with the payload as JSON text, sent as it stands (member order kept).
    Result<void> emit_json(std::string_view event, std::string_view payload_json) const;

    // Ends the loop with `code`, from any thread; when the loop is already
    // gone, cleans up and ends the process at once.
    void exit(int code) const;

    // Runs `fn` on the main thread and waits for it: at once when called
    // there, else posted to the loop. From another thread it fails at once
    // when the loop has ended (or ends before `fn` could run).
    Result<void> run_on_main(std::function<void()> fn) const;

    Runtime& runtime() const;
    const Context& context() const;

    // Program values kept for the application's life, one per type: manage()
    // stores one, managed() gives it back (null when none was stored).
    template <class T>
    void manage(std::shared_ptr<T> value) const { manage_erased(typeid(T), std::move(value)); }
    template <class T>
    std::shared_ptr<T> managed() const { return std::static_pointer_cast<T>(managed_erased(typeid(T))); }

    // Runs the loop until the last window closes or exit() is called.
    int run() const;

private:
    friend struct detail::Access;
    explicit App(std::shared_ptr<AppState> s) : s_(std::move(s)) {}
    void manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> managed_erased(std::type_index type) const;
    std::shared_ptr<AppState> s_;
};

using SetupFn = std::function<Result<void>(App)>;

class AppBuilder {
public:
    AppBuilder();
    ~AppBuilder();
    AppBuilder& invoke_handler(CommandHandler handler);
    // Runs once on the main thread when the loop starts. A failure stops the
    // program with "Failed to setup app: " and its text.
    AppBuilder& setup(SetupFn fn);
    // Creates the loop and registers the core services. Fails, for example,
    // when no display can be opened.
    Result<App> build(Context context);

private:
    CommandHandler handler_;
    SetupFn setup_;
};

}  // namespace wvl
