// Offers the people invited to a shared password group a message about the invitation: opens
// the messaging app (the application that handles "sms:" links) with an event that carries
// the recipients and the invitation's link preview. Nothing is sent here; the person sends the
// message in the messaging app.
//
// The event: class "msgs", identifier "mscp", addressed by bundle identifier ("bund"), return
// identifier -1, no transaction, and under the keyword "shud" a "shud" descriptor whose data is
// a keyed archive of the launch context: a dictionary with "recipients" (the invited members'
// handles in the order given, duplicates kept) and "richLinkMetadata" (the group's invitation
// preview). No handling application, no bundle identifier or a descriptor that cannot be made
// fails with SendGroupInviteMessageActionError and opens nothing; an error of the archiver or of
// the opening is passed on as it is.
//
// Keeps no state: each call builds its archive and event anew. The work runs on a global
// queue; the completion is called on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Lockwell/Model/VXGroupMember.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/UI/Environment.h"

struct VXSendGroupInviteMessageAction {
    struct MessagesLaunchContext {
        enum class CodingKeys { recipients, richLinkMetadata };
        // The key named by its text; nothing for any other text.
        static std::optional<CodingKeys> codingKey(std::string_view text);
        static std::string_view stringValue(CodingKeys key);

        std::vector<std::string> recipients;
        outside::Data richLinkMetadata;
        bool operator==(const MessagesLaunchContext&) const = default;

        outside::Value encoded() const;
        // Fails when either key is missing or holds another type.
        static outside::Result<MessagesLaunchContext> decode(const outside::Value& value);
    };

    // The action's own failure: no fields, no message of its own.
    struct SendGroupInviteMessageActionError {
        static constexpr std::string_view domain = "VXSendGroupInviteMessageAction.SendGroupInviteMessageActionError";
        static outside::Error make() { return outside::Error(std::string(domain), 1); }
        static bool matches(const outside::Error& error) { return error.domain == domain; }
    };

    using Completion = std::function<void(std::optional<outside::Error>)>;

    void operator()(const VXSharingGroup& group, const std::vector<VXGroupMember>& invitedMembers, Completion completion) const;
    bool operator==(const VXSendGroupInviteMessageAction&) const = default;
};

// The action the notify-members step reads from its environment.
inline const outside::ui::EnvironmentKey<VXSendGroupInviteMessageAction> sendGroupInviteMessageAction{"sendGroupInviteMessageAction", {}};
