// The delivered verification codes manager a view reads from its environment: each call moves
// to the main queue, makes a fresh manager of the library, hands it the arguments unchanged (and
// the view's window as the stream options' anchor) and calls `completion` once, on the main
// queue, with what the library answered. The stream of codes is the library's own and belongs
// to the caller.
//
// A value holding nothing but its anchor provider. Calls are made on any thread.
#pragma once

#include <functional>

#include "Keystile/AgentServices/HZDeliveredVerificationCodesManager.h"
#include "KeystileViews/PresentationAnchor.h"
#include "Outside/Base/Result.h"
#include "Outside/UI/Environment.h"

class DeliveredVerificationCodesManager {
public:
    using CodesCompletion = HZDeliveredVerificationCodesManager::CodesCompletion;
    using Completion = HZDeliveredVerificationCodesManager::Completion;

    void oneTimeCodes(double preferredDuration, CodesCompletion completion) const;
    void consumeOneTimeCode(HZVerificationCode code, Completion completion) const;
    void consumeOneTimeCode(HZVerificationCode code, bool fromUserInteraction, Completion completion) const;

    const PresentationAnchorProvider& presentationAnchorProvider() const { return presentationAnchorProvider_; }

private:
    friend DeliveredVerificationCodesManager deliveredVerificationCodesManager(const outside::ui::EnvironmentValues& environment);
    explicit DeliveredVerificationCodesManager(PresentationAnchorProvider provider) : presentationAnchorProvider_(std::move(provider)) {}

    PresentationAnchorProvider presentationAnchorProvider_;
};

// The environment value: a manager whose anchor is the window of the view these values belong to.
DeliveredVerificationCodesManager deliveredVerificationCodesManager(const outside::ui::EnvironmentValues& environment);
