/*
 * Finds a period need the user's environment already states, and builds the PipeWire property text
 * that states the program's own, merged with the user's properties.
 */
#include "core/PipeWireProps.h"

namespace quorvane {

namespace {

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    // A non-space character exists here, so the second search cannot fail.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace

std::string UsersOwnPipeWireNeed(const char* latency, const char* quantum, const char* props) {
    // Only null counts as unset: a variable set to an empty value is still reported and hides
    // those after it.
    if (latency)
        return std::string("PIPEWIRE_LATENCY=") + latency;
    if (quantum)
        return std::string("PIPEWIRE_QUANTUM=") + quantum;
    if (props && std::string_view(props).find("node.latency") != std::string_view::npos)
        return std::string("PIPEWIRE_PROPS=") + props;
    return {};
}

std::string PipeWirePropsWithNeed(std::string_view users, std::uint32_t frames,
                                  std::uint32_t rate) {
    std::string_view inner = Trimmed(users);
    // The size test keeps a lone "{" from passing as both braces, where size - 2 would wrap
    // around.
    if (inner.size() >= 2 && inner.front() == '{' && inner.back() == '}')
        inner = Trimmed(inner.substr(1, inner.size() - 2));
    // Appended piece by piece: the optimiser warns falsely (-Wrestrict) on a literal added to a
    // temporary string.
    std::string props = "{ node.latency = ";
    props += std::to_string(frames);
    props += '/';
    props += std::to_string(rate);
    props += " node.lock-quantum = false";
    // For example, "{ a = 1 }" with 256 and 48000 gives "{ node.latency = 256/48000
    // node.lock-quantum = false a = 1 }".
    if (!inner.empty()) {
        props += ' ';
        props += inner;
    }
    props += " }";
    return props;
}

} // namespace quorvane
