#include "Outside/Desktop/WalletCardManager.h"

namespace outside::desktop {

std::unique_ptr<WalletCardManager> WalletCardManager::make() { return std::make_unique<WalletCardManager>(); }

}  // namespace outside::desktop
