// The desktop has no settings application that hosts panes of other programs. These two
// interfaces are the least a host of such panes needs: the pane's side, which the host tells
// what to show, and the host's side, which the pane may keep a reference to. A program that
// embeds the password manager's settings (the browser's settings, a settings shell) is the
// host here.
//
// Implementations say their own threading; the coordinator side may be called on any thread.
#pragma once

#include <functional>
#include <string>

namespace outside::desktop {

class SettingsExtensionHost {
public:
    virtual ~SettingsExtensionHost() = default;
};

class SettingsExtensionCoordinator {
public:
    virtual ~SettingsExtensionCoordinator() = default;
    // Runs `body`, the host's change of selection, at once.
    virtual void willSelect(std::function<void()> body) = 0;
    // Shows the element a resource key names (a section, a details request or a link).
    virtual void revealElementForKey(const std::string& key) = 0;
};

}  // namespace outside::desktop
