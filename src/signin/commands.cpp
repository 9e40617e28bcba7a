#include "signin/commands.hpp"

#include <memory>
#include <variant>

#include "main/commands/own_page.hpp"
#include "main/start_address.hpp"
#include "signin/diag_line.hpp"
#include "signin/dir.hpp"
#include "signin/enabled.hpp"
#include "signin/jobs.hpp"
#include "signin/last_signed_out.hpp"
#include "signin/store.hpp"
#include "signin/vault.hpp"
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

    const std::filesystem::path dir = signin::signin_dir();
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
    moved->app().runtime().spawn([moved, dir = signin::signin_dir()] {
        auto signed_in = moved->app().runtime().run_blocking<bool>([&dir] {
            return std::holds_alternative<signin::SharedRecord>(signin::load_shared_record(make_shared_store(dir)));
        });
        moved->resolve(nlohmann::json{{"signed_in", signed_in.value_or(false)}});
    });
}

void pelko_signin_mint(wvl::CommandCall& call) { run_record_job(call, "access", signin_mint_job); }

void pelko_signin_share(wvl::CommandCall& call) { run_record_job(call, "ticket", signin_adopt_job); }

base::Result<bool, std::string> run_forget_on_worker(const wvl::App& app) {
    if (!shared_signin_enabled()) return false;
    const std::filesystem::path dir = signin::signin_dir();
    auto result = app.runtime().run_blocking<JobResult>([dir] { return signin_forget_job(dir); });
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
    auto result = run_forget_on_worker(call.app());
    if (!result) return call.reject(result.error());

    // This sign-out is ours: the watcher must not act on it again.
    last_signed_out_at.store(signin::read_signed_out_at(signin::signin_dir()));
    write_signin_line("forget: this app clears its cookies now");
    const wvl::Window& window = call.window();
    (void)window.clear_browsing_data();
    if (auto start = weburl::parse(panel_start_url())) (void)window.navigate(start->href());
    call.resolve(*result);
}

}  // namespace quennet::desktop_signin
