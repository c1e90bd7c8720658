#pragma once

#include "devices/midi/MidiOutBackend.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Records what the port asks of its backend. Only for what a real service cannot show: the
// calls the port makes, and routes whose outcome comes when the test says. As a real service, it
// serves only once a route is made, and sends nothing without one.
class FakeMidiOut : public quorvane::MidiOutBackend {
public:
    explicit FakeMidiOut(std::vector<std::string>* calls) : calls_(calls) {}

    std::vector<std::string> Destinations() override { return names; }
    // Recorded as "route NAME", "route own port" or "route nothing".
    void Route(PickDestination pick, RouteDone done) override {
        std::optional<std::string> destination = pick(names);
        calls_->push_back("route " + (!destination           ? std::string("nothing")
                                      : destination->empty() ? std::string("own port")
                                                             : *destination));
        if (!routeSucceeds)
            destination.reset();
        if (later) {
            held_.emplace_back(std::move(destination), std::move(done));
            return;
        }
        serving_ = destination.has_value();
        done(destination);
    }
    bool Send(std::span<const std::uint8_t> message, quorvane::MessageTime,
              quorvane::MessageRole) override {
        if (!serving_)
            return false;
        calls_->push_back("send " + std::to_string(message.size()));
        return true;
    }
    bool Serving() const override { return serving_ && !gone; }
    void Release() override { calls_->push_back("release"); }

    // With `later`, the routes handed over wait here until Finish() gives their outcomes, in
    // order; `fail` makes them fail.
    void Finish(bool fail = false) {
        auto held = std::move(held_);
        for (auto& [destination, done] : held) {
            if (fail)
                destination.reset();
            serving_ = destination.has_value();
            done(destination);
        }
    }

    std::vector<std::string> names;
    bool routeSucceeds = true;
    bool later = false;
    // The service went away under a route (a JACK server's end).
    bool gone = false;

private:
    std::vector<std::string>* calls_;
    bool serving_ = false;
    std::vector<std::pair<std::optional<std::string>, RouteDone>> held_;
};
