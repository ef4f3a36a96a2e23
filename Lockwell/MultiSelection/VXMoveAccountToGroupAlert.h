// The alert that moves one account into a shared group, out of it, or between groups. Its
// presenter sets a configuration through the binding (the account, the group it is in, the
// group it should go to, whether that move can be made); the alert then asks for confirmation,
// or explains why the move cannot be made with one "OK". A confirmed move goes through the
// account store; a failed one is followed by "Unable to Move". Whenever the alert is done (cancel,
// "OK", or the move has ended either way) it sets the configuration back to nothing, which is
// how the presenter learns that it has ended.
//
// Main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/UI/UI.h"

class VXAccountStore;

struct VXMoveAccountToGroupAlert {
    struct Configuration {
        enum class MoveViability { canPerform, conflictExists, permissionDenied };
        VXAccount account;
        // Absent: the account is in the user's own passwords, or its group is not known.
        std::optional<VXSharingGroup> existingGroup;
        // Absent: back to the user's own passwords (stop sharing).
        std::optional<VXSharingGroup> newGroup;
        MoveViability moveViability = MoveViability::canPerform;
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    outside::ui::Binding<std::optional<Configuration>> configuration;
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // The texts the alert shows for a configuration.
    static std::string confirmationTitle(const std::optional<Configuration>& configuration);
    static std::optional<std::string> viabilityMessage(const Configuration& configuration);
    static std::string moveButtonLabel(const Configuration& configuration);
    // Whether the alert suggests changing the account's password before it is shared: a
    // possible move of a personal saved account whose recommendation says its password is
    // reused, into a group that holds no account with that password.
    static bool shouldSuggestChangingReusedPassword(const Configuration& configuration, const std::shared_ptr<VXAccountStore>& accountStore);
};

// `content` presenting the move-to-group alert for `configuration`.
outside::ui::Element moveAccountToGroupAlert(outside::ui::Element content,
                                             outside::ui::Binding<std::optional<VXMoveAccountToGroupAlert::Configuration>> configuration);
