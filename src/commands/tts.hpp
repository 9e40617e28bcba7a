// Text to speech through the speech-dispatcher client tool "spd-say".
#pragma once

#include <optional>
#include <string>

#include "wvl/app.hpp"

namespace quennet {

// "spd-say" when `which` finds it, else none. Asks again at every call.
std::optional<std::string> find_speech_tool();

// Page commands; synchronous, main thread only.
void tts_available(wvl::CommandCall& call);
void tts_speak(wvl::CommandCall& call);
void tts_stop(wvl::CommandCall& call);

}  // namespace quennet
