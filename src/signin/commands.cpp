#include "signin/commands.hpp"

#include <memory>
#include <variant>

#include "common/own_page.hpp"
#include "common/start_address.hpp"
#include "signin/diag_line.hpp"
#include "shared_signin/dir.hpp"
#include "signin/enabled.hpp"
#include "signin/jobs.hpp"
#include "signin/last_signed_out.hpp"
#include "signin/store.hpp"
#include "shared_signin/vault.hpp"
#include "weburl/url.hpp"

namespace quennet::desktop_signin {
namespace {

using Job = JobResult (*)(const std::string&, const std::filesystem::path&);

// mint and share: own page, switch, then the job with the page's text as sent.
void run_record_job(wvl::CommandCall& call, std::string_view key, Job job) {
    auto text = call.string_arg(key);
    if (!text) return call.reject(text.error());
    if (!is_own_page(call)) return call.reject("no");
    if (!shared_signin_enabled()) return call.resolve(false);

    const std::filesystem::path dir = shared_signin::signin_dir();
    auto result = call.app().runtime().run_blocking<JobResult>(
        [job, input = std::string(*text), dir] { return job(input, dir); });
    if (!result) return call.reject("worker");
    if (!*result) return call.reject(result->error().code());
    call.resolve(result->value());
}

}  // namespace

void pelko_signin_state(wvl::CommandCall& call) {
    if (!is_own_page(call)) return call.reject("no");
    if (!shared_signin_enabled()) return call.resolve(nlohmann::json{{"signed_in", false}});

    // The secret store may take seconds to answer (or to give up); the window
    // keeps serving meanwhile, and a read that fails reads as signed out.
    auto moved = std::make_shared<wvl::CommandCall>(std::move(call));
    moved->app().runtime().spawn([moved, dir = shared_signin::signin_dir()] {
        auto signed_in = moved->app().runtime().run_blocking<bool>([&dir] {
            return std::holds_alternative<shared_signin::SharedRecord>(shared_signin::load_shared_record(make_shared_store(dir)));
        });
        moved->resolve(nlohmann::json{{"signed_in", signed_in.value_or(false)}});
    });
}

void pelko_signin_mint(wvl::CommandCall& call) { run_record_job(call, "access", signin_mint_job); }

void pelko_signin_share(wvl::CommandCall& call) { run_record_job(call, "ticket", signin_adopt_job); }

base::Result<bool, std::string> run_forget_on_worker(const wvl::App& app, bool own_marker) {
    if (!shared_signin_enabled()) return false;
    const std::filesystem::path dir = shared_signin::signin_dir();
    auto result =
        app.runtime().run_blocking<JobResult>([dir, own_marker] { return signin_forget_job(dir, own_marker); });
    if (!result) return base::err(std::string("worker"));
    if (!*result) return base::err(result->error().code());
    return result->value();
}

void pelko_signin_forget(wvl::CommandCall& call) {
    // The own watcher and focus check notice the new marker and reset the
    // main window as after a sign-out elsewhere.
    auto result = run_forget_on_worker(call.app());
    if (!result) return call.reject(result.error());
    call.resolve(*result);
}

void pelko_signin_forget_here(wvl::CommandCall& call) {
    if (!is_own_page(call)) return call.reject("no");
    // This sign-out is ours: the job takes its marker before the watcher or
    // the focus check can see it. Without shared sign-in there is no job,
    // and the marker as it stands is taken.
    const bool enabled = shared_signin_enabled();
    auto result = run_forget_on_worker(call.app(), true);
    if (!result) return call.reject(result.error());
    if (!enabled) last_signed_out_at.store(shared_signin::read_signed_out_at(shared_signin::signin_dir()));
    write_signin_line("forget: this app clears its cookies now");
    const wvl::Window& window = call.window();
    (void)window.clear_browsing_data();
    if (auto start = weburl::parse(panel_start_url())) (void)window.navigate(start->href());
    call.resolve(*result);
}

}  // namespace quennet::desktop_signin
