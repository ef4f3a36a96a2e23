// A user style sheet: CSS the engine applies to every matching document of the web views that
// share a user content controller (or of one web view only), in the main frame only or in every
// frame, at the user or the author cascade level. Match patterns are those of user scripts
// (UserScript.h); no include pattern means every document. Unlike user scripts, adding or
// removing a style sheet reaches the documents already shown, not only the next ones.
// Immutable after creation but for what subclasses add; any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/WebEngine/ContentWorld.h"

namespace outside::webengine {

class WebView;

enum class UserStyleLevel { User = 0, Author = 1 };

class UserStyleSheet {
public:
    struct Options {
        bool forMainFrameOnly = true;
        std::vector<std::string> includeMatchPatternStrings;
        std::vector<std::string> excludeMatchPatternStrings;
        std::string baseURL;
        UserStyleLevel level = UserStyleLevel::User;
        ContentWorldPtr contentWorld = ContentWorld::pageWorld();
    };

    // `webView` empty: every web view of the controller the sheet is added to.
    UserStyleSheet(std::string source, Options options, std::weak_ptr<WebView> webView = {});
    virtual ~UserStyleSheet() = default;

    const std::string& source() const { return source_; }
    const Options& options() const { return options_; }
    bool isForMainFrameOnly() const { return options_.forMainFrameOnly; }
    UserStyleLevel level() const { return options_.level; }
    const ContentWorldPtr& contentWorld() const { return options_.contentWorld; }
    // Whether the sheet is meant for `view`: it names no web view, or names that one (a sheet
    // whose web view is gone applies to none).
    bool appliesTo(const WebView* view) const;
    // Whether the sheet applies to a document at `url` (patterns only; frames aside).
    bool matchesURL(const std::string& url) const;

private:
    std::string source_;
    Options options_;
    bool boundToView_;
    std::weak_ptr<WebView> webView_;
};

using UserStyleSheetPtr = std::shared_ptr<UserStyleSheet>;

}  // namespace outside::webengine
