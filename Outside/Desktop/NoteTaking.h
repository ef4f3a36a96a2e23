// The desktop's note-taking service, as the browser uses it: notes that keep a link to a web
// page with a highlighted passage and a preview. Its pieces: a link context client (the link
// contexts stored for a user activity; creating and showing a contextual link for one), a
// notes activation observer (whether the floating note window is visible, and a handler told
// of each change) and the device's eligibility.
//
// This desktop has no note-taking app: the service is absent (shared() answers null) unless
// the host program installs one. A UserActivity is a plain value of what the browser hands
// such a service: the page's URL and the three link context properties.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/Base/Value.h"

namespace outside::desktop {

class LinkContextClient {
public:
    using FetchCompletion = std::function<void(std::optional<std::vector<Value::Dictionary>> contexts, std::optional<Error> error)>;

    virtual ~LinkContextClient();
    virtual void fetchLinkContextsForUserActivity(const UserActivity& activity, FetchCompletion completion) = 0;
    virtual bool canCreateContextualLinks() const = 0;
    virtual void createAndShowContextualLink(const UserActivity& activity, const Data& previewMetadata, bool preferNewDocument,
                                             std::function<void(std::optional<Error>)> completion) = 0;
};

class NotesActivationObserver {
public:
    virtual ~NotesActivationObserver();
    virtual bool isNotesVisible() const = 0;
};

class NoteTakingService {
public:
    virtual ~NoteTakingService();
    virtual bool isDeviceEligible() const = 0;
    // None when the client cannot be made.
    virtual std::shared_ptr<LinkContextClient> makeLinkContextClient() = 0;
    // The handler hears each visibility change, on any thread.
    virtual std::shared_ptr<NotesActivationObserver> makeActivationObserver(std::function<void(bool visible)> handler) = 0;

    static std::shared_ptr<NoteTakingService> shared();
    static void setShared(std::shared_ptr<NoteTakingService> service);
};

}  // namespace outside::desktop
