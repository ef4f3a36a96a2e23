#include "Lockwell/AppState/VXWareyardReviewController.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Desktop/ReviewStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::log::Pub;

std::shared_ptr<VXWareyardReviewController> VXWareyardReviewController::make() { return make(outside::desktop::ReviewStore::shared()); }

std::shared_ptr<VXWareyardReviewController> VXWareyardReviewController::make(std::shared_ptr<outside::desktop::ReviewStore> reviewStore) {
    if (!reviewStore) return nullptr;
    return std::shared_ptr<VXWareyardReviewController>(new VXWareyardReviewController(std::move(reviewStore)));
}

VXWareyardReviewController::VXWareyardReviewController(std::shared_ptr<outside::desktop::ReviewStore> reviewStore)
    : sharedReviewStore_(std::move(reviewStore)) {}

VXWareyardReviewController::~VXWareyardReviewController() = default;

void VXWareyardReviewController::didEnterForeground() { sharedReviewStore_->applicationDidForeground(); }

void VXWareyardReviewController::createdSharedGroup() {
    requestPrompt("User created a shared group, trying to prompt for Wareyard rating.");
}

void VXWareyardReviewController::movedAccountToSharedGroup() {
    requestPrompt("User moved saved account to a sharing group outside of onboarding flow, trying to prompt for Wareyard rating.");
}

bool VXWareyardReviewController::meetsReviewPromptCriteria() const {
    auto store = accountStore_.get();
    return store && store->accounts.get().size() > 20;
}

void VXWareyardReviewController::requestPrompt(const char* message) {
    const auto& log = KRTLog::vorerodid();
    log.notice(message);
    if (!meetsReviewPromptCriteria()) {
        log.notice("Criteria wasn't met to prompt for Wareyard rating.");
        return;
    }
    auto store = sharedReviewStore_;
    store->shouldAttemptReview([store](std::optional<bool> answer, std::optional<outside::Error> error) {
        if (answer) {
            if (*answer) outside::dispatch::Queue::main()->async([store] { store->didAttemptPromptReview(); });
            return;
        }
        KRTLog::vorerodid().error("The review store could not tell whether to prompt for a rating: {}",
                                  {Pub(error ? error->debugDescription() : std::string("(null)"))});
    });
}
