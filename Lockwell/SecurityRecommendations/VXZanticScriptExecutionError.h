// The errors of one run of an application script: the script reported error information
// (VXZanticScriptExecutionError), or it ran but returned no value of the expected kind
// (VXZanticScriptInvalidOutputError, with the value's type code and raw bytes).
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Outside/Base/Value.h"

struct VXZanticScriptExecutionError {
    std::optional<outside::Value::Dictionary> errorDictionary;
    friend bool operator==(const VXZanticScriptExecutionError&, const VXZanticScriptExecutionError&) = default;
};

struct VXZanticScriptInvalidOutputError {
    std::uint32_t descriptorType = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const VXZanticScriptInvalidOutputError&, const VXZanticScriptInvalidOutputError&) = default;
};
