#include "core/AssignmentMap.h"

#include "core/MessageKind.h"

namespace quorvane {

bool SendsOnRelease(const Assignment& assignment) {
    return assignment.active != 0 && assignment.release.has_value() &&
           TakesReleaseValue(assignment.kind);
}

void AssignmentMap::Set(std::size_t slot, const Assignment& assignment) {
    if (slot >= kAssignmentCount)
        return;
    slots_[slot] = assignment;
    if (assignment.release && *assignment.release > kMaxReleaseValue)
        slots_[slot].release.reset();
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
    return PackShortMessage(statuses_[slot], a.data1, *a.release);
}

} // namespace quorvane
