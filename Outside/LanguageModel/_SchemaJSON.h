// The JSON schemas of generation schemas as nlohmann values (key order kept), for the area's
// own encoders.
#pragma once

#include <nlohmann/json.hpp>

#include "Outside/LanguageModel/GenerationSchema.h"

namespace outside::lm::detail {

nlohmann::ordered_json schemaJSON(const SchemaType& type);
nlohmann::ordered_json schemaJSON(const GenerationSchema& schema);

}  // namespace outside::lm::detail
