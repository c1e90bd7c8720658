#pragma once

#include "core/AssignmentMap.h"
#include "core/MessageKind.h"
#include "core/PedalHandler.h"

#include <gtest/gtest.h>
#include <vector>

// Records every word handed to it, the moment it was due at and its role; takes them while
// `taking` (an output with a device open), drops them otherwise.
class RecordingSink : public quorvane::ShortMessageSink {
public:
    bool SendShortMessage(std::uint32_t word, quorvane::MessageTime when,
                          quorvane::MessageRole role) override {
        if (!taking)
            return false;
        words.push_back(word);
        times.push_back(when);
        roles.push_back(role);
        return true;
    }
    bool taking = true;
    std::vector<std::uint32_t> words;
    std::vector<quorvane::MessageTime> times;
    std::vector<quorvane::MessageRole> roles;
};

// A fresh map and press rule per test, with the sink and the indicator recorded.
class CoreFixture : public ::testing::Test {
protected:
    CoreFixture() {
        pedals.SetIndicatorListener([this](int i) { indicator.push_back(i); });
    }
    void SetSlot(int index, quorvane::MessageKind kind, std::uint8_t channel, std::uint8_t data1,
                 std::uint8_t data2, std::uint8_t active = 1) {
        SetSlotKind(index, quorvane::KindByte(kind), channel, data1, data2, active);
    }
    // Takes the kind as a raw byte, so kinds that MessageKind does not name can be stored. The
    // release value keeps its default here; a test that needs one calls map.Set itself.
    void SetSlotKind(int index, std::uint8_t kind, std::uint8_t channel, std::uint8_t data1,
                     std::uint8_t data2, std::uint8_t active = 1) {
        map.Set(static_cast<std::size_t>(index), quorvane::Assignment{.channel = channel,
                                                                      .kind = kind,
                                                                      .data1 = data1,
                                                                      .data2 = data2,
                                                                      .active = active});
    }

    // Members are built in this order: sent refers into sink, and pedals is given map and sink.
    quorvane::AssignmentMap map;
    RecordingSink sink;
    std::vector<std::uint32_t>& sent = sink.words;
    quorvane::PedalHandler pedals{map, sink};
    std::vector<int> indicator;
};
