// The user style sheet that hides a web view's in-flow Erasquill elements with display:none
// (and, forced, keeps its page scrollable): one per web view and host, at the user cascade
// level, main frame only, in a content world of its host. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/WebEngine/UserContentController.h"
#include "Outside/WebEngine/UserStyleSheet.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillElement.h"

class KRTErasquillStyleSheet : public outside::webengine::UserStyleSheet {
public:
    KRTErasquillStyleSheet(std::string source, const std::shared_ptr<outside::webengine::WebView>& webView, const std::string& host);

    std::shared_ptr<outside::webengine::WebView> webView() const { return webView_.lock(); }
    void setWebView(const std::shared_ptr<outside::webengine::WebView>& webView) { webView_ = webView; }
    const std::string& host() const { return host_; }

private:
    std::weak_ptr<outside::webengine::WebView> webView_;
    std::string host_;
};

// The content world of the controller's own page scripts ("lumora-erasquill").
std::shared_ptr<outside::webengine::ContentWorld> lumora_worldForErasquillScript();

// The web view's style sheet for `targets`; none when its page has no host or nothing is to
// be written.
std::shared_ptr<KRTErasquillStyleSheet> lumora_styleSheetForTargets(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                                    const std::vector<KRTErasquillTargetedElement>& targets,
                                                                    bool forceScrollable);
// Replaces the web view's Erasquill style sheet in `controller` (and drops those of web views
// that are gone): the new one is added before the old ones are removed.
void lumora_updateErasquillStyleSheetForWebView(outside::webengine::UserContentController& controller,
                                                const std::shared_ptr<outside::webengine::WebView>& webView,
                                                const std::vector<KRTErasquillTargetedElement>& targets, bool forceScrollable);
