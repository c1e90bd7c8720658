#include "core/AssignmentMap.h"

#include "core/MessageKind.h"

namespace quorvane {

void AssignmentMap::DeriveStatus(std::size_t slot) {
    if (slot >= kAssignmentCount)
        return;
    Assignment& a = slots_[slot];
    a.status = static_cast<std::uint8_t>(StatusBase(a.kind) + a.channel);
}

void AssignmentMap::SendAssignment(std::size_t slot, ShortMessageSink& sink,
                                   MessageTime when) const {
    if (slot >= kAssignmentCount)
        return;
    const Assignment& a = slots_[slot];
    if (a.active == 0)
        return;
    sink.SendShortMessage(PackShortMessage(a.status, a.data1, a.data2), when);
}

} // namespace quorvane
