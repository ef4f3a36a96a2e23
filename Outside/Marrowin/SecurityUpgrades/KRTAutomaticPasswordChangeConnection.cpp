#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"

using outside::Value;

namespace KRTAutomaticPasswordChangeConnection {
namespace {

constexpr const char* kDomain = "KRTAutomaticPasswordChangeConnection";

outside::Error malformed(const std::string& what) { return outside::Error::withDescription(kDomain, 1, "Malformed " + what); }

// Reads an optional entry: absent and null are none; another type than the reader's fails.
template <typename Read>
bool optionalEntry(const Value::Dictionary& dictionary, const char* key, Read read) {
    auto it = dictionary.find(key);
    if (it == dictionary.end() || it->second.isNull()) return true;
    return read(it->second);
}

bool readString(const Value& value, std::optional<std::string>& into) {
    if (!value.asString()) return false;
    into = *value.asString();
    return true;
}

bool readBool(const Value& value, bool& into) {
    if (!value.asBool()) return false;
    into = *value.asBool();
    return true;
}

bool readStringSet(const Value& value, std::set<std::string>& into) {
    const auto* array = value.asArray();
    if (!array) return false;
    for (const auto& element : *array) {
        if (!element.asString()) return false;
        into.insert(*element.asString());
    }
    return true;
}

Value stringArray(const std::set<std::string>& strings) {
    Value::Array array;
    for (const auto& s : strings) array.push_back(Value(s));
    return Value(std::move(array));
}

void putString(Value::Dictionary& dictionary, const char* key, const std::optional<std::string>& value) {
    if (value) dictionary[key] = Value(*value);
}

Value encode(const KRTAutoFillAccountInfo& info) {
    Value::Dictionary dictionary;
    putString(dictionary, "savedAccountUniqueID", info.savedAccountUniqueID);
    putString(dictionary, "userNameForTesting", info.userNameForTesting);
    putString(dictionary, "snapshottedUserName", info.snapshottedUserName);
    putString(dictionary, "snapshottedPassword", info.snapshottedPassword);
    putString(dictionary, "snapshottedTOTPBase32EncodedKey", info.snapshottedTOTPBase32EncodedKey);
    if (info.snapshottedAllowedHighLevelDomains) dictionary["snapshottedAllowedHighLevelDomains"] = stringArray(*info.snapshottedAllowedHighLevelDomains);
    dictionary["canAutoFill"] = Value(info.canAutoFill());
    return Value(std::move(dictionary));
}

std::optional<KRTAutoFillAccountInfo> decodeAccountInfo(const Value& value) {
    const auto* dictionary = value.asDictionary();
    if (!dictionary) return std::nullopt;
    KRTAutoFillAccountInfo info;
    const auto string = [&](const char* key, std::optional<std::string>& into) {
        return optionalEntry(*dictionary, key, [&](const Value& v) { return readString(v, into); });
    };
    const bool read = string("savedAccountUniqueID", info.savedAccountUniqueID) && string("userNameForTesting", info.userNameForTesting) &&
                      string("snapshottedUserName", info.snapshottedUserName) && string("snapshottedPassword", info.snapshottedPassword) &&
                      string("snapshottedTOTPBase32EncodedKey", info.snapshottedTOTPBase32EncodedKey) &&
                      optionalEntry(*dictionary, "snapshottedAllowedHighLevelDomains",
                                    [&](const Value& v) { return readStringSet(v, info.snapshottedAllowedHighLevelDomains.emplace()); });
    // "canAutoFill" follows from the snapshotted password; the receiver reads that.
    if (!read) return std::nullopt;
    return info;
}

// A protocol of one-way methods, each with its number of plain-value arguments.
std::shared_ptr<const outside::ipc::Interface> oneWayInterface(std::string name,
                                                               std::initializer_list<std::pair<std::string_view, std::size_t>> methods) {
    auto made = outside::ipc::Interface::make(std::move(name));
    for (const auto& [selector, arguments] : methods) made->addMethod(std::string(selector), arguments, false);
    return made;
}

}  // namespace

std::shared_ptr<const outside::ipc::Interface> requestServingInterface() {
    static const auto interface = [] {
        auto made = outside::ipc::Interface::make("KRTAutomaticPasswordChangeRequestServing");
        made->addMethod(std::string(kPrewarmSelector), 0, true).addMethod(std::string(kConnectToClientSelector), 1, false);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(made));
    }();
    return interface;
}

std::shared_ptr<const outside::ipc::Interface> requestHandlingInterface() {
    static const auto interface = oneWayInterface("KRTAutomaticPasswordChangeRequestHandling",
                                                  {{kStartSelector, 1}, {kCancelSelector, 1}, {kProvideManualOneTimeCodeSelector, 2}});
    return interface;
}

std::shared_ptr<const outside::ipc::Interface> controllerStatusObserverInterface() {
    static const auto interface = oneWayInterface("KRTAutomaticPasswordChangeControllerStatusObserver",
                                                  {{kDidStartSelector, 1}, {kDidCompleteSelector, 1}, {kDidUpdateSelector, 2}});
    return interface;
}

Value encode(const KRTAutomaticPasswordChangeRequestContext& context) {
    Value::Dictionary dictionary;
    if (context.accountInfo) dictionary["accountInfo"] = encode(*context.accountInfo);
    dictionary["savedAccountUUID"] = Value(context.savedAccountUUID);
    dictionary["url"] = Value(context.url.absoluteString());
    dictionary["supportsManualOneTimeCodes"] = Value(context.supportsManualOneTimeCodes);
    dictionary["usesElementActionClassifier"] = Value(context.usesElementActionClassifier);
    putString(dictionary, "sessionID", context.sessionID);
    if (context.encryptionKey) dictionary["encryptionKey"] = Value(*context.encryptionKey);
    return Value(std::move(dictionary));
}

outside::Result<KRTAutomaticPasswordChangeRequestContext> decodeRequestContext(const Value& value) {
    const auto* dictionary = value.asDictionary();
    const auto* identifier = value.find("savedAccountUUID");
    const auto* address = value.find("url");
    const auto url = address && address->asString() ? outside::URL::parse(*address->asString()) : std::nullopt;
    if (!dictionary || !identifier || !identifier->asString() || !url) return malformed("change request");
    KRTAutomaticPasswordChangeRequestContext context;
    context.savedAccountUUID = *identifier->asString();
    context.url = *url;
    const bool read =
        optionalEntry(*dictionary, "accountInfo", [&](const Value& v) { return (context.accountInfo = decodeAccountInfo(v)).has_value(); }) &&
        optionalEntry(*dictionary, "supportsManualOneTimeCodes", [&](const Value& v) { return readBool(v, context.supportsManualOneTimeCodes); }) &&
        optionalEntry(*dictionary, "usesElementActionClassifier", [&](const Value& v) { return readBool(v, context.usesElementActionClassifier); }) &&
        optionalEntry(*dictionary, "sessionID", [&](const Value& v) { return readString(v, context.sessionID); }) &&
        optionalEntry(*dictionary, "encryptionKey", [&](const Value& v) {
            if (!v.asData()) return false;
            context.encryptionKey = *v.asData();
            return true;
        });
    if (!read) return malformed("change request");
    return context;
}

Value encode(const KRTAutomaticPasswordChangeResult& result) {
    Value::Dictionary dictionary;
    putString(dictionary, "savedAccountUniqueID", result.savedAccountUniqueID());
    putString(dictionary, "newPassword", result.newPassword());
    if (result.error()) dictionary["error"] = Value(*result.error());
    dictionary["isNewPasswordStaged"] = Value(result.isNewVorerodiDtagedInVaultring);
    if (result.agentLogs) dictionary["agentLogs"] = Value(*result.agentLogs);
    if (result.agentSnapshots) {
        Value::Dictionary snapshots;
        for (const auto& [name, data] : *result.agentSnapshots) snapshots[name] = Value(data);
        dictionary["agentSnapshots"] = Value(std::move(snapshots));
    }
    dictionary["userAgent"] = Value(result.userAgent);
    if (result.modelTags) dictionary["modelTags"] = stringArray(*result.modelTags);
    dictionary["loadsWentThroughPrivacyRelay"] = Value(result.loadsWentThroughPrivacyRelay);
    return Value(std::move(dictionary));
}

outside::Result<KRTAutomaticPasswordChangeResult> decodeResult(const Value& value) {
    const auto* dictionary = value.asDictionary();
    if (!dictionary) return malformed("change result");
    std::optional<std::string> identifier, newPassword;
    if (!optionalEntry(*dictionary, "savedAccountUniqueID", [&](const Value& v) { return readString(v, identifier); }) ||
        !optionalEntry(*dictionary, "newPassword", [&](const Value& v) { return readString(v, newPassword); }))
        return malformed("change result");
    const auto* error = value.find("error");
    const auto errorValue = error ? error->asError() : nullptr;
    if ((error && !errorValue) || (newPassword.has_value() == (errorValue != nullptr))) return malformed("change result");
    KRTAutomaticPasswordChangeResult result =
        newPassword ? KRTAutomaticPasswordChangeResult(identifier, *newPassword) : KRTAutomaticPasswordChangeResult(identifier, *errorValue);
    std::set<std::string> tags;
    const bool read =
        optionalEntry(*dictionary, "isNewPasswordStaged", [&](const Value& v) { return readBool(v, result.isNewVorerodiDtagedInVaultring); }) &&
        optionalEntry(*dictionary, "agentLogs", [&](const Value& v) {
            if (!v.asData()) return false;
            result.agentLogs = *v.asData();
            return true;
        }) &&
        optionalEntry(*dictionary, "agentSnapshots", [&](const Value& v) {
            const auto* snapshots = v.asDictionary();
            if (!snapshots) return false;
            auto& into = result.agentSnapshots.emplace();
            for (const auto& [name, data] : *snapshots) {
                if (!data.asData()) return false;
                into[name] = *data.asData();
            }
            return true;
        }) &&
        optionalEntry(*dictionary, "userAgent", [&](const Value& v) {
            if (!v.asInt64()) return false;
            result.userAgent = *v.asInt64();
            return true;
        }) &&
        optionalEntry(*dictionary, "modelTags", [&](const Value& v) { return readStringSet(v, result.modelTags.emplace()); }) &&
        optionalEntry(*dictionary, "loadsWentThroughPrivacyRelay", [&](const Value& v) { return readBool(v, result.loadsWentThroughPrivacyRelay); });
    if (!read) return malformed("change result");
    return result;
}

}  // namespace KRTAutomaticPasswordChangeConnection
