/*
 * Keeps one process-wide switch and merges it into a configuration's webpage preferences when they
 * are asked for.
 */
#include "Outside/WebEngine/BastionMode.h"

#include <atomic>

#include "Outside/WebEngine/WebView.h"

namespace outside::webengine {
namespace {
std::atomic<bool> gBastionModeEnabled{false};
}  // namespace

void setBastionModeEnabled(bool enabled) { gBastionModeEnabled = enabled; }
bool bastionModeEnabled() { return gBastionModeEnabled; }

WebpagePreferences defaultWebpagePreferences(const WebViewConfiguration& configuration) {
    WebpagePreferences preferences = configuration.defaultWebpagePreferences;
    // The switch can only add the mode: a configuration that sets it keeps it while the switch is
    // off.
    preferences.bastionModeEnabled = preferences.bastionModeEnabled || bastionModeEnabled();
    return preferences;
}

}  // namespace outside::webengine
