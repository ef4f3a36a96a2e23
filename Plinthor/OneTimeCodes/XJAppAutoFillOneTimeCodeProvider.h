// Collects the verification codes that arrive by text message and by mail, keeps the current
// one of each source for 180 seconds, drops codes that were used or dismissed, tells observers
// when codes arrive or change (and when watched generated codes roll over), and answers which
// codes an app or a web page may fill: newest delivered codes first, then codes generated from
// the TOTP generators of matching saved accounts.
//
// An app's identity always comes from its verified audit token (the program the kernel says it
// runs, looked up in the application registry), never from a name the caller supplies.
//
// One serial internal queue "com.zantic.Plinthor.XJAppAutoFillOneTimeCodeProvider.internal" owns
// all state. Mutators hop to it asynchronously; getters and queries run on it synchronously
// (never call them from that queue). One provider per process is intended; a second live one
// is logged as a fault.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Plinthor/OneTimeCodes/AsyncSequence.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProviderObserver.h"
#include "Plinthor/OneTimeCodes/XJAutoFillOneTimeCode.h"

class KRTAutoFillAssociatedDomainsManager;
class KRTSavedAccountContext;
class KRTSavedAccountStore;
namespace outside {
class Defaults;
}
namespace outside::desktop {
class ApplicationRegistry;
class OneTimeCodeInbox;
class WordList;
}  // namespace outside::desktop
namespace outside::ipc {
struct AuditToken;
}

// Posted (internal installations only) with the simulated code under "value".
inline constexpr std::string_view XJSimulateOneTimeCodeForBulkInferenceNotification = "XJSimulateOneTimeCodeForBulkInferenceNotification";

using XJAppAutoFillOneTimeCodeProviderOptions = std::uint64_t;
inline constexpr XJAppAutoFillOneTimeCodeProviderOptions XJAppAutoFillOneTimeCodeProviderOptionExcludeMessages = 1;
inline constexpr XJAppAutoFillOneTimeCodeProviderOptions XJAppAutoFillOneTimeCodeProviderOptionExcludeMail = 2;

// The caller's classification of the field being filled; 0 is none.
using XJAppAutoFillOneTimeCodeFieldClassification = std::int64_t;

class XJAppAutoFillOneTimeCodeProvider : public std::enable_shared_from_this<XJAppAutoFillOneTimeCodeProvider> {
public:
    // Delivered codes stay this long.
    static constexpr std::chrono::seconds kCodeLifetime{180};

    // Where the provider's outside parts come from. Empty members take the process's own.
    struct Environment {
        std::shared_ptr<outside::desktop::OneTimeCodeInbox> inbox;
        std::shared_ptr<KRTSavedAccountStore> savedAccountStore;
        // The browser's shared defaults (dismissed codes).
        std::shared_ptr<outside::Defaults> sharedDefaults;
        std::shared_ptr<outside::desktop::ApplicationRegistry> applicationRegistry;
        // Whether AutoFill fills from the system's own password store.
        std::function<bool()> autoFillUsesSystemPasswordStore;
        // The approved associated domains of an app; the answer may come on any thread.
        std::function<void(const std::string& appIdentifier, std::function<void(std::vector<std::string>)>)> approvedAssociatedDomains;
        std::chrono::nanoseconds associatedDomainsWait = std::chrono::seconds(5);
        // Word lists of the mail-code filter, by locale identifier, or why there is none.
        std::function<outside::Result<std::shared_ptr<const outside::desktop::WordList>>(const std::string& localeIdentifier)>
            makeWordList;
        std::string localeIdentifier;
    };

    static std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> init();
    static std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> initWithOptions(XJAppAutoFillOneTimeCodeProviderOptions options);
    static std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> initWithOptions(XJAppAutoFillOneTimeCodeProviderOptions options,
                                                                             Environment environment);
    ~XJAppAutoFillOneTimeCodeProvider();
    XJAppAutoFillOneTimeCodeProvider(const XJAppAutoFillOneTimeCodeProvider&) = delete;
    XJAppAutoFillOneTimeCodeProvider& operator=(const XJAppAutoFillOneTimeCodeProvider&) = delete;

    std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomainsManager() const;
    void setAssociatedDomainsManager(std::shared_ptr<KRTAutoFillAssociatedDomainsManager> manager);

    // Tells the mail source, from the calling thread, that the user entered a one-time-code field.
    void didFocusOneTimeCodeField();

    void addObserver(const std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>& observer);
    void removeObserver(const std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>& observer);
    // Watches a generated code: the observer hears when it enters a new interval.
    void addObserverForOneTimeCode(const std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>& observer,
                                   const XJAutoFillOneTimeCodePtr& code);
    void removeObserverForOneTimeCode(const std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>& observer);

    bool isOneTimeCodeAutoDeletionEnabled() const;
    void setIsOneTimeCodeAutoDeletionEnabled(bool enabled);

    void consumeCurrentOneTimeCode();
    void consumeMessagesOneTimeCodeWithGUID(const std::string& GUID, bool suppressOnboarding = false);
    void consumeOneTimeCode(const XJAutoFillOneTimeCodePtr& code, bool suppressOnboarding = false);
    // The user dismissed a delivered code: it is not offered again (generated codes are not
    // affected).
    void silenceOneTimeCode(const XJAutoFillOneTimeCodePtr& code);

    // The codes the app behind `auditToken` may fill.
    std::vector<XJAutoFillOneTimeCodePtr> currentOneTimeCodesWithAuditToken(const outside::ipc::AuditToken& auditToken,
                                                                            const std::optional<outside::URL>& website,
                                                                            const std::optional<std::string>& usernameHint,
                                                                            XJAppAutoFillOneTimeCodeFieldClassification fieldClassification);
    // The codes offered for the app with this identifier, for the password manager's own
    // lists in this process (the served app is the one the desktop says is in front, not one
    // a caller names). Never answer another process with it: use the audit token above.
    std::vector<XJAutoFillOneTimeCodePtr> currentOneTimeCodesWithAppIdentifier(const std::optional<std::string>& appIdentifier,
                                                                               const std::optional<outside::URL>& website,
                                                                               const std::optional<std::string>& usernameHint,
                                                                               XJAppAutoFillOneTimeCodeFieldClassification fieldClassification) {
        return _currentOneTimeCodesWithAppIdentifier(appIdentifier, website, usernameHint, fieldClassification);
    }
    // The codes a web page may fill; frames from the one holding the field to the top page.
    std::vector<XJAutoFillOneTimeCodePtr> currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs(
        const std::vector<outside::URL>& frameURLs, XJAppAutoFillOneTimeCodeFieldClassification fieldClassification,
        const std::shared_ptr<KRTSavedAccountContext>& inContext = nullptr);

    // Asynchronous sequences: a new one on each call, yielding on the main queue (from the
    // provider's notifications) from its creation on. Ending a sequence removes its observer.
    outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr> verificationCodes();
    outside::plinthor::AsyncSequence<std::monostate> deliveredCodesDidChange();
    // Asks the mail source to look for codes now.
    void requestContentRefresh() { didFocusOneTimeCodeField(); }

    // Tables consulted before the application registry and the associated-domain lookup, by
    // application identifier (tests and tools).
    void setTestWebBrowserTable(std::map<std::string, bool> table);
    void setTestAssociatedDomainTable(std::map<std::string, std::vector<std::string>> table);

    struct State;

private:
    XJAppAutoFillOneTimeCodeProvider();
    std::vector<XJAutoFillOneTimeCodePtr> _currentOneTimeCodesWithAppIdentifier(const std::optional<std::string>& appIdentifier,
                                                                                const std::optional<outside::URL>& website,
                                                                                const std::optional<std::string>& usernameHint,
                                                                                XJAppAutoFillOneTimeCodeFieldClassification classification);

    std::shared_ptr<State> state_;
};
