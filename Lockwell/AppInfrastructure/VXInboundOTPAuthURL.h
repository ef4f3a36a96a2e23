// A verification-code set-up link that reached the app, and what happens once the user chose
// the saved account it belongs to: the code generator made from the link is stored on that
// account, and the caller is told which account it was (or that nothing was saved).
//
// Main queue only: the chosen-item handler runs there, the save runs on the store's queue and
// the completion comes back on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Lockwell/AccountStore/VXAccount.h"
#include "Lockwell/AppInfrastructure/VXItem.h"
#include "Outside/Base/URL.h"

class KRTSavedAccountStore;

struct VXInboundOTPAuthURLContext {
    outside::URL otpAuthURL;
    // The web page the link came from, when known.
    std::optional<outside::URL> pageURL;

    friend bool operator==(const VXInboundOTPAuthURLContext&, const VXInboundOTPAuthURLContext&) = default;
    std::size_t hash() const;

    // The registrable domain of the page's host, for suggesting accounts; empty when there is
    // no page, no host or no such domain.
    std::set<std::string> domainNameHintStrings() const;
};

class VXInboundOTPAuthURLModel : public std::enable_shared_from_this<VXInboundOTPAuthURLModel> {
public:
    using Completion = std::function<void(std::optional<VXAccount>)>;

    // Over the shared saved-account store when none is given.
    static std::shared_ptr<VXInboundOTPAuthURLModel> make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore = nullptr);

    // The picker's answer for `context`: with no item, a Wi-Fi network, demonstration data or a
    // link that makes no generator, `completion` gets nothing at once; otherwise the generator
    // is saved on the chosen account and `completion` gets that account once the store is done.
    void handleChosenItem(const std::optional<VXItem>& item, const VXInboundOTPAuthURLContext& context, Completion completion);

private:
    explicit VXInboundOTPAuthURLModel(std::shared_ptr<KRTSavedAccountStore> savedAccountStore);

    std::shared_ptr<KRTSavedAccountStore> savedAccountStore_;
};
