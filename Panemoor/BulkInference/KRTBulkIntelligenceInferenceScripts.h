// A named list of page scripts of a benchmark subtest: coded as one JSON object of script name to
// script text, in the order the object lists its keys. A plain value.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Outside/Base/Result.h"

struct KRTBulkIntelligenceInferenceScripts {
    struct Script {
        std::string name;
        std::string javascript;
        bool operator==(const Script&) const = default;
    };
    std::vector<Script> scripts;

    // Fails when the value is not an object or one of its values is not a text.
    static outside::Result<KRTBulkIntelligenceInferenceScripts> decode(const nlohmann::ordered_json& json, std::string_view key);
    nlohmann::ordered_json encode() const;
};
