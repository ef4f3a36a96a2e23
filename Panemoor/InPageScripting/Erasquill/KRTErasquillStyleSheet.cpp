/*
 * Builds the user style sheet for a web view's current host and swaps it into a user content
 * controller. An update makes the new sheet from the targets, gathers the outdated ones, adds the
 * new one and then removes the old. Sheets are recognised by their dynamic type, so other user
 * style sheets in the same controller are left alone.
 */
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillStyleSheet.h"

#include "Outside/Base/URL.h"

using outside::webengine::ContentWorld;
using outside::webengine::UserStyleSheet;
using outside::webengine::WebView;

namespace {

// The host goes into both the match patterns and the world's name, so a sheet made for one host
// neither applies to another nor shares its content world. A host `a.b` gets the world
// `lumora-erasquill-a.b`.
UserStyleSheet::Options erasquillSheetOptions(const std::string& host) {
    UserStyleSheet::Options options;
    options.forMainFrameOnly = true;
    options.includeMatchPatternStrings = {"http://" + host + "/*", "https://" + host + "/*"};
    options.level = outside::webengine::UserStyleLevel::User;
    options.contentWorld = ContentWorld::worldWithConfiguration({.name = "lumora-erasquill-" + host});
    return options;
}

}  // namespace

std::shared_ptr<ContentWorld> lumora_worldForErasquillScript() {
    return ContentWorld::worldWithConfiguration({.name = "lumora-erasquill"});
}

KRTErasquillStyleSheet::KRTErasquillStyleSheet(std::string source, const std::shared_ptr<WebView>& webView, const std::string& host)
    : UserStyleSheet(std::move(source), erasquillSheetOptions(host), webView), webView_(webView), host_(host) {}

std::shared_ptr<KRTErasquillStyleSheet> lumora_styleSheetForTargets(const std::shared_ptr<WebView>& webView,
                                                                    const std::vector<KRTErasquillTargetedElement>& targets,
                                                                    bool forceScrollable) {
    if (!webView) return nullptr;
    auto url = outside::URL::parse(webView->url());
    // An address that cannot be parsed and one without a host both become an empty host; the
    // source builder then decides whether there is anything to write.
    std::string host = url && url->host() ? *url->host() : std::string();
    auto source = lumora_styleSheetSourceForTargets(host, targets, forceScrollable);
    if (!source) return nullptr;
    return std::make_shared<KRTErasquillStyleSheet>(std::move(*source), webView, host);
}

void lumora_updateErasquillStyleSheetForWebView(outside::webengine::UserContentController& controller,
                                                const std::shared_ptr<WebView>& webView,
                                                const std::vector<KRTErasquillTargetedElement>& targets, bool forceScrollable) {
    auto sheet = lumora_styleSheetForTargets(webView, targets, forceScrollable);
    // Gathered before the new sheet is added. That sheet belongs to the same web view, so a later
    // search would pick it up and remove it as well.
    std::vector<outside::webengine::UserStyleSheetPtr> old;
    for (const auto& existing : controller.userStyleSheets()) {
        auto erasquill = std::dynamic_pointer_cast<KRTErasquillStyleSheet>(existing);
        if (!erasquill) continue;
        auto view = erasquill->webView();
        // A sheet whose view has gone is dropped whichever view is being updated; one of another
        // live view stays. With a null `webView`, only those orphans match.
        if (!view || view == webView) old.push_back(existing);
    }
    // With nothing to write there is no new sheet, and the update simply removes the old ones.
    if (sheet) controller.addUserStyleSheet(sheet);
    for (const auto& existing : old) controller.removeUserStyleSheet(existing);
}
