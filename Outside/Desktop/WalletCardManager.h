// The desktop's wallet of payment cards, as the credential library asks it: where the list of
// the wallet's cards is shown. This desktop has no wallet, so there is no such place and the
// answer is nothing; callers then do nothing. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/URL.h"

namespace outside::desktop {

class WalletCardManager {
public:
    virtual ~WalletCardManager() = default;
    static std::unique_ptr<WalletCardManager> make();
    // Replaces how make() makes managers (tests); null restores the desktop's.
    static void setMaker(std::function<std::unique_ptr<WalletCardManager>()> maker);
    // Nothing when no wallet is installed (always, on this desktop).
    virtual std::optional<outside::URL> urlToListOfCards() const { return std::nullopt; }
};

}  // namespace outside::desktop
