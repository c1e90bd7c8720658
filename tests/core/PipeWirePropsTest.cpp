#include "core/PipeWireProps.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using quorvane::PipeWirePropsWithNeed;
using quorvane::UsersOwnPipeWireNeed;

// Any of the user's own statements wins, in libjack's order of precedence; props without a
// node.latency state none.
TEST(PipeWireProps, TellsTheUsersOwnNeed) {
    const struct {
        const char* latency;
        const char* quantum;
        const char* props;
        std::string own;
    } cases[] = {
        {nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, "{ node.lock-quantum = false }", ""},
        {nullptr, nullptr, "{}", ""},
        {"512/48000", nullptr, nullptr, "PIPEWIRE_LATENCY=512/48000"},
        {"", nullptr, nullptr, "PIPEWIRE_LATENCY="},
        {nullptr, "128/44100", "{ node.latency = 64/48000 }", "PIPEWIRE_QUANTUM=128/44100"},
        {"512/48000", "128/44100", nullptr, "PIPEWIRE_LATENCY=512/48000"},
        {nullptr, nullptr, "node.latency=512/48000", "PIPEWIRE_PROPS=node.latency=512/48000"},
        {nullptr, nullptr, "{ \"node.latency\": \"1024/48000\" }",
         "PIPEWIRE_PROPS={ \"node.latency\": \"1024/48000\" }"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsersOwnPipeWireNeed(c.latency, c.quantum, c.props), c.own)
            << (c.props ? c.props : "(no props)");
}

// The need first and the user's keys after it, in one object whatever braces and spaces the user
// wrote: libjack takes the last of a key, so the user's node.lock-quantum overrides ours.
TEST(PipeWireProps, PutsTheNeedBeforeTheUsersKeys) {
    const struct {
        const char* users;
        std::string props;
    } cases[] = {
        {"", "{ node.latency = 256/48000 node.lock-quantum = false }"},
        {"  {  }  ", "{ node.latency = 256/48000 node.lock-quantum = false }"},
        {"{ node.lock-quantum = true }",
         "{ node.latency = 256/48000 node.lock-quantum = false node.lock-quantum = true }"},
        {"media.role=Production",
         "{ node.latency = 256/48000 node.lock-quantum = false media.role=Production }"},
        {"\n{ a = 1\n b = \"{x}\" }\n",
         "{ node.latency = 256/48000 node.lock-quantum = false a = 1\n b = \"{x}\" }"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PipeWirePropsWithNeed(c.users, 256, 48000), c.props) << c.users;
    EXPECT_EQ(PipeWirePropsWithNeed("", 8192, 44100),
              "{ node.latency = 8192/44100 node.lock-quantum = false }");
}

} // namespace
