#include "core/AssignmentMap.h"

#include "core/MessageKind.h"

namespace quorvane {

void AssignmentMap::Set(std::size_t slot, const Assignment& assignment) {
    if (slot >= kAssignmentCount)
        return;
    slots_[slot] = assignment;
    statuses_[slot] = static_cast<std::uint8_t>(StatusBase(assignment.kind) + assignment.channel);
}

void AssignmentMap::SendAssignment(std::size_t slot, ShortMessageSink& sink,
                                   MessageTime when) const {
    if (slot >= kAssignmentCount)
        return;
    const Assignment& a = slots_[slot];
    if (a.active == 0)
        return;
    sink.SendShortMessage(PackShortMessage(statuses_[slot], a.data1, a.data2), when);
}

} // namespace quorvane
