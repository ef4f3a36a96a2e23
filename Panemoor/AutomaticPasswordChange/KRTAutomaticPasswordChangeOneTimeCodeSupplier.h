// The one-time codes of one automatic password change, for the browser's page-level AutoFill:
// a code generated from the account's saved seed when the field wants one (or nothing else can
// give a code), a code the system delivered already, one that arrives while it waits, or one
// the user types when asked. Delivered codes it answers are marked as used; codes from before
// the run (`earliestDate`) are never used. Each request, and each question to the user, is
// recorded as a span of the run's agent when a recorder is set.
//
// Everything runs on the main queue; requests may overlap. Codes never reach the log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Outside/Marrowin/Support/KRTPerformWithTimeout.h"
#include "Outside/Velloway/Agents/KRTAgentSpan.h"
#include "Outside/Velloway/AutoFill/KRTPageLevelAutoFillOneTimeCodeSupplying.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

// What one request for a code ended with, as its span records it: {"source": raw value}.
class OneTimeCodeOutcome : public KRTAgentSpanOutcome {
public:
    // The raw values are the case names.
    enum class Source { alreadyDelivered, delivered, staleDelivered, manuallyEntered, generatedFromSeed, none };
    static std::string_view rawValue(Source source);
    // Only an exact raw value makes a source.
    static std::optional<Source> sourceFromRawValue(std::string_view raw);

    explicit OneTimeCodeOutcome(Source source) : source_(source) {}
    Source source() const { return source_; }
    Record encoded() const override;
    std::string spanLogDescription() const override;

private:
    Source source_;
};

// How one question to the user ended, and the time it had, as its span records it:
// {"resolution": raw value, "budgetMs": whole milliseconds}.
class OneTimeCodeManualEntryOutcome : public KRTAgentSpanOutcome {
public:
    // The raw values are the case names.
    enum class Resolution { answered, unanswered, cancelled, unknown };
    static std::string_view rawValue(Resolution resolution);
    // Only an exact raw value makes a resolution.
    static std::optional<Resolution> resolutionFromRawValue(std::string_view raw);

    OneTimeCodeManualEntryOutcome(Resolution resolution, std::int64_t budgetMs) : resolution_(resolution), budgetMs_(budgetMs) {}
    Resolution resolution() const { return resolution_; }
    std::int64_t budgetMs() const { return budgetMs_; }
    Record encoded() const override;
    std::string spanLogDescription() const override;

private:
    Resolution resolution_;
    std::int64_t budgetMs_;
};

class KRTAutomaticPasswordChangeOneTimeCodeSupplier : public KRTPageLevelAutoFillOneTimeCodeSupplying,
                                                      public std::enable_shared_from_this<KRTAutomaticPasswordChangeOneTimeCodeSupplier> {
public:
    // Asks the user for a code: answers it (or an error), on the main queue; gives back how to
    // withdraw the question.
    using AskUserForOneTimeCode = std::function<KRTCancelWork(std::function<void(outside::Result<std::string>)>)>;

    // Errors of a question to the user that was withdrawn.
    static constexpr std::string_view cancellationErrorDomain = "KRTAutomaticPasswordChangeOneTimeCodeSupplierCancellation";

    static std::shared_ptr<KRTAutomaticPasswordChangeOneTimeCodeSupplier> make(std::optional<KRTAutoFillAccountInfo> accountInfo,
                                                                               std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider,
                                                                               std::optional<outside::Date> earliestDate);

    void oneTimeCodeForFieldWithMetadata(const KRTFormControlMetadata& metadata, const outside::URL& url, bool expectsGeneratedCode,
                                         std::function<void(std::optional<std::string> code, bool generatedFromSeed)> completion) override;

    const std::shared_ptr<XJAppAutoFillOneTimeCodeProvider>& provider() const { return provider_; }
    const std::optional<KRTTOTPGenerator>& snapshottedGenerator() const { return snapshottedGenerator_; }
    const std::optional<outside::Date>& earliestDate() const { return earliestDate_; }
    const std::optional<outside::URL>& pageOfLastAskForOneTimeCode() const { return pageOfLastAskForOneTimeCode_; }

    // Written by the controller.
    std::optional<outside::Date> staleThresholdDate;
    AskUserForOneTimeCode askUserForOneTimeCode;
    std::weak_ptr<KRTAgentSpanRecorder> spanRecorder;

    // Seconds; read from the time budget when the supplier is made.
    double deliveryTimeout;
    double automaticDeliveryTimeout;
    double manualEntryTimeout;
    double staleWaitTimeout;

    struct Request;

private:
    KRTAutomaticPasswordChangeOneTimeCodeSupplier(std::optional<KRTAutoFillAccountInfo> accountInfo,
                                                  std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider,
                                                  std::optional<outside::Date> earliestDate);
    friend struct Request;

    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider_;
    std::optional<KRTTOTPGenerator> snapshottedGenerator_;
    std::optional<outside::Date> earliestDate_;
    std::optional<outside::URL> pageOfLastAskForOneTimeCode_;
};
