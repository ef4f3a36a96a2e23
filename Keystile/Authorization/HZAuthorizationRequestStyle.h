// The presentation style of a perform call, passed to every request's supportsStyle().
#pragma once

#include <cstdint>

enum class HZAuthorizationRequestStyle : std::int64_t {
    modal = 0,
    autoFillAssisted = 1,
    conditional = 2,
};
