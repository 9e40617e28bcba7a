#include "main/app_assembly.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "main/app_context.hpp"
#include "main/dispatcher.hpp"
#include "main/setup.hpp"
#include "wvl/app.hpp"

namespace quennet {

namespace {

constexpr std::size_t kStartupStack = 8 * 1024 * 1024;

struct ContextJob {
    wvl::Assets assets;
    std::optional<base::Result<wvl::Context, std::string>> result;
};

void* context_builder_thread(void* arg) {
    pthread_setname_np(pthread_self(), "app-context");
    auto* job = static_cast<ContextJob*>(arg);
    job->result.emplace(build_app_context(std::move(job->assets)));
    return nullptr;
}

[[noreturn]] void fail_thread(int code) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(code));
    std::exit(101);
}

// Runs build_app_context on a thread of its own with a fixed 8 MiB stack and
// waits for it.
wvl::Context build_context_on_startup_thread() {
    ContextJob job{local_assets(), std::nullopt};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) fail_thread(rc);
    int rc = pthread_attr_setstacksize(&attr, kStartupStack);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, context_builder_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fail_thread(rc);
    if (int join = pthread_join(thread, nullptr); join != 0 || !job.result) {
        std::fprintf(stderr, "failed to create the application context: the start-up thread failed\n");
        std::exit(101);
    }
    if (!job.result->ok()) {
        std::fprintf(stderr, "failed to create the application context: %s\n", job.result->error().c_str());
        std::exit(101);
    }
    return std::move(*job.result).value();
}

}  // namespace

int assemble_and_run(MainWindowSettings settings) {
    wvl::AppBuilder builder;
    builder.invoke_handler(dispatch_page_command);
    builder.setup([settings = std::move(settings)](wvl::App app) mutable -> wvl::Result<void> {
        auto done = setup_main_window(std::move(app), std::move(settings.title), std::move(settings.start_url));
        if (!done) return wvl::fail(std::move(done.error()));
        return {};
    });

    wvl::Context context = build_context_on_startup_thread();

    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "error while running pelko desktop shell: %s\n", app.error().display().c_str());
        return 1;
    }
    return app->run();
}

}  // namespace quennet
