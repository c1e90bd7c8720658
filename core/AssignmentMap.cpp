/*
 * Turns stored button assignments into the packed words that presses and releases send. Set
 * normalises the optional fields and derives the status byte once, and the other methods build
 * their words from that stored state. SendAssignment passes its word to the sink, while
 * ReleaseWord and ToggleOffWord only return theirs.
 */
#include "core/AssignmentMap.h"

#include "core/MessageKind.h"

namespace quorvane {

bool SendsOnRelease(const Assignment& assignment) {
    return assignment.active != 0 && assignment.release.has_value() &&
           TakesReleaseValue(assignment.kind);
}

bool Toggles(const Assignment& assignment) {
    return assignment.toggle && assignment.active != 0 && TakesReleaseValue(assignment.kind);
}

void AssignmentMap::Set(std::size_t slot, const Assignment& assignment) {
    if (slot >= kAssignmentCount)
        return;
    Assignment& kept = slots_[slot];
    kept = assignment;
    if (kept.release && *kept.release > kMaxReleaseValue)
        kept.release.reset();
    // Slot 3 keeps a hold of 14 but loses 15 (out of range) and 3 (itself).
    if (kept.hold && (*kept.hold >= kAssignmentCount || *kept.hold == slot))
        kept.hold.reset();
    if (kept.active != 0 || (kept.step != PresetStep::Next && kept.step != PresetStep::Previous))
        kept.step = PresetStep::None;
    // The cast wraps the sum: a base of 0x90 with channel 16 gives 0xA0.
    statuses_[slot] = static_cast<std::uint8_t>(StatusBase(assignment.kind) + assignment.channel);
}

bool AssignmentMap::SendAssignment(std::size_t slot, ShortMessageSink& sink,
                                   MessageTime when) const {
    if (slot >= kAssignmentCount)
        return false;
    const Assignment& a = slots_[slot];
    if (a.active == 0)
        return false;
    return sink.SendShortMessage(PackShortMessage(statuses_[slot], a.data1, a.data2), when,
                                 MessageRole::Press);
}

std::optional<std::uint32_t> AssignmentMap::ReleaseWord(std::size_t slot) const {
    if (slot >= kAssignmentCount || !SendsOnRelease(slots_[slot]))
        return std::nullopt;
    const Assignment& a = slots_[slot];
    // Dereferencing is valid because SendsOnRelease has already required a release value.
    return PackShortMessage(statuses_[slot], a.data1, *a.release);
}

std::optional<std::uint32_t> AssignmentMap::ToggleOffWord(std::size_t slot) const {
    if (slot >= kAssignmentCount || !Toggles(slots_[slot]))
        return std::nullopt;
    const Assignment& a = slots_[slot];
    // Toggles does not require a release value, hence the fallback to 0.
    return PackShortMessage(statuses_[slot], a.data1, a.release.value_or(0));
}

} // namespace quorvane
