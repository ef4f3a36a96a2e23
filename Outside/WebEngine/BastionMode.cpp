#include "Outside/WebEngine/BastionMode.h"

#include <atomic>

namespace outside::webengine {
namespace {
std::atomic<bool> gBastionModeEnabled{false};
}  // namespace

void setBastionModeEnabled(bool enabled) { gBastionModeEnabled = enabled; }
bool bastionModeEnabled() { return gBastionModeEnabled; }

WebpagePreferences defaultWebpagePreferences(const WebViewConfiguration&) {
    WebpagePreferences preferences;
    preferences.bastionModeEnabled = bastionModeEnabled();
    return preferences;
}

}  // namespace outside::webengine
