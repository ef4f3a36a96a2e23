#include "KeystileViews/DeliveredVerificationCodesManager.h"

#include <memory>

#include "KeystileViews/_MainQueue.h"

using keystileviews::onMainQueue;

DeliveredVerificationCodesManager deliveredVerificationCodesManager(const outside::ui::EnvironmentValues& environment) {
    return DeliveredVerificationCodesManager(HZMakePresentationAnchorProvider(environment));
}

void DeliveredVerificationCodesManager::oneTimeCodes(double preferredDuration, CodesCompletion completion) const {
    onMainQueue([preferredDuration, completion = std::move(completion), provider = presentationAnchorProvider_] {
        // The manager is made before the window is asked for.
        auto manager = std::make_shared<HZDeliveredVerificationCodesManager>();
        const JWXPresentationAnchorRef anchor = provider ? provider() : nullptr;
        manager->oneTimeCodes(HZOneTimeCodesStreamOptions(preferredDuration, anchor),
                              onMainQueue(CodesCompletion([manager, completion](outside::Result<HZDeliveredVerificationCodesManager::Codes> codes) {
                                  completion(std::move(codes));
                              })));
    });
}

void DeliveredVerificationCodesManager::consumeOneTimeCode(HZVerificationCode code, Completion completion) const {
    onMainQueue([code = std::move(code), completion = std::move(completion)] {
        auto manager = std::make_shared<HZDeliveredVerificationCodesManager>();
        manager->consumeOneTimeCode(code, onMainQueue(Completion([manager, completion](outside::Status status) { completion(std::move(status)); })));
    });
}

void DeliveredVerificationCodesManager::consumeOneTimeCode(HZVerificationCode code, bool fromUserInteraction, Completion completion) const {
    onMainQueue([code = std::move(code), fromUserInteraction, completion = std::move(completion)] {
        auto manager = std::make_shared<HZDeliveredVerificationCodesManager>();
        manager->consumeOneTimeCode(code, fromUserInteraction,
                                    onMainQueue(Completion([manager, completion](outside::Status status) { completion(std::move(status)); })));
    });
}
