// The page shown where a list has no items, or where the detail column has nothing to show
// because nothing is selected: a symbol, a title, a message and at most one button, chosen by
// the kind of list and by whether the list itself is empty. The texts are fixed when the view
// is made; a caller that needs other texts makes a new view.
//
// A plain view value; make and evaluate it on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/UI/UI.h"

class VXGroupsStore;

class VXEmptyStateDetailView {
public:
    struct Source {
        struct All { friend bool operator==(All, All) { return true; } };
        struct Passkeys { friend bool operator==(Passkeys, Passkeys) { return true; } };
        struct Codes { friend bool operator==(Codes, Codes) { return true; } };
        struct WiFi { friend bool operator==(WiFi, WiFi) { return true; } };
        struct Security { friend bool operator==(Security, Security) { return true; } };
        struct Deleted { friend bool operator==(Deleted, Deleted) { return true; } };
        std::variant<KRTSavedAccount::GroupID, All, Passkeys, Codes, WiFi, Security, Deleted> value;

        static Source sharedGroup(KRTSavedAccount::GroupID id) { return {std::move(id)}; }
        static Source all() { return {All{}}; }
        static Source passkeys() { return {Passkeys{}}; }
        static Source codes() { return {Codes{}}; }
        static Source wifi() { return {WiFi{}}; }
        static Source security() { return {Security{}}; }
        static Source deleted() { return {Deleted{}}; }
        friend bool operator==(const Source&, const Source&) = default;
    };

    // The addresses the help buttons open; settings of the build.
    static constexpr const char* verificationCodesSupportURL = "https://support.zantic.com/tallykeep/verification-codes";
    static constexpr const char* securityRecommendationsPrivacyURL = "https://www.zantic.com/legal/privacy/tallykeep-monitoring/";
    static constexpr const char* wifiSettingsURL = "x-zantic.systempreferences:com.zantic.wifi-settings-extension";

    // `isEmpty`: the list has no items at all (rather than items but no selection).
    VXEmptyStateDetailView(Source source, bool isEmpty);

    const Source& source() const { return source_; }
    const std::string& symbolName() const { return symbolName_; }
    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& buttonTitle() const { return buttonTitle_; }

    friend bool operator==(const VXEmptyStateDetailView& a, const VXEmptyStateDetailView& b) {
        return a.groupsStore_ == b.groupsStore_ && a.source_ == b.source_ && a.title_ == b.title_ && a.symbolName_ == b.symbolName_ &&
               a.message_ == b.message_ && a.buttonTitle_ == b.buttonTitle_;
    }
    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    std::shared_ptr<VXGroupsStore> groupsStore_;
    Source source_;
    std::string symbolName_;
    std::string title_;
    std::string message_;
    std::optional<std::string> buttonTitle_;
};
