/*
 * Asks for code access on a global queue and brings the answer back to the main queue, granted or
 * refused.
 */
#include "Lockwell/AutomaticPasswordChange/VXOneTimeCodeAccessRequesting.h"

#include "Keyminder/AgentServices/HZAgentVerificationCodesService.h"
#include "Outside/Dispatch/Queue.h"

outside::Error makeDeliveredVerificationCodesError(VXVerificationCodesDeniedMessage reason) {
    return HZDeliveredVerificationCodesManager::VerificationError(
               static_cast<HZDeliveredVerificationCodesManager::VerificationError::Code>(reason))
        .error();
}

void VXDeliveredVerificationCodesAccess::confirmUserPermissions(const std::string& appName, outside::Date start, double duration,
                                                                std::function<void(outside::Result<void>)> done) {
    // The arguments are captured by value, since the caller's string may be gone when the block
    // runs. The object itself is not captured, so it may be released while the question is open.
    outside::dispatch::Queue::global()->async([appName, start, duration, done = std::move(done)]() mutable {
        auto answer = HZAgentVerificationCodesService::confirmUserPermissions(appName, start, duration);
        outside::dispatch::Queue::main()->async([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
    });
}
