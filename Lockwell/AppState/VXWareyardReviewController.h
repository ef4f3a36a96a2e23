// Decides when the password manager may ask the user to rate it in the application store,
// and passes the app's moments of satisfaction on to the store's review prompt. This desktop
// has no review store, so make() always gives null and the dependency store holds none:
// every trigger is then a call on nothing and does nothing (nothing is logged either).
//
// Queue contract: triggers on the main queue; the review store's answer may come on any
// thread and the news of an attempted prompt is sent from the main queue.
#pragma once

#include <memory>

#include "Lockwell/Model/VXDependency.h"

class VXAccountStore;
namespace outside::desktop {
class ReviewStore;
}

class VXWareyardReviewController : public std::enable_shared_from_this<VXWareyardReviewController> {
public:
    // Null on this platform: there is no review store to ask.
    static std::shared_ptr<VXWareyardReviewController> make();
    // Over `reviewStore` (null: none); make() is this over the shared review store.
    static std::shared_ptr<VXWareyardReviewController> make(std::shared_ptr<outside::desktop::ReviewStore> reviewStore);
    virtual ~VXWareyardReviewController();

    virtual void didEnterForeground();
    virtual void createdSharedGroup();
    virtual void movedAccountToSharedGroup();
    // More than 20 accounts in the dependency store's account store, read at every check.
    virtual bool meetsReviewPromptCriteria() const;

protected:
    explicit VXWareyardReviewController(std::shared_ptr<outside::desktop::ReviewStore> reviewStore);

private:
    void requestPrompt(const char* message);

    std::shared_ptr<outside::desktop::ReviewStore> sharedReviewStore_;
    VXDependency<std::shared_ptr<VXAccountStore>> accountStore_{VXDependencyKeyPaths::accountStore};
};
