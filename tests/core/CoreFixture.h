#pragma once

#include "core/ButtonMap.h"
#include "core/MidiMessage.h"
#include "core/PedalEvents.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

// Starts every test from the program's start state, with the sink and indicator recorded.
class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        quorvane::ResetButtonMap();
        quorvane::ResetPedalEvents();
        quorvane::MidiSink = [this](std::uint32_t w) { sent.push_back(w); };
        quorvane::OnIndicator = [this](int i) { indicator.push_back(i); };
    }
    void TearDown() override {
        quorvane::MidiSink = nullptr;
        quorvane::ResetPedalEvents();
        quorvane::ResetButtonMap();
    }
    static void SetSlot(int index, std::uint8_t message, std::uint8_t channel, std::uint8_t par1,
                        std::uint8_t par2, std::uint8_t active = 1) {
        auto& s = quorvane::ButtonMap[index];
        s.Message = message;
        s.Channel = channel;
        s.Par1 = par1;
        s.Par2 = par2;
        s.Active = active;
        quorvane::UpdateStatusByte(static_cast<std::uint8_t>(index));
    }
    std::vector<std::uint32_t> sent;
    std::vector<int> indicator;
};
