// Whether the details offer an automatic password change for the account: where its
// change-password page is known from, and the style of the change-password link that follows.
//
// Main queue only (the password warning manager is asked once, when the details are made).
#pragma once

#include <functional>
#include <optional>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"

class VXAccountStore;

// What the account store's password warning manager knows of the account's change-password
// page. Mock data and a store without a warning manager know nothing.
struct VXChangePasswordURLState {
    bool hasReliableChangePasswordURL = false;
    std::optional<outside::URL> debugChangePasswordURL;

    static VXChangePasswordURLState forAccount(const VXAccount& account, const VXAccountStore* store);
    // The change-password address set by hand for the account's high-level domain, as its
    // website metadata entry keeps it (the debug details set it): handed to `found` on the
    // main queue, only when the entry holds one.
    static void loadStoredDebugChangePasswordURL(const VXAccount& account, std::function<void(outside::URL)> found);
};

// A reliable page, a debug page, or a debug account for automatic changes.
bool vxHasEffectiveChangePasswordURL(const VXAccount& account, const VXChangePasswordURLState& state);

// What decides whether an automatic change is offered besides the account itself.
struct VXAutomaticChangeOffer {
    bool canPerformAutomaticUpgrade = false;  // the model's: off over the automatic fix screens
    bool featureEnabled = false;              // the manager's feature switch
    bool managerCanStart = false;             // the manager's request limit leaves room
    bool allowedForAnySite = false;           // a debug switch or developer mode
    bool hasEffectiveChangePasswordURL = false;
};

// The automatic-or-manual menu when an automatic change is offered, else the plain button:
// never where upgrades are not allowed, the feature is off or the manager cannot start one;
// for any site under the debug switches; else as the account's open warning (or, without one,
// its record) decides for today.
VXChangePasswordOnWebsiteLink::ButtonStyle vxChangePasswordButtonStyle(const VXAccount& account, const VXAutomaticChangeOffer& offer, outside::Date now);
