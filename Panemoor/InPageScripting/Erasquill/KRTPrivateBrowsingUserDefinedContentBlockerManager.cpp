/*
 * Keeps a second set of content blockers in memory and joins it with the normal-browsing manager's
 * when selectors are asked for or a host is cleared. A selector query goes to both managers and is
 * answered once, after both have replied. Clearing deletes here first, then looks up the other
 * manager's blocker for the same host and clears that.
 */
#include "Panemoor/InPageScripting/Erasquill/KRTPrivateBrowsingUserDefinedContentBlockerManager.h"

std::shared_ptr<KRTPrivateBrowsingUserDefinedContentBlockerManager> KRTPrivateBrowsingUserDefinedContentBlockerManager::make(
    std::shared_ptr<KRTUserDefinedContentBlockerManager> normalBrowsingManager, std::shared_ptr<outside::contentrules::ContentRuleListStore> store) {
    std::shared_ptr<KRTPrivateBrowsingUserDefinedContentBlockerManager> manager(new KRTPrivateBrowsingUserDefinedContentBlockerManager());
    manager->normal_ = std::move(normalBrowsingManager);
    // No directory: nothing is written.
    manager->setUp({}, std::move(store));
    return manager;
}

void KRTPrivateBrowsingUserDefinedContentBlockerManager::getAllPaintingAvoidanceSelectorsThatApplyToHost(
    const std::string& host, std::function<void(std::vector<std::vector<std::set<std::string>>>)> completion) {
    if (!normal_) return KRTUserDefinedContentBlockerManager::getAllPaintingAvoidanceSelectorsThatApplyToHost(host, std::move(completion));
    struct Gathered {
        // One reply is expected from each manager, and whichever comes second calls the
        // completion. The count needs no lock because both replies run on the main queue.
        int waiting = 2;
        std::vector<std::vector<std::set<std::string>>> selectors;
        std::function<void(std::vector<std::vector<std::set<std::string>>>)> completion;
    };
    auto gathered = std::make_shared<Gathered>();
    gathered->completion = std::move(completion);
    auto add = [gathered](std::vector<std::vector<std::set<std::string>>> more) {
        gathered->selectors.insert(gathered->selectors.end(), more.begin(), more.end());
        if (--gathered->waiting == 0) gathered->completion(std::move(gathered->selectors));
    };
    KRTUserDefinedContentBlockerManager::getAllPaintingAvoidanceSelectorsThatApplyToHost(host, add);
    normal_->getAllPaintingAvoidanceSelectorsThatApplyToHost(host, add);
}

void KRTPrivateBrowsingUserDefinedContentBlockerManager::clearAllEditsForContentBlocker(const KRTUserDefinedContentBlockerPtr& blocker) {
    if (!blocker) return;
    // The host is what links the two managers: the normal one holds its own blocker object for it.
    const std::string host = blocker->host();
    deleteActionsForContentBlocker(blocker);
    if (!normal_) return;
    std::weak_ptr<KRTUserDefinedContentBlockerManager> normal = normal_;
    // With createIfNeeded false, a host without normal-browsing edits yields null here and no
    // empty blocker is made for it.
    normal_->contentBlockerForHost(host, false, [normal](KRTUserDefinedContentBlockerPtr found) {
        if (auto manager = normal.lock(); manager && found) manager->clearAllEditsForContentBlocker(found);
    });
}
