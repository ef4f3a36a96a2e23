/*
 * Converts a named set of page scripts between a list of name and source pairs and a dictionary
 * value with one member per script.
 */
#include "Panemoor/GeneratedExtensionUI/KRTBulkIntelligenceInferenceRecords.h"

#include "Outside/Base/Coding.h"

outside::Result<KRTBulkIntelligenceInferenceScripts> KRTBulkIntelligenceInferenceScripts::decode(const outside::Value& value) {
    const auto* members = value.asDictionary();
    if (!members)
        return outside::Error(std::string(outside::kCodingErrorDomain), static_cast<std::int64_t>(outside::CodingErrorCode::TypeMismatch),
                              {{"description", outside::Value("scripts: expected an object")}});
    KRTBulkIntelligenceInferenceScripts result;
    // The scripts take the dictionary's iteration order, so a list that went through encode() can
    // come back in a different order. An object without members gives an empty list, not an error.
    for (const auto& [name, source] : *members) {
        const auto* text = source.asString();
        if (!text)
            return outside::Error(std::string(outside::kCodingErrorDomain), static_cast<std::int64_t>(outside::CodingErrorCode::TypeMismatch),
                                  {{"description", outside::Value("scripts: the member \"" + name + "\" is not a string")}});
        result.scripts.push_back({name, *text});
    }
    return result;
}

outside::Value KRTBulkIntelligenceInferenceScripts::encode() const {
    outside::Value::Dictionary members;
    // insert_or_assign lets a later script replace an earlier one of its name; a plain insert
    // would keep the first.
    for (const auto& script : scripts) members.insert_or_assign(script.name, outside::Value(script.javascript));
    return outside::Value(std::move(members));
}
