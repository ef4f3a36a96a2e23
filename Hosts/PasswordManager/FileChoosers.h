// FileChoosers: how the password manager app asks the user for a file to import from, for
// a place to export to, and for an image of a verification code's QR code. `dialogs()` answers with Qt file dialogs, modal to the window that
// asked (or to the app when none is given); tests put stand-ins in their place. Each chooser
// answers once, on the main queue: the chosen path, or nothing when the user cancelled. The
// answer is the only path the app then reads or writes.
//
// Qt's GUI thread only (the main queue of the process).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace outside::passwordmanager {

struct FileChoosers {
    using Answer = std::function<void(std::optional<std::filesystem::path>)>;

    std::function<void(QWidget* window, Answer chosen)> open;
    std::function<void(QWidget* window, Answer chosen)> openImage;
    std::function<void(QWidget* window, const std::string& suggestedName, Answer chosen)> save;
    // Tells the user how an import or export went (an alert over the window).
    std::function<void(QWidget* window, const std::string& title, const std::string& message)> outcome;
    // Closes the file dialogs open over the window, each answering as cancelled.
    std::function<void(QWidget* window)> dismiss;

    static FileChoosers dialogs();
};

}  // namespace outside::passwordmanager
