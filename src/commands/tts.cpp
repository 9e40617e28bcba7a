#include "commands/tts.hpp"

#include <sys/wait.h>

#include <chrono>

#include "common/child_process.hpp"
#include "commands/speech_args.hpp"

namespace quennet {

namespace {

using namespace std::chrono_literals;

constexpr const char* speech_tool = "spd-say";

// `which` and the cancel normally end at once; they run on the main thread,
// so a tool that hangs is killed after this long rather than freezing the
// windows.
constexpr auto kToolWaitBound = 2000ms;

// Filled by the first tts_available; main thread only.
struct {
    bool probed = false;
    bool present = false;
} tts_probe_cache;

// Runs "spd-say -C" with the program's own streams and waits for it (within
// the bound); whatever happens is ignored.
void cancel_speech() {
    auto pid = start_child({speech_tool, {"-C"}, false});
    if (pid) wait_child_bounded(*pid, kToolWaitBound);
}

}  // namespace

std::optional<std::string> find_speech_tool() {
    auto pid = start_child({"which", {speech_tool}, true});
    if (!pid) return std::nullopt;
    auto status = wait_child_bounded(*pid, kToolWaitBound);
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return std::string(speech_tool);
    return std::nullopt;
}

void tts_available(wvl::CommandCall& call) {
    if (!tts_probe_cache.probed) {
        tts_probe_cache.present = find_speech_tool().has_value();
        tts_probe_cache.probed = true;
    }
    call.resolve(tts_probe_cache.present);
}

void tts_speak(wvl::CommandCall& call) {
    auto text = call.string_arg("text");
    if (!text) return call.reject(text.error());
    auto lang = call.opt_string_arg("lang");
    if (!lang) return call.reject(lang.error());
    auto rate = call.opt_number_arg("rate");
    if (!rate) return call.reject(rate.error());

    auto tool = find_speech_tool();
    if (!tool) return call.reject("no tts backend");

    std::string_view utterance = cut_utterance(*text);
    if (is_blank(utterance)) return call.resolve(nullptr);

    // Utterances do not queue: whatever is being said stops first.
    cancel_speech();

    ChildCommand command{*tool, {"-r", std::to_string(rate_option(speech_rate(*rate)))}, true};
    if (*lang) {
        command.args.push_back("-l");
        command.args.emplace_back(language_option(**lang));
    }
    // End of options: an utterance that begins with "-" is still text.
    command.args.push_back("--");
    command.args.emplace_back(utterance);
    auto pid = start_child(command);
    if (!pid) return call.reject(pid.error());
    reap_when_done(*pid);
    call.resolve(nullptr);
}

void tts_stop(wvl::CommandCall& call) {
    if (find_speech_tool()) cancel_speech();
    call.resolve(nullptr);
}

}  // namespace quennet
