// Builds the store's lockup views of apps that offer browser extensions: one view per app,
// waits until every view has loaded or failed, leaves out views whose app does not come from
// the developer team the app must come from, and hands back the loaded views by requested
// position or by title. It stays the views' delegate, so it announces
// KRTWareyardLockupViewInstallationInitiatedNotification (object: the view) whenever the
// person starts installing an app from one of them.
//
// All generator state lives on the main queue: generation runs there, and the store's answers
// are moved there before they touch it. One generation at a time: a request made while one
// runs is answered with none at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Desktop/StoreComponents.h"
#include "Panemoor/Extensions/KRTAvailableAppWithExtension.h"

inline constexpr const char* KRTWareyardLockupViewInstallationInitiatedNotification = "KRTWareyardLockupViewInstallationInitiatedNotification";

// 0: the browser-extension lockups; 1: the lockups of extensions to import.
enum class KRTWareyardLockupViewType : std::int64_t { regular = 0, import = 1 };

class KRTWareyardLockupViewGenerator : public outside::desktop::StoreLockupViewDelegate,
                                       public std::enable_shared_from_this<KRTWareyardLockupViewGenerator> {
public:
    using LockupViewPtr = std::shared_ptr<outside::desktop::StoreLockupView>;
    using Completion = std::function<void(std::optional<std::vector<LockupViewPtr>>)>;

    static std::shared_ptr<KRTWareyardLockupViewGenerator> sharedGenerator();
    static std::shared_ptr<KRTWareyardLockupViewGenerator> make();
    // "ExtensionLockups" and "ExtensionImportLockups".
    static std::shared_ptr<const outside::desktop::StoreLockupViewGroup> regularLockupViewGroup();
    static std::shared_ptr<const outside::desktop::StoreLockupViewGroup> importLockupViewGroup();
    static outside::desktop::StoreLockupContext lockupContextForLockupViewType(KRTWareyardLockupViewType type);
    static std::shared_ptr<const outside::desktop::StoreLockupViewGroup> lockupViewGroupForLockupViewType(KRTWareyardLockupViewType type);

    // Returns at once; the work and the completion run on the main queue. Size 0 is the mini
    // lockup, any other the small one.
    void generateLockupViewsForAvailableApps(std::vector<KRTAvailableAppWithExtension> apps, KRTWareyardLockupViewType type,
                                             std::int64_t lockupViewSize, bool maintainRequestedOrderOfApps, Completion completionHandler);
    void generateLockupViewsForAvailableApps(std::vector<KRTAvailableAppWithExtension> apps, KRTWareyardLockupViewType type,
                                             bool maintainRequestedOrderOfApps, Completion completionHandler);

    void lockupViewDidBeginRequest(const LockupViewPtr& view) override;
    void lockupViewDidFinishRequest(const LockupViewPtr& view) override;
    void lockupViewDidFailRequestWithError(const LockupViewPtr& view, const outside::Error& error) override;
    void lockupViewAppStateDidChange(const LockupViewPtr& view, outside::desktop::StoreAppState state) override;

private:
    KRTWareyardLockupViewGenerator() = default;
    void generate(std::vector<KRTAvailableAppWithExtension> apps, KRTWareyardLockupViewType type, std::int64_t size, bool maintainOrder,
                  Completion completion);
    void finishLoadedView(const LockupViewPtr& view);
    void lockupViewRequestedCompleted(const LockupViewPtr& view, bool loadedSuccessfully);
    void allLockupViewRequestsCompleted();

    // Present while a generation runs.
    Completion pendingGenerateLockupViewsCompletionHandler_;
    std::vector<LockupViewPtr> lockupViewsPendingLoad_;
    std::vector<LockupViewPtr> succesfullyLoadedLockupViews_;
    std::map<outside::desktop::StoreLockupRequestPtr, std::optional<std::string>> lockupRequestToRequiredTeamIDMap_;
    bool maintainRequestedOrderOfApps_ = false;
    std::map<std::string, std::uint64_t> tolbinIDToRequestedOrderMap_;
};
