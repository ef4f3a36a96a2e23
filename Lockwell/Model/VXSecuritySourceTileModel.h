// What the sidebar's security tile shows, apart from drawing it: the number of security
// recommendations, whether they have loaded, and the zero or warning look. It remembers in
// the password manager's defaults ("SecurityTileLastShowedZeroRecommendations") whether it
// last showed zero recommendations, so that before loading it shows the last known look.
//
// Queue contract: create and use it on the main queue; it follows the account store for its
// whole life.
#pragma once

#include <memory>
#include <string>

#include "Outside/Dispatch/Observable.h"

class VXAccountStore;

class VXSecuritySourceTileModel : public std::enable_shared_from_this<VXSecuritySourceTileModel> {
public:
    static std::shared_ptr<VXSecuritySourceTileModel> make(std::shared_ptr<VXAccountStore> accountStore);

    outside::Observable<int> count{0};
    outside::Observable<bool> showsLoadingIndicator{true};
    // Read from the defaults at creation; written back whenever it changes.
    outside::Observable<bool> lastShowedZeroRecommendations{false};

    bool isZeroLook() const;
    // "checkmark" in the zero look, "exclamationmark" in the warning look.
    std::string symbolName() const { return isZeroLook() ? "checkmark" : "exclamationmark"; }

private:
    explicit VXSecuritySourceTileModel(std::shared_ptr<VXAccountStore> accountStore);
    void install();
    void refresh();

    std::shared_ptr<VXAccountStore> accountStore_;
    outside::Subscription rememberSubscription_;
};
