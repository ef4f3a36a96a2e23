// Finds the relay e-mail address (Maskmail) that the user's cloud account keeps for a website,
// or says why there is none, so that AutoFill can offer it in an e-mail field; and chooses the
// user name to suggest when a page asks for one. Only the site's host travels to the account
// service: nothing of the page.
//
// The manager holds the primary account observer (who is signed in), a feature availability
// observer for creating relay addresses, and the account service's private e-mail controller.
// The controller is the platform's; a process without one (this system's default) fails a
// lookup for a signed-in account, and answers that there is no primary account when no one is
// signed in.
//
// Main queue only; completions run on whatever queue the collaborators answer on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Velloway/Privacy/KRTMaskmailRecord.h"

class KRTCloudSubscriptionFeatureAvailabilityObserver;
class KRTPrimaryZanticAccountObserver;

inline constexpr std::string_view KRTPrivateEmailErrorDomain = "com.zantic.PrivateEmail";
// The account service's answer when no relay address exists for the key.
inline constexpr std::int64_t KRTPrivateEmailErrorNoSuchAddress = -6003;

// The account service's private e-mail controller: the relay addresses of the signed-in account.
class KRTPrivateEmailController {
public:
    using AddressCompletion = std::function<void(outside::Result<std::string>)>;
    virtual ~KRTPrivateEmailController() = default;
    virtual void lookUpAddress(const std::string& key, AddressCompletion completion) = 0;
    virtual void fetchOrCreateAddress(const std::string& key, AddressCompletion completion) = 0;
    // Where the service may ask the user (to create an address): the window, by its
    // window-system identifier; none when no window of the app may host it.
    virtual void installInterfaceProvider(std::optional<std::string> hostWindow) = 0;
};

class KRTMaskmailManager {
public:
    using RecordCompletion = std::function<void(outside::Result<KRTMaskmailRecord>)>;

    // The manager of the process, over the shared account observer and a new availability
    // observer for creating relay addresses.
    static KRTMaskmailManager& sharedManager();
    KRTMaskmailManager(std::shared_ptr<KRTPrimaryZanticAccountObserver> accountObserver,
                       std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> availabilityObserver,
                       std::shared_ptr<KRTPrivateEmailController> privateEmailController);
    // The three collaborators replaced (tests and the platform's sign-in).
    void setCollaborators(std::shared_ptr<KRTPrimaryZanticAccountObserver> accountObserver,
                          std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> availabilityObserver,
                          std::shared_ptr<KRTPrivateEmailController> privateEmailController);

    // The address the account already has for the site (looked up by host, then by the
    // site's registrable domain).
    void getRecordForURL(const std::string& url, RecordCompletion completion);
    // The address for the site, created when the account may. The account service's interface
    // provider is installed with `hostWindow` (a window-system identifier) first, so that the
    // service can ask the user over that window.
    void provisionRecordForURL(const std::string& url, std::optional<std::string> hostWindow, RecordCompletion completion);

private:
    enum class Operation { Lookup, Provision };
    void performOperation(Operation operation, const std::string& url, RecordCompletion completion);

    std::shared_ptr<KRTPrimaryZanticAccountObserver> accountObserver_;
    std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> availabilityObserver_;
    std::shared_ptr<KRTPrivateEmailController> privateEmailController_;
};

// The vendor's own mail domain, whose sites never get a relay address.
inline constexpr std::string_view KRTMaskmailQuirkDomain = "zanticmail.com";
