// Decides when the password manager may ask the user to rate it in the application store,
// and passes the app's moments of satisfaction on to the store's review prompt. This desktop
// has no review store, so make() always gives null and the dependency store holds none:
// every trigger is then a call on nothing and does nothing (nothing is logged either).
//
// Queue contract: triggers on the main queue; the review store's answer may come on any
// thread and the news of an attempted prompt is sent from the main queue.
#pragma once

#include <functional>
#include <memory>

class VXAccountStore;
namespace outside::desktop {
class ReviewStore;
}

class VXWareyardReviewController : public std::enable_shared_from_this<VXWareyardReviewController> {
public:
    using AccountStoreProvider = std::function<std::shared_ptr<VXAccountStore>()>;

    // Null on this platform: there is no review store to ask.
    static std::shared_ptr<VXWareyardReviewController> make();
    // Over `reviewStore` (null: none), reading the dependency store's account store at every
    // check; make() is this over the shared review store.
    static std::shared_ptr<VXWareyardReviewController> make(std::shared_ptr<outside::desktop::ReviewStore> reviewStore);
    // Over a given review store (tests); the account store is read through `accountStore`
    // at every check.
    static std::shared_ptr<VXWareyardReviewController> makeWithReviewStore(std::shared_ptr<outside::desktop::ReviewStore> reviewStore,
                                                                           AccountStoreProvider accountStore);
    virtual ~VXWareyardReviewController();

    virtual void didEnterForeground();
    virtual void createdSharedGroup();
    virtual void movedAccountToSharedGroup();
    // More than 20 accounts.
    virtual bool meetsReviewPromptCriteria() const;

protected:
    VXWareyardReviewController(std::shared_ptr<outside::desktop::ReviewStore> reviewStore, AccountStoreProvider accountStore);

private:
    void requestPrompt(const char* message);

    std::shared_ptr<outside::desktop::ReviewStore> sharedReviewStore_;
    AccountStoreProvider accountStore_;
};
