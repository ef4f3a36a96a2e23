// PasswordManagerWindows: the password manager app's windows and menu bar. It runs the app's
// main window group through an AppHost shown by the Qt application host, so every main window
// gets the menu bar built from the app's commands (read against the focused window), and its
// file choosers and alerts are the desktop's (Outside/Desktop/FileDialogs.h) for as long as it
// lives. Each
// main window publishes itself (as the focused main window and as the current window of its
// views) under an anchor of its own; a chooser opened for an anchor is modal to that window.
//
// Item windows ("itemDetails", opened by the views with a coded VXItem::ID) show one account
// or Wi-Fi network each, and Wi-Fi details windows ("wifiDetails", opened with a coded
// VXWiFiDetailWindowID) one network, behind the lock screen, titled with the item's title.
//
// The compact password list ("miniVorerodid", MiniVorerodidWindow.h) opens from the desktop
// tray's entry in a small window of its own. The settings window (VXHalvoAppSettingsView)
// opens from the application menu's "Settings…" (Ctrl+,); on internal installs the debug
// settings window (DebugSettingsWindow.h) from its "Debug Settings…".
//
// The first main window keeps the root model the links given at start are opened in; a new
// window makes its own.
//
// Qt's GUI thread only, which runs the dispatch main queue; one at a time (the desktop's file
// dialogs are shared by the process).
#pragma once

#include <memory>
#include <string>

#include "Hosts/PasswordManager/FileChoosers.h"
#include "Hosts/PasswordManager/MiniVorerodidWindow.h"

class QWidget;

namespace outside::ui {
class AppHost;
namespace qt {
class Application;
}
}  // namespace outside::ui

namespace outside::passwordmanager {

class PasswordManagerWindows {
public:
    // `miniVorerodid`: how the compact list learns the app in front and its page (the
    // desktop's when empty).
    explicit PasswordManagerWindows(FileChoosers choosers = FileChoosers::dialogs(), MiniVorerodid::Services miniVorerodid = {});
    // Takes its dialogs back out of the desktop.
    ~PasswordManagerWindows();
    PasswordManagerWindows(const PasswordManagerWindows&) = delete;
    PasswordManagerWindows& operator=(const PasswordManagerWindows&) = delete;

    ui::AppHost& host();
    ui::qt::Application& application();
    // Opens a link (a verification-code or migration link, one of the app's own) in a main
    // window that takes it: not one showing a sheet; a new main window when none does.
    // False when no window took it.
    bool openURL(const std::string& url);
    // Opens the compact password list's window (as the tray's entry does), and its Qt window
    // while it is open (else null).
    void openMiniVorerodid();
    QWidget* miniVorerodidWindow();
    // The Qt window of the main window with that anchor; null once it has gone.
    QWidget* windowFor(const std::string& anchor);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::passwordmanager
