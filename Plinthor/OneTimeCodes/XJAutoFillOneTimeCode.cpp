#include "Plinthor/OneTimeCodes/XJAutoFillOneTimeCode.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Plinthor/OneTimeCodes/OneTimeCodeExtensionSupport.h"
#include "Plinthor/OneTimeCodes/OneTimeCodeURLMatching.h"
#include "Plinthor/OneTimeCodes/PlinthorLocalizedFormat.h"
#include "Plinthor/ProviderExtensions/PlinthorLocalizedString.h"
#include "Plinthor/OneTimeCodes/TOTPGeneratorCoding.h"

using outside::plinthor::matchURLWithBoundDomainURL;
using outside::plinthor::secureURLWithDomain;

namespace {

XJOneTimeCodeMatchLevel level(int value) { return static_cast<XJOneTimeCodeMatchLevel>(value); }

std::size_t hashOfText(const std::optional<std::string>& s) { return s ? std::hash<std::string>{}(*s) : 0; }

const std::string* stringAt(const outside::Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

std::optional<std::string> optionalString(const outside::Value::Dictionary& d, std::string_view key) {
    const std::string* s = stringAt(d, key);
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

}  // namespace

std::string XJStringFromAutoFillOneTimeCodeSource(std::int64_t source) {
    if (source == 2) return "TOTPGenerator";
    if (source == 1) return "Mail";
    return "Messages";
}

XJAutoFillOneTimeCode::XJAutoFillOneTimeCode() : madeAt_(outside::dispatch::wallNow()) {}

XJAutoFillOneTimeCodePtr XJAutoFillOneTimeCode::initWithMessagesOneTimeCode(
    std::string code, std::optional<std::string> displayCode, std::optional<std::string> displayMoneyAmount,
    std::optional<std::string> GUID, std::optional<std::string> handle, std::optional<std::string> machineReadableCode,
    std::optional<std::string> domain, bool domainStrictMatch, std::optional<std::string> embeddedDomain,
    std::optional<std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair>> embeddedDomains, std::optional<outside::Date> timestamp) {
    auto record = std::make_shared<XJAutoFillOneTimeCode>();
    record->source_ = 0;
    record->sourceApplicationIdentifier_ = std::string(KRTMessagesAppApplicationIdentifier);
    record->detectedCode_ = std::move(code);
    record->displayCode_ = std::move(displayCode);
    record->displayMoneyAmount_ = std::move(displayMoneyAmount);
    record->GUID_ = std::move(GUID);
    record->handle_ = std::move(handle);
    record->machineReadableCode_ = std::move(machineReadableCode);
    record->domain_ = std::move(domain);
    record->domainStrictMatch_ = domainStrictMatch;
    record->embeddedDomain_ = std::move(embeddedDomain);
    record->embeddedDomains_ = embeddedDomains.value_or(std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair>{});
    record->timestamp_ = timestamp;
    return record;
}

std::optional<std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair>> XJAutoFillOneTimeCode::_embeddedDomainArrayFromMessagesEmbeddedDomains(
    const std::optional<outside::Value::Array>& list) {
    if (!list) return std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair>{};
    if (list->size() % 2 != 0) return std::nullopt;
    std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair> pairs;
    for (std::size_t i = 0; i < list->size(); i += 2) {
        const std::string* domain = (*list)[i].asString();
        const outside::Value& flag = (*list)[i + 1];
        if (!domain || !(flag.isNumber() || flag.isBool())) return std::nullopt;
        const bool strict = flag.isBool() ? *flag.asBool() : flag.asDouble().value_or(0) != 0;
        pairs.emplace_back(*domain, strict);
    }
    return pairs;
}

XJAutoFillOneTimeCodePtr XJAutoFillOneTimeCode::initWithMessagesDictionary(const outside::Value::Dictionary& d) {
    namespace k = outside::desktop::messages_code_key;
    const std::string* code = stringAt(d, k::code);
    if (!code) return nullptr;
    bool strict = false;
    if (auto it = d.find(k::domainStrictMatch); it != d.end()) {
        strict = it->second.isBool() ? *it->second.asBool() : it->second.asDouble().value_or(0) != 0;
    }
    std::optional<outside::Value::Array> list;
    if (auto it = d.find(k::embeddedDomains); it != d.end() && it->second.asArray()) list = *it->second.asArray();
    std::optional<outside::Date> timestamp;
    if (auto it = d.find(k::timestamp); it != d.end()) timestamp = it->second.asDate();
    return initWithMessagesOneTimeCode(*code, optionalString(d, k::displayCode), optionalString(d, "displayMoneyAmount"),
                                       optionalString(d, k::GUID), optionalString(d, k::handle),
                                       optionalString(d, k::machineReadableCode), optionalString(d, k::domain), strict,
                                       optionalString(d, k::embeddedDomain), _embeddedDomainArrayFromMessagesEmbeddedDomains(list),
                                       timestamp);
}

XJAutoFillOneTimeCodePtr XJAutoFillOneTimeCode::initWithMailOneTimeCode(std::string code, outside::Date timestamp, std::int64_t messageID) {
    auto record = std::make_shared<XJAutoFillOneTimeCode>();
    record->source_ = 1;
    record->sourceApplicationIdentifier_ = std::string(KRTMailAppApplicationIdentifier);
    record->detectedCode_ = code;
    record->displayCode_ = std::move(code);
    record->timestamp_ = timestamp;
    record->messageID_ = messageID;
    record->GUID_ = "";
    record->handle_ = "";
    return record;
}

XJAutoFillOneTimeCodePtr XJAutoFillOneTimeCode::initWithBulkInferenceData(std::string data) {
    auto record = std::make_shared<XJAutoFillOneTimeCode>();
    record->source_ = 1;
    record->detectedCode_ = data;
    record->displayCode_ = std::move(data);
    record->timestamp_ = outside::dispatch::wallNow();
    record->GUID_ = "";
    record->handle_ = "";
    return record;
}

XJAutoFillOneTimeCodePtr XJAutoFillOneTimeCode::initWithTOTPGenerator(KRTTOTPGenerator generator, std::optional<std::string> user,
                                                                     std::optional<std::string> highLevelDomain,
                                                                     std::optional<outside::Date> lastUsedDate) {
    auto record = std::make_shared<XJAutoFillOneTimeCode>();
    record->source_ = 2;
    record->totpGenerator_ = std::move(generator);
    record->user_ = std::move(user);
    record->domain_ = std::move(highLevelDomain);
    record->lastUseDate_ = lastUsedDate;
    return record;
}

std::string XJAutoFillOneTimeCode::code() const {
    if (source_ == 0 || source_ == 1) {
        if (machineReadableCode_ && domain_) return *machineReadableCode_;
        return detectedCode_.value_or("");
    }
    return detectedCode();
}

std::string XJAutoFillOneTimeCode::detectedCode() const {
    if (source_ == 0 || source_ == 1) return detectedCode_.value_or("");
    if (source_ == 2 && totpGenerator_) return totpGenerator_->currentCode().value_or("");
    return "";
}

outside::Date XJAutoFillOneTimeCode::timestamp() const {
    if (source_ == 0 || source_ == 1) return timestamp_.value_or(madeAt_);
    return outside::dispatch::wallNow();
}

std::optional<outside::URL> XJAutoFillOneTimeCode::boundTopLevelURL() const { return secureURLWithDomain(domain_); }

std::optional<outside::URL> XJAutoFillOneTimeCode::boundEmbeddedURL() const {
    if (!embeddedDomains_.empty()) return secureURLWithDomain(embeddedDomains_.front().domain());
    return secureURLWithDomain(embeddedDomain_);
}

XJOneTimeCodeMatchLevel XJAutoFillOneTimeCode::matchDomainWithURL(const std::optional<outside::URL>& url) const {
    if (!domain_) return XJOneTimeCodeMatchLevel::sameOrigin;
    if (!url || !machineReadableCode_) return XJOneTimeCodeMatchLevel::none;
    return level(matchURLWithBoundDomainURL(url, boundTopLevelURL(), domainStrictMatch_));
}

XJOneTimeCodeMatchLevel XJAutoFillOneTimeCode::matchBoundDomainsWithFrameURLs(const std::vector<outside::URL>& frames) const {
    const bool hasEmbedded = !embeddedDomains_.empty() || embeddedDomain_.has_value();
    if (!domain_ && !hasEmbedded) return XJOneTimeCodeMatchLevel::sameOrigin;
    if (!machineReadableCode_) return XJOneTimeCodeMatchLevel::none;
    if (frames.size() == 1) {
        if (domain_ && !hasEmbedded) return level(matchURLWithBoundDomainURL(frames.front(), boundTopLevelURL(), domainStrictMatch_));
        return XJOneTimeCodeMatchLevel::none;
    }
    if (frames.empty() || !domain_) return XJOneTimeCodeMatchLevel::none;
    if (!embeddedDomains_.empty()) return matchBoundDomainAndEmbeddedDomainsWithFrameURLs(frames);
    if (embeddedDomain_) return matchBoundDomainAndEmbeddedDomainWithFrameURLs(frames);
    return XJOneTimeCodeMatchLevel::none;
}

XJOneTimeCodeMatchLevel XJAutoFillOneTimeCode::matchBoundDomainAndEmbeddedDomainWithFrameURLs(const std::vector<outside::URL>& frames) const {
    const auto top = boundTopLevelURL();
    const auto embedded = boundEmbeddedURL();
    if (matchURLWithBoundDomainURL(frames.front(), embedded, false) == 0) return XJOneTimeCodeMatchLevel::none;
    int result = 2;
    for (const auto& frame : frames) {
        const int f = matchURLWithBoundDomainURL(frame, top, false);
        const int g = matchURLWithBoundDomainURL(frame, embedded, false);
        if (f == 0 && g == 0) return XJOneTimeCodeMatchLevel::none;
        if (f != 2 && g != 2) result = 1;
    }
    const int last = matchURLWithBoundDomainURL(frames.back(), top, false);
    return level(last == 0 || last == 1 ? last : result);
}

XJOneTimeCodeMatchLevel XJAutoFillOneTimeCode::matchBoundDomainAndEmbeddedDomainsWithFrameURLs(const std::vector<outside::URL>& frames) const {
    const auto top = boundTopLevelURL();
    const auto& first = embeddedDomains_.front();
    if (matchURLWithBoundDomainURL(frames.front(), secureURLWithDomain(first.domain()), first.strict()) == 0) {
        return XJOneTimeCodeMatchLevel::none;
    }
    int result = 2;
    for (const auto& frame : frames) {
        const int f = matchURLWithBoundDomainURL(frame, top, domainStrictMatch_);
        int g = 0;
        for (const auto& pair : embeddedDomains_) {
            g = std::max(g, matchURLWithBoundDomainURL(frame, secureURLWithDomain(pair.domain()), pair.strict()));
        }
        if (f == 0 && g == 0) return XJOneTimeCodeMatchLevel::none;
        if (f != 2 && g != 2) result = 1;
    }
    const int last = matchURLWithBoundDomainURL(frames.back(), top, domainStrictMatch_);
    return level(last == 0 || last == 1 ? last : result);
}

std::string XJAutoFillOneTimeCode::localizedTitleForContext(std::int64_t context) const {
    using outside::plinthor::localizedFormat;
    using outside::plinthor::localizedString;
    if (source_ == 0 || source_ == 1) {
        switch (context) {
            case 0: return localizedString(source_ == 0 ? "From Messages" : "From Mail");
            case 1: return localizedFormat("Fill code %@", {outside::Value(displayCode_.value_or(""))});
            case 2:
            case 3: return displayCode_.value_or("");
            default: break;
        }
    } else if (source_ != 2) {
        return "";
    }
    const bool withApp = outside::plinthor::atLeastOneEnabledExtensionSupportsOneTimeCodes();
    if (domain_) {
        return localizedFormat(withApp ? "verification code for %@ — Tallykeep" : "verification code for %@", {outside::Value(*domain_)});
    }
    return localizedString(withApp ? "verification code — Tallykeep" : "verification code");
}

std::string XJAutoFillOneTimeCode::localizedSubtitleForContext(std::int64_t context) const {
    using outside::plinthor::localizedString;
    if (source_ == 0 || source_ == 1) {
        if (context == 1 || context == 2 || context == 3) return localizedString(source_ == 0 ? "From Messages" : "From Mail");
        if (context == 0) return displayCode_.value_or("");
    } else if (source_ != 2) {
        return "";
    }
    return user_ ? *user_ : displayCode_.value_or("");
}

bool XJAutoFillOneTimeCode::isEqual(const XJAutoFillOneTimeCode& o) const {
    if (this == &o) return true;
    return source_ == o.source_ && totpGenerator_ == o.totpGenerator_ && detectedCode_ == o.detectedCode_ &&
           machineReadableCode_ == o.machineReadableCode_ && displayCode_ == o.displayCode_ &&
           displayMoneyAmount_ == o.displayMoneyAmount_ && GUID_ == o.GUID_ && handle_ == o.handle_ &&
           timestamp_ == o.timestamp_ && user_ == o.user_ && domain_ == o.domain_ && embeddedDomain_ == o.embeddedDomain_;
}

std::size_t XJAutoFillOneTimeCode::hash() const {
    std::size_t h = static_cast<std::size_t>(source_);
    for (const auto* s : {&detectedCode_, &machineReadableCode_, &displayCode_, &GUID_, &handle_, &user_, &domain_, &embeddedDomain_}) {
        h ^= hashOfText(*s);
    }
    if (timestamp_) h ^= std::hash<double>{}(timestamp_->secondsSinceReferenceDate);
    if (totpGenerator_) h ^= totpGenerator_->hash();
    return h;
}

std::string XJAutoFillOneTimeCode::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    auto quoted = [](const std::optional<std::string>& s) { return "\"" + s.value_or("") + "\""; };
    std::string text = "<XJAutoFillOneTimeCode: " + std::string(address);
    // Another source has nothing to tell beyond the plain object's class and address.
    if (source_ < 0 || source_ > 2) return text + ">";
    text += "; source = " + XJStringFromAutoFillOneTimeCodeSource(source_);
    if (source_ == 2) {
        char generator[32];
        std::snprintf(generator, sizeof generator, "%p", static_cast<const void*>(totpGenerator_ ? &*totpGenerator_ : nullptr));
        text += "; code = (promised) " + quoted(detectedCode()) + "; generator = " + generator + "; user = " + quoted(user_) +
                "; domain = " + quoted(domain_);
    } else if (source_ == 0 || source_ == 1) {
        text += "; detectedCode = " + quoted(detectedCode_) + "; machineReadableCode = " + quoted(machineReadableCode_) +
                "; displayCode = " + quoted(displayCode_) + "; GUID = " + quoted(GUID_) + "; handle = " + quoted(handle_) +
                "; timestamp = \"" + (timestamp_ ? std::to_string(timestamp_->secondsSinceReferenceDate) : "") + "\"; user = " +
                quoted(user_) + "; domain = " + quoted(domain_) + "; embeddedDomain = " + quoted(embeddedDomain_);
    }
    return text + ">";
}

void XJAutoFillOneTimeCode::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeInt64("source", source_);
    if (timestamp_) coder.encodeDate("timestamp", *timestamp_);
    auto string = [&](std::string_view key, const std::optional<std::string>& value) {
        if (value) coder.encodeString(key, *value);
    };
    string("GUID", GUID_);
    string("detectedCode", detectedCode_);
    string("displayCode", displayCode_);
    string("displayMoneyAmount", displayMoneyAmount_);
    string("handle", handle_);
    string("machineReadableCode", machineReadableCode_);
    string("domain", domain_);
    coder.encodeBool("domainStrictMatch", domainStrictMatch_);
    string("embeddedDomain", embeddedDomain_);
    std::vector<std::shared_ptr<const XJAutoFillOneTimeCodeEmbeddedDomainPair>> pairs;
    for (const auto& pair : embeddedDomains_) pairs.push_back(std::make_shared<XJAutoFillOneTimeCodeEmbeddedDomainPair>(pair));
    coder.encodeArrayOfObjects("embeddedDomains", pairs);
    string("user", user_);
    if (totpGenerator_) coder.encodeObject("totpGenerator", std::make_shared<outside::plinthor::TOTPGeneratorCoding>(totpGenerator_));
}

XJAutoFillOneTimeCodePtr XJAutoFillOneTimeCode::decode(outside::KeyedUnarchiver& coder) {
    auto record = std::make_shared<XJAutoFillOneTimeCode>();
    record->source_ = coder.decodeInt64("source");
    record->timestamp_ = coder.decodeDate("timestamp");
    record->GUID_ = coder.decodeString("GUID");
    record->detectedCode_ = coder.decodeString("detectedCode");
    record->displayCode_ = coder.decodeString("displayCode");
    record->displayMoneyAmount_ = coder.decodeString("displayMoneyAmount");
    record->handle_ = coder.decodeString("handle");
    record->machineReadableCode_ = coder.decodeString("machineReadableCode");
    record->domain_ = coder.decodeString("domain");
    record->domainStrictMatch_ = coder.decodeBool("domainStrictMatch");
    record->embeddedDomain_ = coder.decodeString("embeddedDomain");
    if (auto pairs = coder.decodeArrayOfObjectsOfClasses<XJAutoFillOneTimeCodeEmbeddedDomainPair>(
            "embeddedDomains", {XJAutoFillOneTimeCodeEmbeddedDomainPair::kArchiveClassName})) {
        for (const auto& pair : *pairs) record->embeddedDomains_.push_back(*pair);
    }
    record->user_ = coder.decodeString("user");
    if (auto generator = coder.decodeObjectOfClass<outside::plinthor::TOTPGeneratorCoding>(
            "totpGenerator", {outside::plinthor::TOTPGeneratorCoding::kArchiveClassName})) {
        record->totpGenerator_ = generator->generator();
    }
    if (coder.error()) return nullptr;
    return record;
}

void XJAutoFillOneTimeCode::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        XJAutoFillOneTimeCodeEmbeddedDomainPair::registerArchiveClass();
        outside::plinthor::TOTPGeneratorCoding::registerArchiveClass();
        outside::KeyedArchive::registerClass(std::string(kArchiveClassName), [](outside::KeyedUnarchiver& coder) {
            return std::const_pointer_cast<XJAutoFillOneTimeCode>(decode(coder));
        });
    });
}

outside::Result<XJAutoFillOneTimeCodePtr> XJAutoFillOneTimeCode::unarchive(std::span<const std::uint8_t> bytes) {
    registerArchiveClass();
    auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJAutoFillOneTimeCode>(bytes, {kArchiveClassName});
    if (!decoded) return std::move(decoded).error();
    return XJAutoFillOneTimeCodePtr(std::move(*decoded));
}
