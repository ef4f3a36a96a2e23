// Reports each automatic password change that ended, with its change or without it, to the
// core library's analytics logger and to the on-device event store. It only reports: it writes
// nothing and never fails. Changes of debug accounts, and changes on a site without a
// change-password address, are not reported.
//
// The event store is reached through the donation the interface library installs
// (setDonation()); before it does, only the analytics logger hears. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

struct VXAutomaticPasswordChangeCompletionReporter final : KRTAutomaticPasswordChangeCompletionReporting {
    // The change-password address, success, the error code (0 with success), the user-agent code
    // (0 none, 1 desktop, 2 mobile) and whether the change went through the privacy relay.
    using Donation = std::function<void(const std::string& url, bool success, std::int64_t errorCode, std::int32_t userAgent,
                                        bool wasPrivacyProxied)>;
    static void setDonation(Donation donation);

    // No error code means the change was made. The task carries the change-password address
    // and the debug flag.
    void reportCompletion(const KRTSavedAccountSecurityUpgradeTask& task, std::optional<KRTAutomaticPasswordChangeErrorCode> errorCode) const;

    // A task the outside store failed: reported as a failure with its error code (0 without one).
    void reportTaskFailed(const KRTSavedAccountSecurityUpgradeSession& session,
                          const KRTSavedAccountSecurityUpgradeTask& task) const override;
};
