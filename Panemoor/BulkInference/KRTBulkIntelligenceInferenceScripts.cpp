/*
 * Reads a JSON object of script name to script text into a list and writes it back; both
 * directions keep the keys' order, because the JSON type is nlohmann's ordered one.
 */
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceScripts.h"

#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

outside::Result<KRTBulkIntelligenceInferenceScripts> KRTBulkIntelligenceInferenceScripts::decode(const nlohmann::ordered_json& json, std::string_view key) {
    if (!json.is_object()) return bulk_inference::decodingError("“" + std::string(key) + "” is not an object of scripts");
    KRTBulkIntelligenceInferenceScripts out;
    for (const auto& [name, value] : json.items()) {
        if (!value.is_string()) return bulk_inference::decodingError("The script “" + name + "” of “" + std::string(key) + "” is not a text");
        out.scripts.push_back({name, value.get<std::string>()});
    }
    return out;
}

nlohmann::ordered_json KRTBulkIntelligenceInferenceScripts::encode() const {
    auto out = nlohmann::ordered_json::object();
    // Two entries of one name leave a single key, at the first one's place with the last one's
    // text.
    for (const auto& script : scripts) out[script.name] = script.javascript;
    return out;
}
