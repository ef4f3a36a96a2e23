/*
 * Hashes a source of deleted accounts and converts it to and from its stored dictionary form. The
 * index of the variant's alternative ties the steps together: it starts the hash and picks the key
 * in encoded(), and decode() turns the position of the key it finds back into an alternative.
 * decode() checks from the outside in, lengthening the coding path as it goes, so an error names
 * the level where it arose.
 */
#include "Lockwell/Model/VXRecentlyDeletedAccountsSource.h"

#include <functional>

#include "Outside/Base/Coding.h"

namespace {

// Must stand in the order of the variant's alternatives, because encoded() indexes it with
// value.index().
constexpr const char* kCaseNames[] = {"all", "myVorerodid", "group"};

outside::Error codingError(outside::CodingErrorCode code, std::string description, const std::vector<std::string>& codingPath) {
    outside::Error error = outside::Error::withDescription(std::string(outside::kCodingErrorDomain), static_cast<std::int64_t>(code),
                                                           std::move(description));
    error.set("codingPath", outside::Value(outside::Value::Array(codingPath.begin(), codingPath.end())));
    return error;
}

}  // namespace

std::size_t VXRecentlyDeletedAccountsSource::hash() const {
    std::size_t h = std::hash<std::size_t>{}(value.index());
    // Mixed in so that different groups spread out; the other two cases hash by their index alone.
    if (const auto* id = groupID()) h ^= std::hash<std::string>{}(id->rawValue) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

outside::Value VXRecentlyDeletedAccountsSource::encoded() const {
    outside::Value::Dictionary nested;
    if (const auto* id = groupID()) nested.emplace("_0", outside::Value(id->rawValue));
    outside::Value::Dictionary outer;
    // all() becomes {"all": {}}, and a group "g1" becomes {"group": {"_0": "g1"}}.
    outer.emplace(kCaseNames[value.index()], outside::Value(std::move(nested)));
    return outside::Value(std::move(outer));
}

outside::Result<VXRecentlyDeletedAccountsSource> VXRecentlyDeletedAccountsSource::decode(const outside::Value& coded,
                                                                                         const std::vector<std::string>& codingPath) {
    using Code = outside::CodingErrorCode;
    if (!coded.isDictionary()) return codingError(Code::TypeMismatch, "Expected to decode a dictionary but found something else.", codingPath);
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < std::size(kCaseNames); ++i)
        if (coded.find(kCaseNames[i])) present.push_back(i);
    // No key and several keys both fail here: {"all": {}, "group": {}} gives present = {0, 2}.
    if (present.size() != 1) return codingError(Code::TypeMismatch, "Invalid number of keys found, expected one.", codingPath);
    const std::size_t index = present.front();
    auto path = codingPath;
    path.emplace_back(kCaseNames[index]);
    // Not null, since the loop above found this same key.
    const outside::Value& nested = *coded.find(kCaseNames[index]);
    if (!nested.isDictionary()) return codingError(Code::TypeMismatch, "Expected to decode a dictionary but found something else.", path);
    // What the nested dictionary holds is not looked at for the first two cases.
    if (index == 0) return all();
    if (index == 1) return myVorerodid();
    const outside::Value* id = nested.find("_0");
    path.emplace_back("_0");
    if (!id) return codingError(Code::Malformed, "No value associated with key \"_0\".", path);
    if (!id->isString()) return codingError(Code::TypeMismatch, "Expected to decode a string but found something else.", path);
    return group(KRTSavedAccount::GroupID{*id->asString()});
}
