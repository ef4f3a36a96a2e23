// The step before automatic password changes start that asks the person to set up, as mail
// accounts of the system, the e-mail addresses the accounts to fix use as user names (the
// changes read one-time codes better from mail accounts). The model finds those addresses
// once, at creation: each address once (letter case ignored, shown as first written) with the
// titles of the accounts that use it, leaving out the person's own mail addresses. The view
// lists them and offers opening the settings to add a mail account, continuing after a
// confirmation, or cancelling.
//
// Queue contract: main queue, like every view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

class VXEmailSetupViewModel {
public:
    struct EmailAddress {
        std::string displayString;
        std::vector<std::string> accountTitles;
        // The address in lower case.
        std::string id() const;
        friend bool operator==(const EmailAddress&, const EmailAddress&) = default;
    };

    VXEmailSetupViewModel(std::vector<VXAccount> accountsToFix, const std::vector<std::string>& userEmailAddresses);

    const outside::UUID id = outside::UUID::random();
    const std::vector<VXAccount> accountsToFix;
    // Observers hear only a real change.
    outside::Observable<std::vector<EmailAddress>> emailAddresses;

    // "Used by …" for one address's account titles; none without titles.
    static std::optional<std::string> subtitle(const std::vector<std::string>& accountTitles);
    // The skip confirmation's title and message for the listed addresses.
    static std::string skipConfirmationTitle(std::size_t addressCount);
    static std::string skipConfirmationMessage(const std::vector<EmailAddress>& addresses);
};

inline constexpr const char* VXAddInternetAccountSettingsURL =
    "x-zantic.systempreferences:com.zantic.Internet-Accounts-Settings.extension?ADD_ACCOUNT";

struct VXEmailSetupView {
    std::shared_ptr<VXEmailSetupViewModel> model;
    // True: the fix goes on.
    std::function<void(bool)> completion;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
