// The relay e-mail address (Maskmail) service as the add-account sheet and the details see it:
// whether the user's account may create addresses, the address already issued for a site,
// creating one, whether a user name is such an address, and opening the place where the user
// manages them.
//
// The relay service itself is outside this system (VXMaskmailRelayService). The process's
// manager works over the desktop's (VXDesktopMaskmailRelayService), which has the vendor
// account but not the vendor's cloud relay: there Maskmail is unavailable, and the sheet and
// the details never offer it. A host or a test can put another service in place.
//
// Queue contract: main queue only; completions are called on the main queue, never inside
// the call. A manager may be destroyed while its service still owes answers: those answers are
// then dropped or answer absent/false.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"

// The account service's side of relay addresses: the feature's availability, the primary
// account, and its look-up, creation and listing requests, each answered once on any queue.
class VXMaskmailRelayService {
public:
    // Where a request comes from; the password manager asks as the browser does.
    enum class OriginType { browser };
    struct RequestContext {
        std::string key;                    // the website, empty when there is none
        std::string alternateIdentifier;    // the primary account's
        OriginType originType = OriginType::browser;
        std::optional<std::string> originIdentifier;
    };
    using AddressCompletion = std::function<void(outside::Result<std::optional<std::string>>)>;
    virtual ~VXMaskmailRelayService() = default;
    // The cloud feature service's answer for a feature: whether the user may use it.
    virtual void fetchFeature(const std::string& featureIdentifier, std::function<void(outside::Result<bool>)> completion) = 0;
    // The primary account's alternate identifier; none without a primary account.
    virtual std::optional<std::string> primaryAccountAlternateIdentifier() = 0;
    virtual void lookUpAddress(const RequestContext& context, AddressCompletion completion) = 0;
    // Creates one, asking the user over `hostWindow`.
    virtual void fetchAddress(const RequestContext& context, const std::optional<std::string>& hostWindow,
                              AddressCompletion completion) = 0;
    virtual void listAddresses(const std::string& alternateIdentifier,
                               std::function<void(outside::Result<std::optional<std::vector<std::string>>>)> completion) = 0;
    // What every relay address ends with ("@" and the service's mail domain).
    virtual std::string mailDomainSuffix() const = 0;
};

class VXMaskmailManager {
public:
    // The cloud feature that lets the user create relay addresses.
    static constexpr const char* maskmailCreateFeature = "mail.maskmail.create";

    static VXMaskmailManager& shared();
    explicit VXMaskmailManager(std::shared_ptr<VXMaskmailRelayService> service = nullptr) : service_(std::move(service)) {}
    // Another relay service; none makes Maskmail unavailable. Set before first use.
    void setRelayService(std::shared_ptr<VXMaskmailRelayService> service);

    // Asked of the service once per manager; an error counts as unavailable, also later.
    void canUseMaskmail(std::function<void(bool)> completion);
    // Looked up by the host and, when that fails, once more by its registrable domain.
    void existingMaskmail(const std::string& host, std::function<void(std::optional<std::string>)> completion);
    // `website` is empty when the caller has none (the service is asked all the same); the
    // creation is asked over `hostWindow`. The completion gets the new address, or nothing on
    // failure.
    void createMaskmail(const std::string& website, std::optional<std::string> hostWindow,
                        std::function<void(std::optional<std::string>)> completion);
    // Whether `userName` is a relay address (issued for `highLevelDomain` where one is given).
    void isMaskmail(const std::string& userName, const std::optional<std::string>& highLevelDomain,
                    std::function<void(bool)> completion);
    // Opens the system settings' pane where the user's relay addresses are managed, through the
    // desktop's workspace.
    void openMaskmailSettings() const;

private:
    // The relay service carries out the requests: this gives the request context for `key`
    // (the key again as origin), or none when the feature or the account is missing.
    void makeRelayController(std::optional<std::string> key, std::function<void(std::optional<VXMaskmailRelayService::RequestContext>)> body);
    void refreshCachedMaskmails();

    std::shared_ptr<VXMaskmailRelayService> service_;
    // Held only by the manager: the service's generation, counted up by setRelayService. The
    // service's answers come back to the manager through weak handles of it, so an answer that
    // arrives after the manager is gone, or from a service since replaced, changes nothing.
    std::shared_ptr<std::uint64_t> life_ = std::make_shared<std::uint64_t>(0);
    std::optional<bool> cachedCanUseMaskmail_;
    std::vector<std::string> cachedMaskmails_;
};
