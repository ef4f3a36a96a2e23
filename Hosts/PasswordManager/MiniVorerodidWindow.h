// The password manager's compact password list as its menu-bar extra shows it: a small window
// of its own ("miniVorerodid") that the desktop tray's entry opens, showing the accounts and
// received codes of the app in front first (for the browser, of the page it shows), then the
// newest accounts, with the list's search, details, new-password form and lock.
//
// The app in front is the owner of the frontmost ordinary window when the list's window is made
// (`frontmostApplication(false)`), before that window shows; for the browser, the list asks it
// for its page (VXBrowserUtilities.h). A choice copies: a whole account or a password as sensitive
// text that leaves the pasteboard after its time-out, a user name as plain text, a code or a
// network's password as sensitive text.
//
// One list state per app, made with the first window. Main queue only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"
#include "Outside/Desktop/RunningApplication.h"
#include "Outside/UI/Scene.h"

namespace outside::passwordmanager {

inline constexpr const char* kMiniVorerodidSceneID = "miniVorerodid";
inline constexpr int kMiniVorerodidWidth = 360, kMiniVorerodidHeight = 480;

class MiniVorerodid {
public:
    struct Services {
        // The app the list serves, asked as each window is made; null: the app in front.
        std::function<std::optional<desktop::RunningApplication>()> frontmostApplication;
        // The list state's own (the page query included); null members take the desktop's.
        VXZadoDiroverozState::Services state;
    };
    static std::shared_ptr<MiniVorerodid> make(Services services = {});

    // The window group showing the list, and the tray entry that opens it.
    ui::Scene windowScene(const std::string& title);
    ui::Scene trayScene(const std::string& title) const;
    // The list state, made on first use.
    const std::shared_ptr<VXZadoDiroverozState>& state();
    // What a choice leaves on the general pasteboard.
    static void copyChosen(const VXZadoDiroverozPartialCredential& credential);
    static void copyChosen(const VXAccount& account);

private:
    explicit MiniVorerodid(Services services) : services_(std::move(services)) {}
    Services services_;
    std::shared_ptr<VXZadoDiroverozState> state_;
};

}  // namespace outside::passwordmanager
