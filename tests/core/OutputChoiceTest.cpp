/*
 * Checks how an output is picked from a stored number, a name from the settings and a name given
 * by --device. Each row of one table feeds a request and a device list to ChooseOutput, then
 * compares the chosen device, the name still awaited and the count of entries bearing the wanted
 * name. The rows share nothing but the constant device list, so their order does not matter.
 */
#include "core/OutputChoice.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using quorvane::ChooseOutput;
using quorvane::OutputChoice;
using quorvane::OutputRequest;

// A request lists the number, the settings' name and the --device name, in that order. The
// expected device is an index into devices, or -1 for the own port. awaited is set only when a
// wanted name matched nothing, and named is then 0.
struct ChoiceCase {
    const char* what;
    OutputRequest request;
    std::vector<std::string> devices;
    bool ownPortListed;
    std::int16_t device;
    std::optional<std::string> awaited;
    std::size_t named;
};

// The listed order differs from the numbers the settings hold, on purpose.
const std::vector<std::string> kListed{"synth:midi_in", "fx:in", "system:midi_playback_1"};

// Where a name should win, the number mostly points elsewhere, so the result shows which one
// decided: number 0 with "fx:in" must give 1.
TEST(OutputChoice, TheNameWinsOverTheNumberAndTheNumberStandsInWhileNoneHasIt) {
    const ChoiceCase cases[] = {
        {"no name: the number", {1, std::nullopt, std::nullopt}, kListed, true, 1, std::nullopt, 0},
        {"the settings' name, another number",
         {0, "fx:in", std::nullopt},
         kListed,
         true,
         1,
         std::nullopt,
         1},
        {"the name of the last device",
         {-1, "system:midi_playback_1", std::nullopt},
         kListed,
         true,
         2,
         std::nullopt,
         1},
        {"no device has the name: the number, the name awaited",
         {2, "late:in", std::nullopt},
         kListed,
         true,
         2,
         "late:in",
         0},
        {"a name, nothing listed: the number",
         {0, "synth:midi_in", std::nullopt},
         {},
         true,
         0,
         "synth:midi_in",
         0},
        {"the name is matched whole and in its case",
         {0, "Synth:midi_in", std::nullopt},
         kListed,
         true,
         0,
         "Synth:midi_in",
         0},
        {"--device over the settings' name",
         {0, "fx:in", "synth:midi_in"},
         kListed,
         true,
         0,
         std::nullopt,
         1},
        {"--device over the settings' number",
         {2, std::nullopt, "fx:in"},
         kListed,
         true,
         1,
         std::nullopt,
         1},
        {"--device matching none: the number, --device awaited",
         {1, "fx:in", "gone:in"},
         kListed,
         true,
         1,
         "gone:in",
         0},
        {"an empty name asks for nothing",
         {1, "", std::nullopt},
         kListed,
         true,
         1,
         std::nullopt,
         0},
        {"the own port by its name",
         {1, "Quorvane", std::nullopt},
         kListed,
         true,
         -1,
         std::nullopt,
         1},
        {"the own port's name where it is not listed",
         {1, "Quorvane", std::nullopt},
         {},
         false,
         1,
         "Quorvane",
         0},
        {"two of one name: the first",
         {0, "dup", std::nullopt},
         {"a", "dup", "b", "dup"},
         true,
         1,
         std::nullopt,
         2},
        {"a device of the own port's name: the own port, listed first",
         {0, "Quorvane", std::nullopt},
         {"a", "Quorvane"},
         true,
         -1,
         std::nullopt,
         2},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // With nullopt the own port cannot match, so asking for "Quorvane" falls back to number 1
        // and leaves that name awaited.
        const OutputChoice choice = ChooseOutput(
            c.request, c.devices,
            c.ownPortListed ? std::optional<std::string_view>("Quorvane") : std::nullopt);
        EXPECT_EQ(choice.device, c.device);
        EXPECT_EQ(choice.awaited, c.awaited);
        // Duplicates count though the first is taken: "dup" at 1 and 3 gives device 1, named 2. A
        // listed own port counts too.
        EXPECT_EQ(choice.named, c.named);
    }
}

} // namespace
