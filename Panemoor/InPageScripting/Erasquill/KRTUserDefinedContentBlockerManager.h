// The user-defined content blockers: per host (and one global blocker) the hiding actions a
// person made with Erasquill, kept in a JSON file (0600, replaced atomically) under the
// manager's directory, and compiled into content rule lists that the engine applies to every
// page of the host ("css-display-none" with the action's selector).
//
// Main queue; completions run on the main queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Imaging/Geometry.h"
#include "Outside/WebEngine/UserScript.h"

namespace outside::contentrules {
class ContentRuleList;
class ContentRuleListStore;
}  // namespace outside::contentrules

namespace outside::webengine {
class UserContentController;
}  // namespace outside::webengine

inline constexpr std::int64_t KRTUserDefinedContentBlockerActionInvalidID = -1;
inline constexpr std::string_view KRTUserDefinedContentBlockerActionTypeDisplayNone = "display-none";
inline constexpr std::string_view KRTUserDefinedContentBlockerActionTypeSuppressPainting = "suppress-painting";

struct KRTEdgeInsets {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const KRTEdgeInsets&) const = default;
};

class KRTUserDefinedContentBlockerAction {
public:
    KRTUserDefinedContentBlockerAction(std::string selector, std::string typeString, bool isGlobal)
        : selector(std::move(selector)), typeString(std::move(typeString)), isGlobal(isGlobal) {}

    std::int64_t databaseID = KRTUserDefinedContentBlockerActionInvalidID;
    std::string selector;
    std::string typeString;
    bool isGlobal = false;
    std::string renderTreeText, searchableText, screenReaderText, imageAnalysisText;
    std::uint64_t edgeAnchors = 0;
    // One entry per hidden target: its selector sets, one per shadow-host level.
    std::vector<std::vector<std::set<std::string>>> allSelectorsIncludingShadowHosts;
    std::set<std::string> mediaAndLinkURLs;
    std::int64_t positionType = 0;
    outside::imaging::Rect bounds;
    double viewZoomScale = 1;
    KRTEdgeInsets edgeInsets;
    std::set<std::string> hostsWhereActionHasApplied;

    // Records that the action was shown on `host`, where it hid the element that `selectors`
    // (one set per shadow-host level) name: the host joins the applied hosts and the selectors
    // join the action's own, unless it has them already, so its rules find the element there.
    void addHostWhereActionHasApplied(const std::string& host, const std::vector<std::set<std::string>>& selectors);

    // The render-tree or the image-analysis texts are similar, and so are the bounds.
    bool isSimilarToAction(const KRTUserDefinedContentBlockerAction& other) const;
};
using KRTUserDefinedContentBlockerActionPtr = std::shared_ptr<KRTUserDefinedContentBlockerAction>;

class KRTUserDefinedContentBlocker {
public:
    explicit KRTUserDefinedContentBlocker(std::string host) : host_(std::move(host)) {}
    const std::string& host() const { return host_; }
    std::vector<KRTUserDefinedContentBlockerActionPtr> actions;

private:
    std::string host_;
};
using KRTUserDefinedContentBlockerPtr = std::shared_ptr<KRTUserDefinedContentBlocker>;

class KRTUserDefinedContentBlockerManager;
class KRTUserDefinedContentBlockerManagerObserver {
public:
    virtual ~KRTUserDefinedContentBlockerManagerObserver() = default;
    virtual void userDefinedContentBlockerManagerDidUpdateAllRules(KRTUserDefinedContentBlockerManager&) {}
};

// Whether a selector's subject (its last compound) names an element by its identifier
// ("#banner", "div#ad"), not by the page's structure ("body > h1").
bool KRTSelectorNamesElementByIdentifier(const std::string& selector);

class KRTUserDefinedContentBlockerManager : public std::enable_shared_from_this<KRTUserDefinedContentBlockerManager> {
public:
    // `directory` empty: nothing is kept on disk (private browsing).
    static std::shared_ptr<KRTUserDefinedContentBlockerManager> make(std::filesystem::path directory,
                                                                     std::shared_ptr<outside::contentrules::ContentRuleListStore> store);
    virtual ~KRTUserDefinedContentBlockerManager() = default;

    void contentBlockerForHost(const std::string& host, bool createIfNeeded, std::function<void(KRTUserDefinedContentBlockerPtr)> completion);
    void addActions(std::vector<KRTUserDefinedContentBlockerActionPtr> actions, const KRTUserDefinedContentBlockerPtr& blocker);
    void deleteActionsForContentBlocker(const KRTUserDefinedContentBlockerPtr& blocker);
    void deleteActions(const std::vector<KRTUserDefinedContentBlockerActionPtr>& actions);
    std::vector<KRTUserDefinedContentBlockerActionPtr> cachedGlobalContentBlockerActions() const;
    // The blocker of the actions that apply on every host (made when missing); its host is "".
    void getGlobalContentBlockerWithCompletionHandler(std::function<void(KRTUserDefinedContentBlockerPtr)> completion);
    // The selectors of every action, the host's and the global ones, whatever its type.
    virtual void getAllPaintingAvoidanceSelectorsThatApplyToHost(const std::string& host,
                                                                 std::function<void(std::vector<std::vector<std::set<std::string>>>)> completion);
    virtual void clearAllEditsForContentBlocker(const KRTUserDefinedContentBlockerPtr& blocker) { deleteActionsForContentBlocker(blocker); }
    bool didLoadGlobalContentBlockerActions() const { return true; }
    void updateContentBlockerActionExtraAttributes(const KRTUserDefinedContentBlockerActionPtr& action);
    void resetDatabaseWithCompletionHandler(std::function<void(bool)> completion);
    // Every blocker goes, the global one too: the database is reset.
    void deleteAllContentBlockersWithCompletionHandler(std::function<void(bool)> completion) {
        resetDatabaseWithCompletionHandler(std::move(completion));
    }
    void addUserDefinedContentBlockerObserver(std::weak_ptr<KRTUserDefinedContentBlockerManagerObserver> observer);
    void removeUserDefinedContentBlockerObserver(const KRTUserDefinedContentBlockerManagerObserver* observer);
    virtual std::shared_ptr<KRTUserDefinedContentBlockerManager> normalBrowsingUserDefinedContentBlockerManager() const { return nullptr; }

    // The compiled rules of every host's display-none actions whose selector names the hidden
    // element by its identifier (none when there are none); the others are hidden where
    // validation finds them again. The completion runs on the main queue.
    void contentRuleList(std::function<void(std::shared_ptr<const outside::contentrules::ContentRuleList>)> completion);
    // The encoded rule list of the stored actions.
    std::string encodedContentRuleList() const;
    // Puts the current rules into each user content controller in place of the earlier ones of
    // this manager (their other lists, privacy lists say, stay); the completion runs on the
    // main queue once they are in. The host calls it before a page loads and on each rule change.
    void installContentRuleList(std::vector<std::shared_ptr<outside::webengine::UserContentController>> controllers, std::function<void()> completion = {});
    // Has the engine leave unpainted, from the start of every page of `host` the controllers'
    // web views load from now on, each element the selectors of the host's and the global
    // actions find (getAllPaintingAvoidanceSelectorsThatApplyToHost), in place of what this
    // manager put there before; validation then shows again those that are not the element the
    // person hid. The completion runs on the main queue once it is in. The host calls it before
    // a page of the host loads.
    void installPaintingAvoidanceForHost(std::vector<std::shared_ptr<outside::webengine::UserContentController>> controllers, const std::string& host,
                                         std::function<void()> completion = {});

protected:
    KRTUserDefinedContentBlockerManager() = default;
    void setUp(std::filesystem::path directory, std::shared_ptr<outside::contentrules::ContentRuleListStore> store);

private:
    void load();
    bool save();
    // Applies `change`, saves and tells the observers; undoes the change when it cannot be saved.
    bool updateRules(const std::function<void()>& change);

    std::filesystem::path directory_;
    std::shared_ptr<outside::contentrules::ContentRuleListStore> store_;
    std::map<std::string, KRTUserDefinedContentBlockerPtr> blockers_;  // by host; "" is the global blocker
    std::int64_t nextID_ = 1;
    // The stored file could not be read nor moved aside: it is not saved over.
    bool keepsUnreadableFile_ = false;
    std::vector<std::weak_ptr<KRTUserDefinedContentBlockerManagerObserver>> observers_;
    // The painting avoidance script put into the user content controllers last (main queue).
    std::shared_ptr<const outside::webengine::UserScript> installedPaintingAvoidance_;
};

// The regular expression of a rule's URL filter that matches every address of `host`.
std::string KRTContentBlockerURLFilterForHost(const std::string& host);
