// For the tests of the account icon controller: the classes the controller finds by name for its
// site metadata manager (KRTSiteMetadataManager of libPanemoor) and its touch icon cache
// (PasswordManagerTouchIconCache of libLumora) answer as a test says. Stand-ins are registered
// under those names in place of the real classes, and answer as the real ones do until told
// otherwise; the controller is made through its own creation, as the app makes it.
//
// They live in a library of their own, as the classes they stand in for do: the controller calls
// their functions across libraries, as it calls the real ones.
#pragma once

#include <memory>
#include <optional>
#include <string>

class KRTSiteMetadataProvider;

namespace scriptedtouchicons {

// Registers the stand-ins, once per process, before the controller first looks its classes up
// (it keeps what it found). libLumora is loaded first, so that its own registration does not
// replace them later.
void install();
// What the touch icon cache's shared cache is from now on: `provider` (none when null).
void answerSharedCacheWith(std::shared_ptr<KRTSiteMetadataProvider> provider);
// The real shared cache again.
void answerSharedCacheAsUsual();
// Whether a new site metadata manager cannot be made.
void failToMakeSiteMetadataManagers(bool fail);
// The injected bundle URL the last site metadata manager was asked for with; none before any.
std::optional<std::optional<std::string>> lastInjectedBundleURL();

}  // namespace scriptedtouchicons
