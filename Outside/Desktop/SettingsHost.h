// The system settings host's page interface: a settings page it shows reports where the
// person is (the page's icon, title, the path of panes above it and a deep link back to it),
// so that the host can list the page in its history and search and come back to it.
//
// This desktop has no settings host of that kind: unless the host program installs one,
// reports go nowhere. Tests install their own.
//
// shared() and setShared() are thread-safe; a host's didNavigate runs on the caller's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace outside::desktop {

struct SettingsNavigationEvent {
    // The system graphic icon named for the page.
    std::string graphicIconName;
    std::string title;
    // The panes above the page, outermost first.
    std::vector<std::string> navigationComponents;
    std::string deepLink;
    bool operator==(const SettingsNavigationEvent&) const = default;
};

class SettingsHost {
public:
    // The scheme of the host's deep links and the identifier of its General pane.
    static constexpr const char* navigationScheme = "settings-navigation";
    static constexpr const char* generalPaneIdentifier = "com.zantic.settings.general";

    virtual ~SettingsHost();
    virtual void didNavigate(const SettingsNavigationEvent& event) = 0;

    // The host the program installed; null on this desktop otherwise.
    static std::shared_ptr<SettingsHost> shared();
    static void setShared(std::shared_ptr<SettingsHost> host);
    // Tells the installed host, when there is one.
    static void report(const SettingsNavigationEvent& event);
};

}  // namespace outside::desktop
