#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app_state.hpp"
#include "events.hpp"
#include "web_context.hpp"

namespace wvl {

AppState::~AppState() {
    queue->close();
    if (is_main_thread()) {
        detail::destroy_all_windows(*this);
        return;
    }
    // The last handle went away on another thread: GTK and WebKit objects
    // may not be touched here, so their references are left to the process.
    (void)gtk_app.release();
    (void)web_context.release();
}

namespace {

#if GLIB_CHECK_VERSION(2, 74, 0)
constexpr GApplicationFlags kDefaultFlags = G_APPLICATION_DEFAULT_FLAGS;
#else
constexpr GApplicationFlags kDefaultFlags = G_APPLICATION_FLAGS_NONE;
#endif

void quit_loop(AppState& app) {
    if (app.gtk_app) g_application_quit(G_APPLICATION(app.gtk_app.get()));
}

// Nothing escapes towards GLib: the setup's failures are caught, and an
// allocation failure on the way ends the process.
void run_setup(AppState& app) noexcept {
    if (app.setup_ran) return;
    app.setup_ran = true;
    // The loop runs until exit() or until the last window has closed, also
    // while no window exists yet (a setup may build its windows later).
    g_application_hold(G_APPLICATION(app.gtk_app.get()));
    if (!app.setup) return;
    Result<void> result;
    try {
        result = app.setup(detail::Access::app(app.shared_from_this()));
    } catch (const std::exception& e) {
        result = fail(e.what());
    } catch (...) {
        result = fail("unknown failure");
    }
    if (!result) {
        std::fprintf(stderr, "Failed to setup app: %s\n", result.error().text.c_str());
        std::fflush(stderr);
        app.exit_code = 1;
        app.exit_requested = true;
        quit_loop(app);
    }
}

void on_activate(GApplication*, gpointer data) {
    if (auto app = static_cast<std::weak_ptr<AppState>*>(data)->lock()) run_setup(*app);
}

}  // namespace

// ---- App -----------------------------------------------------------------

std::optional<Window> App::get_window(std::string_view label) const {
    std::lock_guard lock(s_->windows_mutex);
    auto it = s_->windows.find(label);
    if (it == s_->windows.end()) return std::nullopt;
    return detail::Access::window(it->second);
}

std::vector<Window> App::windows() const {
    std::vector<Window> out;
    std::lock_guard lock(s_->windows_mutex);
    for (const auto& [label, w] : s_->windows) out.push_back(detail::Access::window(w));
    return out;
}

namespace {

Result<void> invalid_event_name(std::string_view event) {
    return fail("invalid event name `" + std::string(event) +
                "`: event names may only hold alphanumeric characters, `-`, `/`, `:` and `_`");
}

// The script is made on the caller's thread; only its delivery goes to the loop.
Result<void> deliver_on_main(const std::shared_ptr<AppState>& s, const std::string& script) {
    return detail::run_on_main(*s->queue, [s, &script] { detail::deliver_event_script(*s, script); });
}

}  // namespace

Result<void> App::emit(std::string_view event, const nlohmann::json& payload) const {
    if (!detail::valid_event_name(event)) return invalid_event_name(event);
    return deliver_on_main(s_, detail::event_dispatch_script(event, payload));
}

Result<void> App::emit_json(std::string_view event, std::string_view payload_json) const {
    if (!detail::valid_event_name(event)) return invalid_event_name(event);
    if (!nlohmann::json::accept(payload_json)) return fail("event payload is not JSON");
    return deliver_on_main(s_, detail::event_dispatch_script(event, payload_json));
}

void App::exit(int code) const {
    if (s_->phase == LoopPhase::Ended) {
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    s_->exit_code = code;
    s_->exit_requested = true;
    if (s_->phase == LoopPhase::NotStarted) return;  // run() ends at once with the code
    if (is_main_thread()) {
        quit_loop(*s_);
        return;
    }
    auto s = s_;
    bool posted = s_->queue->post({[s] { quit_loop(*s); }, {}});
    if (!posted) {
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
}

Result<void> App::run_on_main(std::function<void()> fn) const { return detail::run_on_main(*s_->queue, std::move(fn)); }

Runtime& App::runtime() const { return *s_->runtime; }
const Context& App::context() const { return s_->context; }

void App::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    std::lock_guard lock(s_->state_mutex);
    s_->managed[type] = std::move(value);
}

std::shared_ptr<void> App::managed_erased(std::type_index type) const {
    std::lock_guard lock(s_->state_mutex);
    auto it = s_->managed.find(type);
    return it == s_->managed.end() ? nullptr : it->second;
}

int App::run() const {
    if (!is_main_thread()) {
        std::fprintf(stderr, "wvl: the event loop must run on the thread that built the application\n");
        return 1;
    }
    LoopPhase expected = LoopPhase::NotStarted;
    if (!s_->phase.compare_exchange_strong(expected, LoopPhase::Running)) {
        std::fprintf(stderr, "wvl: the event loop of this application has already run\n");
        return 1;
    }
    int status = 0;
    if (!s_->exit_requested) status = g_application_run(G_APPLICATION(s_->gtk_app.get()), 0, nullptr);
    s_->phase = LoopPhase::Ended;
    s_->queue->close();
    detail::destroy_all_windows(*s_);
    return s_->exit_requested ? s_->exit_code.load() : status;
}

// ---- AppBuilder ------------------------------------------------------------

AppBuilder::AppBuilder() = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupFn fn) {
    setup_ = std::move(fn);
    return *this;
}

Result<App> AppBuilder::build(Context context) {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        std::string text = "failed to initialize GTK: cannot open display";
        if (display && *display) text += std::string(" ") + display;
        return fail(text);
    }
    detail::set_main_thread();

    auto state = std::make_shared<AppState>();
    state->context = std::move(context);
    state->handler = std::move(handler_);
    state->setup = std::move(setup_);

    const std::string& id = state->context.config.identifier;
    bool with_id = state->context.config.identifier_as_app_id && g_application_id_is_valid(id.c_str());
    // Without an id every start is an instance of its own.
    state->gtk_app =
        base::GRef<GtkApplication>::adopt(gtk_application_new(with_id ? id.c_str() : nullptr, kDefaultFlags));

    auto web = detail::make_web_context(state->context);
    if (!web) return base::err(web.error());
    state->web_context = std::move(*web);
    state->runtime = std::make_unique<Runtime>();
    detail::register_core_services(state->services);

    g_signal_connect_data(state->gtk_app.get(), "activate", G_CALLBACK(on_activate),
                          new std::weak_ptr<AppState>(state),
                          [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<AppState>*>(p); },
                          GConnectFlags(0));
    return detail::Access::app(state);
}

}  // namespace wvl
