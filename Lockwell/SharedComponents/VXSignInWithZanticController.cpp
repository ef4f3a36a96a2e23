#include "Lockwell/SharedComponents/VXSignInWithZanticController.h"

#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/VendorAccounts/MediaController.h"
#include "Outside/VendorAccounts/SignInController.h"

using outside::log::Pub;
namespace va = outside::vendoraccounts;

void VXSignInWithZanticController::leaveGroupWithContext(const va::SignInRequestContext& context, Completion completion) const {
    va::SignInController().leaveGroupWithContext(context, std::move(completion));
}

void VXSignInWithZanticController::deleteAllItemsFromDepartedGroupWithContext(const va::SignInRequestContext& context, Completion completion) const {
    va::SignInController().deleteAllItemsFromDepartedGroupWithContext(context, std::move(completion));
}

void VXSignInWithZanticController::participantRemovedWithContext(const va::SignInRequestContext& context, const std::string& participantID,
                                                                 Completion completion) const {
    va::SignInController().participantRemovedWithContext(context, participantID, std::move(completion));
}

void VXSignInWithZanticController::performHealthCheckInBackground() const {
    auto primary = va::VendorAccountStore::defaultStore()->primaryAccount();
    if (!primary || primary->altDSID.empty()) return;
    va::SignInRequestContext context;
    context.altDSID = primary->altDSID;
    va::SignInController().performHealthCheckWithContext(std::move(context), [](outside::Status status) {
        // The error goes public as its domains and codes only: its texts may quote user data.
        if (!status) KRTLog::vorerodid().error("Sign in with Zantic health check failed with error: {}", {Pub(loggerDescription(status.error()))});
        else KRTLog::vorerodid().debug("Sign in with Zantic health check completed.");
    });
}

void VXSignInWithZanticController::fetchAppIconForBundleID(const std::string& bundleID, double width, double height,
                                                           AppIconCompletion completion) const {
    va::MediaController::shared()->appIconForBundleID(bundleID, va::AppIconSize{width, height}, std::move(completion));
}

void VXSignInWithZanticController::cancelAppIconRequestBundleID(const std::string& bundleID, std::function<void()> completion) const {
    va::MediaController::shared()->cancelAppIconRequestForBundleID(bundleID, std::move(completion));
}
