/*
 * Decides which web views and document URLs a style sheet applies to, handing the URL test to a
 * temporary UserScript that carries the sheet's patterns.
 */
#include "Outside/WebEngine/UserStyleSheet.h"

#include "Outside/WebEngine/UserScript.h"

namespace outside::webengine {

// boundToView_ must stay declared before webView_: it reads the parameter before the move empties
// it, or a bound sheet would apply to every view.
UserStyleSheet::UserStyleSheet(std::string source, Options options, std::weak_ptr<WebView> webView)
    : source_(std::move(source)), options_(std::move(options)), boundToView_(!webView.expired()), webView_(std::move(webView)) {
    if (!options_.contentWorld) options_.contentWorld = ContentWorld::pageWorld();
}

bool UserStyleSheet::appliesTo(const WebView* view) const {
    if (!boundToView_) return true;
    auto bound = webView_.lock();
    return bound && bound.get() == view;
}

bool UserStyleSheet::matchesURL(const std::string& url) const {
    // The same rules as a user script's patterns.
    UserScript probe;
    probe.includeMatchPatternStrings = options_.includeMatchPatternStrings;
    probe.excludeMatchPatternStrings = options_.excludeMatchPatternStrings;
    return probe.matchesURL(url);
}

}  // namespace outside::webengine
