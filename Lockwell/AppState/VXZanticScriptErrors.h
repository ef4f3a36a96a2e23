// Why a script sent to another application gave no usable answer. Plain error values without
// message texts of their own; the browser utilities report them when a running browser is
// asked for its page.
#pragma once

#include <cstdint>
#include <optional>

#include "Outside/Base/Value.h"

// Running the script failed; what the scripting service said about it, when it said anything.
struct VXZanticScriptExecutionError {
    std::optional<outside::Value::Dictionary> errorDictionary;
    bool operator==(const VXZanticScriptExecutionError&) const = default;
};

// The script ran but its result was not text: the result's four-character type code and bytes.
struct VXZanticScriptInvalidOutputError {
    std::uint32_t descriptorType = 0;
    outside::Data data;
    bool operator==(const VXZanticScriptInvalidOutputError&) const = default;
};
