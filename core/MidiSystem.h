#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvane {

// Which MIDI system the output runs on. Auto takes JACK when a JACK server answers at start-up,
// the ALSA sequencer otherwise; the user fixes one with --midi-system or "midi_system".
enum class MidiSystem { Auto, Alsa, Jack };

// The words the command line and the settings file take, indexed by the enum's value.
inline constexpr std::array<std::string_view, 3> kMidiSystemWords{"auto", "alsa", "jack"};

constexpr std::string_view MidiSystemWord(MidiSystem system) {
    return kMidiSystemWords[static_cast<std::size_t>(system)];
}

// The system a word names, in any letter case of ASCII, as setting names match; none for other
// text.
constexpr std::optional<MidiSystem> MidiSystemNamed(std::string_view word) {
    for (std::size_t i = 0; i < kMidiSystemWords.size(); ++i) {
        const std::string_view known = kMidiSystemWords[i];
        bool same = word.size() == known.size();
        for (std::size_t c = 0; same && c < word.size(); ++c)
            same = (word[c] >= 'A' && word[c] <= 'Z' ? word[c] - 'A' + 'a' : word[c]) == known[c];
        if (same)
            return static_cast<MidiSystem>(i);
    }
    return std::nullopt;
}

} // namespace quorvane
