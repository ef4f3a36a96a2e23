#include "Panemoor/WebViewHelpers/WebView/KRTAutoplayQuirkWhitelistSnapshot.h"

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileError.h"
#include "Outside/Log/Log.h"

using namespace outside;

namespace {

const log::Handle& autoplayLog() {
    static const log::Handle handle("com.zantic.Marrowin", "Autoplay");
    return handle;
}

Error corruptFile() { return Error(std::string(kFileErrorDomain), kFileReadCorruptFileError); }

}  // namespace

std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(const Data& data,
                                                                                                           std::optional<Error>* error) {
    auto fail = [&] {
        if (error) *error = corruptFile();
        return std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot>();
    };
    auto decoded = plist::decode(data);
    if (!decoded || !decoded->isDictionary()) return fail();
    std::map<std::string, std::uint64_t> domains;
    for (const auto& [domain, value] : *decoded->asDictionary()) {
        auto type = value.isInteger() ? value.asUInt64() : std::nullopt;
        if (!type || *type > kMaxQuirkType) return fail();
        domains[domain] = *type;
    }
    return std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot>(new KRTAutoplayQuirkWhitelistSnapshot(std::move(domains)));
}

std::uint64_t KRTAutoplayQuirkWhitelistSnapshot::quirkTypeForDomain(const std::string& domain) const {
    auto it = domainsToQuirkTypes_.find(domain);
    return it == domainsToQuirkTypes_.end() ? 0 : it->second;
}

Data KRTAutoplayQuirkWhitelistSnapshot::snapshotData() const {
    Value::Dictionary d;
    for (const auto& [domain, type] : domainsToQuirkTypes_) d[domain] = Value(type);
    auto encoded = plist::encode(Value(std::move(d)), plist::Format::Binary);
    return encoded ? *encoded : Data{};
}

std::int64_t KRTSignalToSendForAutoplayEventWithFlags(std::int64_t event, std::uint64_t flags, std::int64_t currentSignal) {
    constexpr std::int64_t against = 2, inFavour = 3;
    switch (event) {
    case 0:
        autoplayLog().info("Did prevent media from autoplaying");
        return against;
    case 1:
        if (flags & 2) {
            autoplayLog().info("Did play media prevented from autoplaying");
            return inFavour;
        }
        return (flags & 1) && (flags & 4) ? inFavour : currentSignal;
    case 2:
        autoplayLog().info("Did autoplay media past threshold without user interference");
        return (flags & 1) ? inFavour : currentSignal;
    case 3:
        autoplayLog().info("User did interfere with playback");
        return (flags & 1) ? against : currentSignal;
    default:
        return currentSignal;
    }
}
