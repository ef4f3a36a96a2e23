// The desktop's named sharing services, as an app hands items (links, texts) to one of them:
// the service is made by name with a delegate, performs with a list of items and tells the
// delegate whether they were shared, asks it for the window to anchor its interface to, and
// takes its interface down on request.
//
// This desktop offers no sharing service: unless the host program installs a maker for a name,
// making a service of that name gives none. Tests install their own.
//
// A service and its delegate live on the main queue; the makers may be installed from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"

namespace outside::desktop {

// The service that sends to a nearby device of the person's own.
inline constexpr std::string_view kNearbySharingServiceName = "com.zantic.share.Driftpass";

// A window as sharing interfaces are anchored to it: the window system's name for it. The
// window holds it; a delegate keeps a weak reference, which ends when the window closes.
using SharingWindow = std::shared_ptr<const std::string>;

class SharingService;

class SharingServiceDelegate {
public:
    virtual ~SharingServiceDelegate();
    virtual void didShareItems(SharingService& service, const std::vector<std::string>& items) = 0;
    virtual void didFailToShareItems(SharingService& service, const std::vector<std::string>& items, const Error& error) = 0;
    // The window the interface is shown over; none when it has gone.
    virtual SharingWindow sourceWindowForShareItems(SharingService& service, const std::vector<std::string>& items) = 0;
};

class SharingService {
public:
    using Maker = std::function<std::shared_ptr<SharingService>()>;

    virtual ~SharingService();
    // Shows the service's interface for `items`; the delegate hears how it ended.
    virtual void perform(const std::vector<std::string>& items) = 0;
    // Takes the interface down; `completion` runs once it is gone.
    virtual void dismiss(std::function<void()> completion) = 0;

    // Held weakly: the delegate owns the service, not the other way round.
    std::weak_ptr<SharingServiceDelegate> delegate;

    // The service of that name with `delegate`, or null where the desktop offers none.
    static std::shared_ptr<SharingService> named(std::string_view name, std::weak_ptr<SharingServiceDelegate> delegate);
    // Installs (or, with an empty maker, removes) the maker for a name.
    static void setMaker(std::string_view name, Maker maker);
};

}  // namespace outside::desktop
