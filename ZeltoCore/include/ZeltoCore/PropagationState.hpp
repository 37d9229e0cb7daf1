#pragma once

#include "ZeltoCore/Date.hpp"
#include "ZeltoCore/Vector.hpp"

#include <Sgp4/Sgp4.hpp>

#include <utility>
#include <variant>

namespace zelto {

// A satellite's TEME state at one instant.
struct PropagationState {
    Double3 position{0.0};  // km
    Double3 velocity{0.0};  // km/s
    Date date;              // the instant propagated to

    bool operator==(const PropagationState&) const = default;
};

// Why a propagation failed: the propagation package's error, unchanged.
struct PropagationError {
    platform::sgp4::ErrorKind kind = platform::sgp4::ErrorKind::none;

    const char* text() const { return platform::sgp4::errorText(kind); }
    bool operator==(const PropagationError&) const = default;
};

// A state, or the error that prevented it.
class PropagationResult {
public:
    PropagationResult(PropagationState state) : value_(std::move(state)) {}
    PropagationResult(PropagationError error) : value_(error) {}

    bool hasValue() const { return std::holds_alternative<PropagationState>(value_); }
    explicit operator bool() const { return hasValue(); }
    // Only when hasValue().
    const PropagationState& value() const { return std::get<PropagationState>(value_); }
    const PropagationState& operator*() const { return value(); }
    const PropagationState* operator->() const { return &value(); }
    // Only when !hasValue().
    PropagationError error() const { return std::get<PropagationError>(value_); }

private:
    std::variant<PropagationState, PropagationError> value_;
};

} // namespace zelto
