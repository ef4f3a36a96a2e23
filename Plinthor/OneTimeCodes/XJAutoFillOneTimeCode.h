// One verification code AutoFill can offer: delivered by a text message or by mail, simulated
// for the bulk-inference harness, or generated from a saved account's TOTP generator. It knows
// where the code came from and what to show, and decides whether a code that its message binds
// to a domain may be filled into a page or a chain of frames.
//
// Immutable once built; shared as std::shared_ptr<const XJAutoFillOneTimeCode> and readable
// from any thread. Generated codes compute their code from the dispatch clock at each call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Plinthor/OneTimeCodes/XJAutoFillOneTimeCodeEmbeddedDomainPair.h"

enum class XJAutoFillOneTimeCodeSource : std::int64_t {
    Messages = 0,
    Mail = 1,
    TOTPGenerator = 2,
};

// How well a place fits a code's bound domain.
enum class XJOneTimeCodeMatchLevel : std::int64_t {
    none = 0,
    sameSite = 1,
    sameOrigin = 2,
};

std::string XJStringFromAutoFillOneTimeCodeSource(std::int64_t source);

class XJAutoFillOneTimeCode;
using XJAutoFillOneTimeCodePtr = std::shared_ptr<const XJAutoFillOneTimeCode>;

class XJAutoFillOneTimeCode final : public outside::SecureCoding, public std::enable_shared_from_this<XJAutoFillOneTimeCode> {
public:
    static constexpr std::string_view kArchiveClassName = "XJAutoFillOneTimeCode";

    // A code the messaging service detected.
    static XJAutoFillOneTimeCodePtr initWithMessagesOneTimeCode(
        std::string code, std::optional<std::string> displayCode, std::optional<std::string> displayMoneyAmount,
        std::optional<std::string> GUID, std::optional<std::string> handle, std::optional<std::string> machineReadableCode,
        std::optional<std::string> domain, bool domainStrictMatch, std::optional<std::string> embeddedDomain,
        std::optional<std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair>> embeddedDomains, std::optional<outside::Date> timestamp);
    // From the dictionary the messaging source hands over for a detected code (keys in
    // Outside/Desktop/OneTimeCodeInbox.h). Nothing when the dictionary has no code text.
    static XJAutoFillOneTimeCodePtr initWithMessagesDictionary(const outside::Value::Dictionary& dictionary);
    // The flat list [domain, strict, domain, strict, ...] as pairs; nothing when it is malformed
    // (odd length, or an element of the wrong kind): a partial list is never answered.
    static std::optional<std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair>> _embeddedDomainArrayFromMessagesEmbeddedDomains(
        const std::optional<outside::Value::Array>& list);
    static XJAutoFillOneTimeCodePtr initWithMailOneTimeCode(std::string code, outside::Date timestamp, std::int64_t messageID);
    // A simulated code of the bulk-inference harness (delivered like a mail code, now).
    static XJAutoFillOneTimeCodePtr initWithBulkInferenceData(std::string data);
    static XJAutoFillOneTimeCodePtr initWithTOTPGenerator(KRTTOTPGenerator generator, std::optional<std::string> user,
                                                         std::optional<std::string> highLevelDomain,
                                                         std::optional<outside::Date> lastUsedDateOfAssociatedSavedAccount);

    std::int64_t source() const { return source_; }
    // 0 for delivered codes, 1 for generated ones.
    std::int64_t type() const { return source_ == 0 || source_ == 1 ? 0 : 1; }

    std::string code() const;
    std::string detectedCode() const;
    // When a delivered code was received: the date its source gave, or when this record was made
    // when the source gave none. Now for a generated code.
    outside::Date timestamp() const;
    const std::optional<outside::Date>& storedTimestamp() const { return timestamp_; }
    const std::optional<KRTTOTPGenerator>& totpGenerator() const { return totpGenerator_; }
    bool domainStrictMatch() const { return domainStrictMatch_; }
    const std::optional<std::string>& machineReadableCode() const { return machineReadableCode_; }
    const std::optional<std::string>& displayCode() const { return displayCode_; }
    const std::optional<std::string>& displayMoneyAmount() const { return displayMoneyAmount_; }
    const std::optional<std::string>& GUID() const { return GUID_; }
    const std::optional<std::string>& handle() const { return handle_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& domain() const { return domain_; }
    const std::optional<std::string>& embeddedDomain() const { return embeddedDomain_; }
    const std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair>& embeddedDomains() const { return embeddedDomains_; }
    std::int64_t messageID() const { return messageID_; }
    const std::optional<std::string>& sourceApplicationIdentifier() const { return sourceApplicationIdentifier_; }
    const std::optional<outside::Date>& lastUseDateOfAssociatedSavedAccount() const { return lastUseDate_; }
    bool requiresAuthentication() const { return false; }

    // The level of one page URL.
    XJOneTimeCodeMatchLevel matchDomainWithURL(const std::optional<outside::URL>& url) const;
    // The level of a chain of frames: the frame holding the field first, the top page last.
    XJOneTimeCodeMatchLevel matchBoundDomainsWithFrameURLs(const std::vector<outside::URL>& frameURLs) const;

    // Suggestion texts; the password manager passes context 3.
    std::string localizedTitleForContext(std::int64_t context) const;
    std::string localizedSubtitleForContext(std::int64_t context) const;

    bool isEqual(const XJAutoFillOneTimeCode& other) const;
    std::size_t hash() const;
    // One line for debugging. Holds the code: never log it unredacted.
    std::string description() const;

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static void registerArchiveClass();
    static outside::Result<XJAutoFillOneTimeCodePtr> unarchive(std::span<const std::uint8_t> bytes);

    XJAutoFillOneTimeCode();

private:
    XJOneTimeCodeMatchLevel matchBoundDomainAndEmbeddedDomainWithFrameURLs(const std::vector<outside::URL>& frameURLs) const;
    XJOneTimeCodeMatchLevel matchBoundDomainAndEmbeddedDomainsWithFrameURLs(const std::vector<outside::URL>& frameURLs) const;
    std::optional<outside::URL> boundTopLevelURL() const;
    std::optional<outside::URL> boundEmbeddedURL() const;
    static XJAutoFillOneTimeCodePtr decode(outside::KeyedUnarchiver& coder);

    std::optional<outside::Date> timestamp_;
    // When this record was made: the time of receipt of a delivered code its source did not date.
    // Neither archived nor compared.
    outside::Date madeAt_;
    std::optional<std::string> detectedCode_;
    std::optional<KRTTOTPGenerator> totpGenerator_;
    bool domainStrictMatch_ = false;
    std::int64_t source_ = 0;
    std::optional<std::string> machineReadableCode_;
    std::optional<std::string> displayCode_;
    std::optional<std::string> displayMoneyAmount_;
    std::optional<std::string> GUID_;
    std::optional<std::string> handle_;
    std::optional<std::string> user_;
    std::optional<std::string> domain_;
    std::optional<std::string> embeddedDomain_;
    std::vector<XJAutoFillOneTimeCodeEmbeddedDomainPair> embeddedDomains_;
    std::int64_t messageID_ = 0;
    std::optional<std::string> sourceApplicationIdentifier_;
    std::optional<outside::Date> lastUseDate_;
};

// Compares records by isEqual/hash, for sets and de-duplication.
struct XJAutoFillOneTimeCodeEqual {
    bool operator()(const XJAutoFillOneTimeCodePtr& a, const XJAutoFillOneTimeCodePtr& b) const {
        if (!a || !b) return a == b;
        return a->isEqual(*b);
    }
};
