/*
 * Copies what it needs from the group and its members into a launch context on the calling thread,
 * then archives it, builds the event and opens the messaging app from a global queue. Success and
 * failure alike pass through one `finish` closure, which moves the outcome to the main queue. The
 * context's dictionary form is written and read through one pair of key names, so encoding and
 * decoding stay in step.
 */
#include "Lockwell/SetupFlows/VXSendGroupInviteMessageAction.h"

#include <memory>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/LaunchEvents.h"
#include "Outside/Dispatch/Queue.h"

using Action = VXSendGroupInviteMessageAction;
using outside::desktop::fourCharCode;

// The inverse of stringValue(): a key added to the enum needs its text in both.
std::optional<Action::MessagesLaunchContext::CodingKeys> Action::MessagesLaunchContext::codingKey(std::string_view text) {
    if (text == "recipients") return CodingKeys::recipients;
    if (text == "richLinkMetadata") return CodingKeys::richLinkMetadata;
    return std::nullopt;
}

std::string_view Action::MessagesLaunchContext::stringValue(CodingKeys key) {
    // Whatever is not `recipients` gets the second text, so a third key would need a case of its
    // own here.
    return key == CodingKeys::recipients ? "recipients" : "richLinkMetadata";
}

outside::Value Action::MessagesLaunchContext::encoded() const {
    // With no recipients the key is still written, with an empty array, which decode() accepts;
    // leaving the key out would make it fail.
    outside::Value::Array handles(recipients.begin(), recipients.end());
    return outside::Value::Dictionary{{std::string(stringValue(CodingKeys::recipients)), std::move(handles)},
                                      {std::string(stringValue(CodingKeys::richLinkMetadata)), richLinkMetadata}};
}

outside::Result<Action::MessagesLaunchContext> Action::MessagesLaunchContext::decode(const outside::Value& value) {
    // A missing key and a value of the wrong type give the same error, and the message names the
    // key that failed.
    auto mismatch = [](std::string_view key) {
        return outside::Error::withDescription(std::string(outside::kKeyedArchiveErrorDomain), std::int64_t(outside::KeyedArchiveErrorCode::TypeMismatch),
                                               "The value under “" + std::string(key) + "” is missing or of another type.");
    };
    const outside::Value* recipients = value.find(stringValue(CodingKeys::recipients));
    const outside::Value::Array* handles = recipients ? recipients->asArray() : nullptr;
    if (!handles) return mismatch(stringValue(CodingKeys::recipients));
    MessagesLaunchContext context;
    // One element that is not a string fails the whole decoding, so a caller does not get a
    // shortened recipient list.
    for (const auto& handle : *handles) {
        const std::string* text = handle.asString();
        if (!text) return mismatch(stringValue(CodingKeys::recipients));
        context.recipients.push_back(*text);
    }
    const outside::Value* metadata = value.find(stringValue(CodingKeys::richLinkMetadata));
    const outside::Data* data = metadata ? metadata->asData() : nullptr;
    if (!data) return mismatch(stringValue(CodingKeys::richLinkMetadata));
    context.richLinkMetadata = *data;
    return context;
}

namespace {

// The launch event for the messaging app, or why it cannot be made.
outside::Result<std::pair<std::filesystem::path, outside::desktop::LaunchEvent>> launchRequest(const Action::MessagesLaunchContext& context) {
    using outside::desktop::EventDescriptor;
    outside::KeyedArchiver archiver;
    archiver.encodeValue(outside::KeyedArchive::kRootObjectKey, context.encoded());
    auto archive = archiver.finish();
    // The archive is made before the application is looked up, so an archiver error comes back
    // first, even when no messaging app is installed.
    if (!archive) return std::move(archive).error();

    // This URL serves to find the application that handles the scheme; it is not opened itself.
    const auto smsURL = outside::URL::parse("sms:");
    if (!smsURL) return Action::SendGroupInviteMessageActionError::make();
    auto launcher = outside::desktop::ApplicationLauncher::shared();
    const auto application = launcher->applicationURLForURL(*smsURL);
    if (!application) return Action::SendGroupInviteMessageActionError::make();
    const auto bundleIdentifier = launcher->bundleIdentifierOfApplicationAtURL(*application);
    if (!bundleIdentifier) return Action::SendGroupInviteMessageActionError::make();

    // The descriptor holds the identifier's characters alone, with no terminating zero.
    auto target = EventDescriptor::make(fourCharCode("bund"), outside::Data(bundleIdentifier->begin(), bundleIdentifier->end()));
    if (!target) return Action::SendGroupInviteMessageActionError::make();
    auto parameter = EventDescriptor::make(fourCharCode("shud"), std::move(*archive));
    if (!parameter) return Action::SendGroupInviteMessageActionError::make();

    outside::desktop::LaunchEvent event;
    event.eventClass = fourCharCode("msgs");
    event.eventID = fourCharCode("mscp");
    event.target = std::move(*target);
    event.returnID = -1;
    event.transactionID = 0;
    event.setParameter(fourCharCode("shud"), std::move(*parameter));
    return std::make_pair(*application, std::move(event));
}

}  // namespace

void VXSendGroupInviteMessageAction::operator()(const VXSharingGroup& group, const std::vector<VXGroupMember>& invitedMembers,
                                                Completion completion) const {
    // Filled before the work changes queue, because `group` and `invitedMembers` are references
    // that need not outlive this call.
    MessagesLaunchContext context;
    context.recipients.reserve(invitedMembers.size());
    for (const auto& member : invitedMembers) context.recipients.push_back(member.handle.rawValue);
    context.richLinkMetadata = group.invitationLinkMetadata();
    // Owns the completion and can be copied: the job below uses it for its own failure or hands it
    // on to the launcher.
    auto finish = [completion = std::move(completion)](std::optional<outside::Error> error) {
        // Queued even when the caller is already on the main queue, so the completion cannot run
        // there before this call returns. An empty completion is allowed and is skipped.
        outside::dispatch::Queue::main()->async([completion, error = std::move(error)] {
            if (completion) completion(error);
        });
    };
    outside::dispatch::Queue::global()->async([context = std::move(context), finish = std::move(finish)] {
        auto request = launchRequest(context);
        if (!request) return finish(std::move(request).error());
        outside::desktop::ApplicationLauncher::shared()->openApplicationAtURL(request->first, request->second, finish);
    });
}
