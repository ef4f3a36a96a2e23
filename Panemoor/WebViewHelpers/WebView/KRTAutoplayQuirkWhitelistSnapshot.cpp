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
    std::map<std::string, std::uint64_t> types;
    for (const auto& [domain, value] : *decoded->asDictionary()) {
        std::optional<std::uint64_t> type;
        if (value.isInteger()) {
            type = value.asUInt64();  // none for a negative number
        } else if (value.isBool()) {
            // A property-list boolean is the number 0 or 1.
            type = *value.asBool() ? 1 : 0;
        } else if (value.isNumber()) {
            // A real number by its whole part; one below 0, not finite or past the bits never passes.
            double real = value.asDouble().value_or(-1);
            if (real >= 0 && real < double(kMaxQuirkType + 1)) type = std::uint64_t(real);
        }
        if (!type || *type > kMaxQuirkType) return fail();
        types[domain] = *type;
    }
    return std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot>(new KRTAutoplayQuirkWhitelistSnapshot(*decoded->asDictionary(), std::move(types)));
}

std::uint64_t KRTAutoplayQuirkWhitelistSnapshot::quirkTypeForDomain(const std::string& domain) const {
    auto it = quirkTypes_.find(domain);
    return it == quirkTypes_.end() ? 0 : it->second;
}

Data KRTAutoplayQuirkWhitelistSnapshot::snapshotData() const {
    auto encoded = plist::encode(Value(domainsToQuirkTypes_), plist::Format::Binary);
    return encoded ? *encoded : Data{};
}

std::size_t KRTAutoplayQuirkWhitelistSnapshot::hash() const {
    // Over the domains and their quirk types: values equal as read have equal types.
    std::size_t h = quirkTypes_.size();
    for (const auto& [domain, type] : quirkTypes_) h = h * 1000003u ^ (std::hash<std::string>{}(domain) + type);
    return h;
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
