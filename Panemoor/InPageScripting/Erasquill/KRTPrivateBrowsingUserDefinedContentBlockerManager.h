// The content blockers of private browsing: kept in memory only, so that nothing hidden in a
// private window is written down; pages in private browsing also show what normal browsing hid,
// and clearing a host's edits there clears the normal-browsing ones too.
//
// Main queue; completions run on the main queue.
#pragma once

#include "Panemoor/InPageScripting/Erasquill/KRTUserDefinedContentBlockerManager.h"

class KRTPrivateBrowsingUserDefinedContentBlockerManager final : public KRTUserDefinedContentBlockerManager {
public:
    static std::shared_ptr<KRTPrivateBrowsingUserDefinedContentBlockerManager> make(
        std::shared_ptr<KRTUserDefinedContentBlockerManager> normalBrowsingManager, std::shared_ptr<outside::contentrules::ContentRuleListStore> store);

    std::shared_ptr<KRTUserDefinedContentBlockerManager> normalBrowsingUserDefinedContentBlockerManager() const override { return normal_; }
    // Its own selectors and the normal-browsing manager's, both asked at once.
    void getAllPaintingAvoidanceSelectorsThatApplyToHost(const std::string& host,
                                                         std::function<void(std::vector<std::vector<std::set<std::string>>>)> completion) override;
    void clearAllEditsForContentBlocker(const KRTUserDefinedContentBlockerPtr& blocker) override;

private:
    KRTPrivateBrowsingUserDefinedContentBlockerManager() = default;
    std::shared_ptr<KRTUserDefinedContentBlockerManager> normal_;
};
