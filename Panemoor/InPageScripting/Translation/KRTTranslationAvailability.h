// Whether translation is offered in this region and which language pairs it serves, asked of
// the translation service once per process and cached; callers who ask before the answers are
// in wait for them. "translationAvailabilityDidChange" is posted (no object) whenever the
// cached answers were delivered.
//
// Thread-safety: any thread. Answers reach waiting callers on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Panemoor/InPageScripting/Translation/KRTLocalePair.h"

inline constexpr std::string_view KRTTranslationAvailabilityDidChangeNotificationName = "translationAvailabilityDidChange";
inline constexpr std::string_view KRTTranslationSetWebpageTranslationTaskSettingsKey = "KRTTranslationSetWebpageTranslationTaskSettingsKey";

class KRTTranslationAvailabilityProviding {
public:
    virtual ~KRTTranslationAvailabilityProviding() = default;
    virtual void isTranslationSupportedForCurrentRegionWithCompletionHandler(std::function<void(bool)> completion) = 0;
    virtual void supportedLocalePairsWithCompletionHandler(std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> completion) = 0;
    virtual std::vector<std::string> userPreferredTargetLocales() = 0;
};

class KRTTranslationAvailability final : public KRTTranslationAvailabilityProviding,
                                         public std::enable_shared_from_this<KRTTranslationAvailability> {
public:
    static std::shared_ptr<KRTTranslationAvailability> sharedAvailability();
    // A new object asking `provider` (none: itself, that is the translation service).
    static std::shared_ptr<KRTTranslationAvailability> makeWithAvailabilityProvider(std::shared_ptr<KRTTranslationAvailabilityProviding> provider);
    // Forgets the shared object, so the next one asks the service afresh (tests).
    static void resetSharedAvailabilityForTesting();

    void getTranslationAvailabilityWithCompletionHandler(std::function<void(bool)> completion);
    void getAvailableLocalePairsWithCompletionHandler(std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> completion);
    void getAllTargetLocalesInUserPreferredOrderWithCompletionHandler(std::function<void(std::vector<std::string>)> completion);

    void isTranslationSupportedForCurrentRegionWithCompletionHandler(std::function<void(bool)> completion) override;
    void supportedLocalePairsWithCompletionHandler(std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> completion) override;
    std::vector<std::string> userPreferredTargetLocales() override;

    // The platform's current locale changed: re-deliver the cached answers and read the
    // preferred languages again on next use.
    void didUpdateSupportedRegionAndLocalePairs();

    // The user's preferred languages; by default the platform's (outside::Bundle's), as
    // locale identifiers ("pt-BR" becomes "pt_BR"; "en_US" when none is set).
    static void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);

private:
    KRTTranslationAvailability() = default;
    void updateCachedValues();
    // Follows the platform's current-locale-changed notice with didUpdateSupportedRegionAndLocalePairs.
    void observeLocaleChanges();
    std::shared_ptr<KRTTranslationAvailabilityProviding> provider() const;

    mutable std::mutex lock_;
    // Guarded by lock_.
    std::weak_ptr<KRTTranslationAvailabilityProviding> availabilityProvider_;
    bool providerIsSelf_ = true;
    std::optional<std::vector<KRTLocalePairPtr>> cachedAvailableLocalePairs_;
    bool hasCheckedAvailableLocalePairs_ = false;
    std::optional<bool> cachedTranslationAvailableInCurrentRegion_;
    std::optional<std::vector<std::string>> cachedUserPreferredLocales_;
    std::vector<std::function<void(bool)>> availableInCurrentRegionCompletionHandlers_;
    std::vector<std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)>> availableLocalePairsCompletionHandlers_;
    outside::Subscription localeChangeObservation_;
};

// The task the service is asked about: 2 (web pages) unless the user default turns it off.
int KRTTranslationTaskCode();
