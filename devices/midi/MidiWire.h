#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane {

// The bytes one short message word puts on the wire.
struct WireMessage {
    std::array<std::uint8_t, 3> bytes{};
    // 0: the word is not sent.
    std::size_t size = 0;

    std::span<const std::uint8_t> Bytes() const { return {bytes.data(), size}; }
};

// Data bytes MIDI defines after a status byte, or -1 where a short message has no business:
// not a status (below 0x80), SysEx start and end (F0, F7), undefined (F4 F5 F9 FD).
constexpr int DataByteCount(std::uint8_t status) {
    if (status < 0x80)
        return -1;
    if (status < 0xC0)
        return 2; // 8n Note Off, 9n Note On, An Poly Pressure, Bn Controller
    if (status < 0xE0)
        return 1; // Cn Program Change, Dn Channel Pressure
    if (status < 0xF0)
        return 2; // En Pitch Bend
    switch (status) {
    case 0xF1: // MTC quarter frame
    case 0xF3: // song select
        return 1;
    case 0xF2: // song position
        return 2;
    case 0xF6: // tune request
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 0;
    default: // F0 F4 F5 F7 F9 FD
        return -1;
    }
}

// Word layout: status in bits 0-7, first data byte in bits 8-15, second in bits 16-23; bits
// 24-31 are ignored. Only the data bytes the status calls for are sent (Program Change: two
// bytes). A word that would put a broken stream on the wire comes back with size 0: a status
// DataByteCount refuses, or a sent data byte of 0x80 or more, which a receiver would read as
// the start of another message.
constexpr WireMessage WireBytes(std::uint32_t word) {
    WireMessage wire;
    wire.bytes = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                  static_cast<std::uint8_t>(word >> 16)};
    const int data = DataByteCount(wire.bytes[0]);
    if (data < 0)
        return {};
    for (int i = 1; i <= data; ++i)
        if (wire.bytes[i] >= 0x80)
            return {};
    wire.size = static_cast<std::size_t>(1 + data);
    for (std::size_t i = wire.size; i < wire.bytes.size(); ++i)
        wire.bytes[i] = 0;
    return wire;
}

} // namespace quorvane
