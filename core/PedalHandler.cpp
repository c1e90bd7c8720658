#include "core/PedalHandler.h"

#include "core/PedalState.h"

namespace quorvane {

PedalHandler::PedalHandler(const AssignmentMap& assignments, ShortMessageSink& sink)
    : assignments_(&assignments), sink_(sink) {}

void PedalHandler::Use(const AssignmentSnapshot& snapshot, SnapshotChange change) {
    holdTime_ = snapshot.holdTime;
    Assign(snapshot.assignments, change);
}

void PedalHandler::Assign(const AssignmentMap& assignments, SnapshotChange change) {
    assignments_ = &assignments;
    // A hold of the old preset would act as a button of the new one.
    if (change == SnapshotChange::NewPreset)
        waiting_.reset();
    std::array<bool, kAssignmentCount> turnedOff{};
    for (std::size_t slot = 0; slot < kAssignmentCount; ++slot)
        if (toggles_[slot] &&
            (change == SnapshotChange::NewPreset || !Toggles(assignments.At(slot)))) {
            toggles_[slot] = false;
            turnedOff[slot] = true;
        }
    if (toggle_)
        for (std::size_t slot = 0; slot < kAssignmentCount; ++slot)
            if (turnedOff[slot])
                toggle_(slot, false);
}

void PedalHandler::HandlePedals(std::uint32_t pedalState, MessageTime when) {
    const int combination = static_cast<int>(pedalState & kPedalStateMask);
    // Latched: while any pedal is held, nothing else counts until all are up.
    if (heldCombination_ != 0 && combination != 0)
        return;
    // The message first: whatever the listeners do never delays it. A release ends the message
    // that was sent, whatever the slot holds by now.
    News news;
    if (combination != 0) {
        const auto slot = static_cast<std::size_t>(combination - 1);
        pendingRelease_.reset();
        if (const auto hold = assignments_->At(slot).hold) {
            const std::optional<TimePoint> due =
                when ? std::optional<TimePoint>(*when + holdTime_) : std::nullopt;
            waiting_ = WaitingHold{slot, *hold, due};
        } else {
            Act(slot, when, news);
        }
    } else {
        // A release whose moment lies past the hold's end came after it, however late it is
        // handled: the hold acts first.
        if (waiting_ && when && waiting_->due && *when >= *waiting_->due)
            ReachHold(*when, news);
        if (waiting_) {
            const std::size_t slot = waiting_->slot;
            waiting_.reset();
            Act(slot, when, news);
        }
        if (pendingRelease_) {
            sink_.SendShortMessage(*pendingRelease_, when, MessageRole::OwedRelease);
            pendingRelease_.reset();
        }
    }
    heldCombination_ = combination;
    if (indicator_)
        indicator_(combination - 1);
    Tell(news);
}

std::optional<PedalHandler::TimePoint> PedalHandler::Due() const {
    return waiting_ ? waiting_->due : std::nullopt;
}

void PedalHandler::Reach(TimePoint now) {
    News news;
    ReachHold(now, news);
    Tell(news);
}

void PedalHandler::ReachHold(TimePoint now, News& news) {
    if (!waiting_ || !waiting_->due || now < *waiting_->due)
        return;
    const std::size_t target = waiting_->target;
    const TimePoint due = *waiting_->due;
    waiting_.reset();
    Act(target, due, news);
}

void PedalHandler::Act(std::size_t slot, MessageTime when, News& news) {
    const Assignment& a = assignments_->At(slot);
    pendingRelease_.reset();
    if (a.step != PresetStep::None) {
        news.step = a.step;
        return;
    }
    // The off message ends what the on message began, so it is owed as a release is. A message
    // the output did not take changed nothing on the device: the toggle stays as it was.
    if (const auto off = assignments_->ToggleOffWord(slot)) {
        const bool on = toggles_[slot];
        const bool taken = on ? sink_.SendShortMessage(*off, when, MessageRole::OwedRelease)
                              : assignments_->SendAssignment(slot, sink_, when);
        if (taken) {
            toggles_[slot] = !on;
            news.toggled = slot;
        }
        return;
    }
    // A press the output did not take ended nothing that a release would have to end.
    if (assignments_->SendAssignment(slot, sink_, when))
        pendingRelease_ = assignments_->ReleaseWord(slot);
}

void PedalHandler::Tell(const News& news) {
    if (news.toggled && toggle_)
        toggle_(*news.toggled, toggles_[*news.toggled]);
    if (news.step && step_)
        step_(*news.step);
}

void PedalHandler::ReleaseHeld() {
    waiting_.reset();
    if (!pendingRelease_)
        return;
    sink_.SendShortMessage(*pendingRelease_, std::nullopt, MessageRole::OwedRelease);
    pendingRelease_.reset();
}

void PedalHandler::Rearm(std::uint32_t pedalsDown) {
    ReleaseHeld();
    heldCombination_ = static_cast<int>(pedalsDown & kPedalStateMask);
}

} // namespace quorvane
