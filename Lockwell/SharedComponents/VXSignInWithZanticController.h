// The password manager's client of the vendor's sign-in service: a plain object without state,
// made with its parameterless constructor wherever one is needed. Each call makes the service
// object it needs and hands the caller's completion through unchanged; the service calls it
// on its own queue.
#pragma once

#include <functional>
#include <string>

#include "Outside/Base/Result.h"

namespace outside::vendoraccounts {
struct SignInRequestContext;
struct AppIcon;
}  // namespace outside::vendoraccounts

class VXSignInWithZanticController {
public:
    using Completion = std::function<void(outside::Status)>;
    using AppIconCompletion = std::function<void(outside::Result<outside::vendoraccounts::AppIcon>)>;

    VXSignInWithZanticController() = default;

    // Shared groups of sign-ins: leaving one, deleting what was kept of a group left, a member
    // removed.
    void leaveGroupWithContext(const outside::vendoraccounts::SignInRequestContext& context, Completion completion) const;
    void deleteAllItemsFromDepartedGroupWithContext(const outside::vendoraccounts::SignInRequestContext& context, Completion completion) const;
    void participantRemovedWithContext(const outside::vendoraccounts::SignInRequestContext& context, const std::string& participantID,
                                       Completion completion) const;
    // Checks the primary account's sign-ins in the background and logs the result; without a
    // primary account it does nothing.
    void performHealthCheckInBackground() const;
    // The app icon of `bundleID` at `width` by `height` points (a square of `iconSize`), from the
    // service's media.
    void fetchAppIconForBundleID(const std::string& bundleID, double iconSize, AppIconCompletion completion) const {
        fetchAppIconForBundleID(bundleID, iconSize, iconSize, std::move(completion));
    }
    void fetchAppIconForBundleID(const std::string& bundleID, double width, double height, AppIconCompletion completion) const;
    void cancelAppIconRequestBundleID(const std::string& bundleID, std::function<void()> completion) const;
};
