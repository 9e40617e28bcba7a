/*
 * Carries out the operations of a Window handle on the main thread, whichever thread asks. Most go
 * through with_window, which checks that the window still exists, runs the operation on the loop
 * and brings its result back. Clearing website data is asynchronous, so it has its own path: one
 * variant waits for the outcome and the other passes it to a handler. Adding a listener is posted
 * and not waited for.
 */
#include <cmath>

#include "app_state.hpp"
#include "window_center.hpp"
#include "weburl/url.hpp"

namespace wvl {

namespace detail {

// Null once the application is gone, as a window holds its application only weakly.
std::shared_ptr<AppState> app_of(const WindowState& w) { return w.app.lock(); }

// The window is checked twice: here, to fail early, and again on the main thread, because it can
// be destroyed while the call waits in the queue. The posted lambda borrows `fn` and `out` from
// this frame, so this relies on run_on_main returning only after the lambda has run or can no
// longer run.
Result<void> with_window(const std::shared_ptr<WindowState>& s, std::function<Result<void>(WindowState&)> fn) {
    auto app = s ? s->app.lock() : nullptr;
    if (!app || s->closed) return fail("window not found");
    std::optional<Result<void>> out;
    auto posted = run_on_main(*app->queue, [&] {
        if (s->closed || !s->window) {
            out.emplace(fail("window not found"));
            return;
        }
        out.emplace(fn(*s));
    });
    if (!posted) return posted;
    // Covers a call that was accepted but whose lambda left no result.
    if (!out) return fail("window not found");
    return std::move(*out);
}

void destroy_all_windows(AppState& app) {
    // Destroying a window runs on_destroy, which takes windows_mutex and erases the window from
    // the map. So the windows are copied out first and destroyed without the lock; doing it inside
    // the loop over the map would lock twice and break the iterator. The copies also keep each
    // state alive meanwhile.
    std::vector<std::shared_ptr<WindowState>> open;
    {
        std::lock_guard lock(app.windows_mutex);
        for (auto& [label, w] : app.windows) open.push_back(w);
    }
    for (auto& w : open)
        if (!w->closed && w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
    std::lock_guard lock(app.windows_mutex);
    app.windows.clear();
}

}  // namespace detail

namespace {

using detail::with_window;

// For operations that cannot fail. `op` is a plain function pointer, so only lambdas without
// captures fit; those with arguments call with_window directly.
Result<void> simple(const std::shared_ptr<WindowState>& s, void (*op)(WindowState&)) {
    return with_window(s, [op](WindowState& w) -> Result<void> {
        op(w);
        return {};
    });
}

}  // namespace

const std::string& Window::label() const { return s_->label; }

Result<std::string> Window::url() const {
    std::string out;
    auto r = with_window(s_, [&](WindowState& w) -> Result<void> {
        // WebKit returns null while nothing has been loaded, which is reported as an empty string.
        const char* uri = webkit_web_view_get_uri(w.webview);
        out = uri ? uri : "";
        return {};
    });
    if (!r) return base::err(r.error());
    return out;
}

Result<void> Window::show() const { return simple(s_, [](WindowState& w) { gtk_widget_show(GTK_WIDGET(w.window)); }); }
Result<void> Window::hide() const { return simple(s_, [](WindowState& w) { gtk_widget_hide(GTK_WIDGET(w.window)); }); }
Result<void> Window::set_focus() const {
    return simple(s_, [](WindowState& w) {
        gtk_window_present(w.window);
        // Presenting the window does not choose a widget inside it, so the view takes the keyboard
        // focus explicitly.
        gtk_widget_grab_focus(GTK_WIDGET(w.webview));
    });
}
Result<void> Window::maximize() const { return simple(s_, [](WindowState& w) { gtk_window_maximize(w.window); }); }
Result<void> Window::unmaximize() const { return simple(s_, [](WindowState& w) { gtk_window_unmaximize(w.window); }); }
Result<void> Window::set_fullscreen(bool on) const {
    return with_window(s_, [on](WindowState& w) -> Result<void> {
        if (on) {
            gtk_window_fullscreen(w.window);
        } else {
            gtk_window_unfullscreen(w.window);
        }
        return {};
    });
}

Result<void> Window::set_inner_size(double width, double height) const {
    // Checked on the calling thread, before the conversion to int, which has no useful result for
    // NaN or huge values. 1 and 1000000 are both accepted.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 1e6 || height > 1e6)
        return fail("invalid window size " + std::to_string(width) + " x " + std::to_string(height));
    return with_window(s_, [=](WindowState& w) -> Result<void> {
        // Halves round away from zero, so 800.5 becomes 801.
        int inner_width = int(std::lround(width)), inner_height = int(std::lround(height));
        gtk_window_resize(w.window, inner_width, inner_height);
        // GTK resizes later, when the window manager answers. Noting the size lets a center() that
        // follows at once use the new size instead of the old one.
        detail::note_requested_size(w, inner_width, inner_height);
        return {};
    });
}

Result<void> Window::center() const {
    // center_window needs the shared pointer, not just the reference, because its signal handlers
    // keep a weak one.
    return with_window(s_, [s = s_](WindowState&) -> Result<void> {
        detail::center_window(s);
        return {};
    });
}

Result<void> Window::set_decorations(bool on) const {
    return with_window(s_, [on](WindowState& w) -> Result<void> {
        gtk_window_set_decorated(w.window, on);
        return {};
    });
}

Result<void> Window::close() const {
    return simple(s_, [](WindowState& w) {
        // Destroying a widget from code sends no "delete-event", so CloseRequested is emitted by
        // hand.
        w.emit(WindowEvent::CloseRequested);
        // A listener may have closed the window during the emit, and on_destroy then has set the
        // pointer to null.
        if (w.window) gtk_widget_destroy(GTK_WIDGET(w.window));
    });
}

Result<void> Window::navigate(const std::string& url) const {
    // Parsing only rejects bad addresses; WebKit is given the caller's own text.
    auto parsed = weburl::parse(url);
    if (!parsed) return fail("invalid url `" + url + "`: " + parsed.error());
    return with_window(s_, [&url](WindowState& w) -> Result<void> {
        webkit_web_view_load_uri(w.webview, url.c_str());
        return {};
    });
}

namespace {

// Starts clearing all website data of the window's view; `then` gets the
// outcome from the loop. Main thread only; never iterates the loop.
void start_clearing(const std::shared_ptr<WindowState>& s, std::function<void(Result<void>)> then) {
    if (s->closed || !s->webview) return then(fail("window not found"));
    struct Pending {
        std::function<void(Result<void>)> then;
    };
    // A time span of 0 means data of any age. The callback runs later from the loop and takes
    // ownership of Pending, which frees it on every way out.
    webkit_website_data_manager_clear(
        webkit_web_view_get_website_data_manager(s->webview), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GError* raw = nullptr;
            gboolean ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &raw);
            base::GErr error(raw);
            // Starts as success and is replaced only when the finish call reports failure.
            Result<void> outcome;
            if (!ok)
                outcome = fail(std::string("clearing browsing data failed: ") + (error ? error->message : "unknown error"));
            try {
                p->then(std::move(outcome));
            } catch (...) {
                // Nothing thrown may reach GLib.
            }
        },
        new Pending{std::move(then)});
}

}  // namespace

Result<void> Window::clear_browsing_data() const {
    auto app = s_->app.lock();
    if (!app || s_->closed) return fail("window not found");
    // Shared with the clearing callback, which may outlive a caller that
    // stopped waiting because the loop ended.
    auto out = std::make_shared<std::optional<Result<void>>>();
    auto s = s_;
    auto r = detail::run_on_main_until_done(*app->queue, [out, s](std::function<void()> done) {
        // Both lambdas hold `out` and `s` by value, never by reference to this frame. The outcome
        // is stored before done() wakes the waiting caller.
        start_clearing(s, [out, done = std::move(done)](Result<void> outcome) {
            out->emplace(std::move(outcome));
            done();
        });
    });
    if (!r) return r;
    if (!*out) return fail("clearing browsing data did not finish");
    return std::move(**out);
}

void Window::clear_browsing_data_then(std::function<void(Result<void>)> then) const {
    // Calling an empty std::function throws, so a missing handler becomes one that does nothing.
    if (!then) then = [](Result<void>) {};
    auto app = s_->app.lock();
    if (!app || s_->closed) {
        // Still from the loop, as promised, when there is one.
        if (app && app->queue->post({[then] { then(fail("window not found")); }, {}})) return;
        return then(fail("window not found"));
    }
    auto s = s_;
    // Shared because the handler is needed in three places: the task, its fallback, and the line
    // below for a refused post.
    auto shared = std::make_shared<std::function<void(Result<void>)>>(std::move(then));
    // Always through the queue, also on the main thread: the caller's
    // handler returns first, and nothing runs inside it.
    bool posted = app->queue->post({[s, shared] { start_clearing(s, *shared); },
                                    [shared] { (*shared)(fail("the event loop is not running")); }});
    if (!posted) (*shared)(fail("the event loop is not running"));
}

// `fn` runs on the main thread while the caller waits. The pointer it gets is good only while the
// window lives.
Result<void> Window::with_webview(std::function<void(WebKitWebView*)> fn) const {
    return with_window(s_, [&fn](WindowState& w) -> Result<void> {
        fn(w.webview);
        return {};
    });
}

void Window::on_event(std::function<void(WindowEvent)> listener) const {
    auto app = s_->app.lock();
    if (!app || !listener) return;
    auto s = s_;
    // The listener list is changed on the loop, where events are emitted, so it needs no lock. The
    // caller does not wait: events sent before this task runs are missed by the listener, and a
    // window closed by then drops it silently.
    app->queue->post({[s, listener = std::move(listener)]() mutable {
                          if (!s->closed) s->listeners.push_back(std::move(listener));
                      },
                      {}});
}

}  // namespace wvl
