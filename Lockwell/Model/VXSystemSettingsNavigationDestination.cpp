#include "Lockwell/Model/VXSystemSettingsNavigationDestination.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Base/Coding.h"

using outside::Value;
namespace navigation_coding {
namespace {

using Destination = VXSystemSettingsNavigationDestination;
using Kind = Destination::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 7> kPageNames{{
    {Kind::passwordOptions, "passwordOptions"},
    {Kind::securityRecommendations, "securityRecommendations"},
    {Kind::myVorerodid, "myVorerodid"},
    {Kind::group, "group"},
    {Kind::groupInvitations, "groupInvitations"},
    {Kind::recentlyDeleted, "recentlyDeleted"},
    {Kind::accountDetail, "accountDetail"},
}};

std::string_view nav_nameOf(Kind kind) { return kPageNames[static_cast<std::size_t>(kind)].second; }

outside::Error nav_decodingError(VXDecodingErrorCode code, Value::Array path, std::string_view type, std::string text) {
    auto error = outside::Error::withDescription(std::string(VXSystemSettingsNavigationDestinationDecodingErrorDomain),
                                                 static_cast<std::int64_t>(code), std::move(text));
    error.userInfo[std::string(VXDecodingErrorCodingPathKey)] = Value(std::move(path));
    error.userInfo[std::string(VXDecodingErrorTypeKey)] = Value(std::string(type));
    return error;
}

Value::Array nav_below(Value::Array path, std::string_view key) {
    path.push_back(Value(std::string(key)));
    return path;
}

Value nav_withValue(Value payload) {
    Value::Dictionary nested;
    nested["_0"] = std::move(payload);
    return Value(std::move(nested));
}

Value nav_oneKey(std::string_view key, Value nested) {
    Value::Dictionary outer;
    outer[std::string(key)] = std::move(nested);
    return Value(std::move(outer));
}

// The nested container of a one-key form, or why there is none.
outside::Result<const Value::Dictionary*> nav_nestedContainer(const Value::Dictionary& outer, std::string_view key, const Value::Array& path,
                                                         std::string_view type) {
    const auto* nested = outer.find(key)->second.asDictionary();
    if (!nested) return nav_decodingError(VXDecodingErrorCode::typeMismatch, nav_below(path, key), type, "Expected a keyed container.");
    return nested;
}

outside::Result<const Value*> nav_associatedValue(const Value::Dictionary& nested, const Value::Array& path, std::string_view type) {
    auto found = nested.find("_0");
    if (found == nested.end()) return nav_decodingError(VXDecodingErrorCode::keyNotFound, nav_below(path, "_0"), type, "No value for key _0.");
    return &found->second;
}

outside::Result<std::string> nav_stringValue(const Value& value, const Value::Array& path, std::string_view type) {
    const auto* text = value.asString();
    if (!text) return nav_decodingError(VXDecodingErrorCode::typeMismatch, path, type, "Expected a String value.");
    return *text;
}

constexpr std::string_view kNavDestinationType = "VXSystemSettingsNavigationDestination";

// The source writes and reads its own coded form.
Value nav_encodedSource(const VXRecentlyDeletedAccountsSource& source) { return source.encoded(); }

// The source reads its own coded form; its failures are passed on as it reports them.
outside::Result<VXRecentlyDeletedAccountsSource> nav_decodeSource(const Value& value, const Value::Array& path) {
    std::vector<std::string> codingPath;
    for (const auto& key : path)
        if (const auto* text = key.asString()) codingPath.push_back(*text);
    return VXRecentlyDeletedAccountsSource::decode(value, codingPath);
}

void nav_combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace
}  // namespace navigation_coding

Value VXSystemSettingsNavigationDestination::encoded() const {
    using namespace navigation_coding;
    switch (kind) {
    case Kind::group:
        return nav_oneKey(nav_nameOf(kind), nav_withValue(Value(groupID ? groupID->rawValue : std::string())));
    case Kind::recentlyDeleted:
        return nav_oneKey(nav_nameOf(kind), nav_withValue(nav_encodedSource(source.value_or(VXRecentlyDeletedAccountsSource::all()))));
    case Kind::accountDetail:
        return nav_oneKey(nav_nameOf(kind), nav_withValue(Value(accountID.value_or(std::string()))));
    default:
        return nav_oneKey(nav_nameOf(kind), Value(Value::Dictionary{}));
    }
}

outside::Result<VXSystemSettingsNavigationDestination> VXSystemSettingsNavigationDestination::decode(const Value& value) {
    using namespace navigation_coding;
    const Value::Array root;
    const auto* outer = value.asDictionary();
    if (!outer) return nav_decodingError(VXDecodingErrorCode::typeMismatch, root, kNavDestinationType, "Expected a keyed container.");
    std::optional<Kind> kind;
    int found = 0;
    for (const auto& [candidate, name] : kPageNames) {
        if (outer->count(name)) {
            kind = candidate;
            ++found;
        }
    }
    if (found != 1) return nav_decodingError(VXDecodingErrorCode::typeMismatch, root, kNavDestinationType, "Invalid number of keys found, expected one.");
    const std::string_view name = nav_nameOf(*kind);
    auto nested = nav_nestedContainer(*outer, name, root, kNavDestinationType);
    if (!nested) return nested.error();
    const auto nestedPath = nav_below(root, name);
    switch (*kind) {
    case Kind::group:
    case Kind::recentlyDeleted:
    case Kind::accountDetail: {
        auto inner = nav_associatedValue(**nested, nestedPath, kNavDestinationType);
        if (!inner) return inner.error();
        const auto valuePath = nav_below(nestedPath, "_0");
        if (*kind == Kind::recentlyDeleted) {
            auto source = nav_decodeSource(**inner, valuePath);
            if (!source) return source.error();
            return recentlyDeleted(std::move(*source));
        }
        auto text = nav_stringValue(**inner, valuePath, kNavDestinationType);
        if (!text) return text.error();
        return *kind == Kind::group ? group(KRTSavedAccount::GroupID{std::move(*text)}) : accountDetail(std::move(*text));
    }
    default:
        return of(*kind);
    }
}

std::size_t VXSystemSettingsNavigationDestination::hash() const {
    using namespace navigation_coding;
    std::size_t seed = 0;
    nav_combine(seed, static_cast<std::size_t>(kind));
    switch (kind) {
    case Kind::group:
        nav_combine(seed, std::hash<std::string>{}(groupID ? groupID->rawValue : std::string()));
        break;
    case Kind::recentlyDeleted:
        if (source) nav_combine(seed, source->hash());
        break;
    case Kind::accountDetail:
        nav_combine(seed, std::hash<std::string>{}(lumora_canonicallyComposedString(accountID.value_or(std::string()))));
        break;
    default:
        break;
    }
    return seed;
}

bool operator==(const VXSystemSettingsNavigationDestination& a, const VXSystemSettingsNavigationDestination& b) {
    using Kind = VXSystemSettingsNavigationDestination::Kind;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Kind::group:
        return a.groupID == b.groupID;
    case Kind::recentlyDeleted:
        return a.source == b.source;
    case Kind::accountDetail:
        return lumora_canonicallyComposedString(a.accountID.value_or(std::string())) == lumora_canonicallyComposedString(b.accountID.value_or(std::string()));
    default:
        return true;
    }
}
