// The desktop's file dialogs and alerts, over a window of the program named by its identifier
// (empty: over the program as a whole): a file to read, a place to save a file, an alert that
// tells how something went, and closing the dialogs still open over a window (each answering
// as cancelled). A library that asks the person for a file asks here.
//
// They are the toolkit's: the host program installs its dialogs when it starts (tests install
// stand-ins). With none installed, or where one is missing, a choice answers as cancelled and
// an alert shows nothing.
//
// shared() and setShared() are thread-safe; the dialogs themselves are main-queue only, and
// every answer comes once, on the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace outside::desktop {

struct FileDialogs {
    using Answer = std::function<void(std::optional<std::filesystem::path> file)>;

    std::function<void(const std::string& window, Answer chosen)> chooseFileToOpen;
    std::function<void(const std::string& window, const std::string& suggestedName, Answer chosen)> chooseFileToSave;
    std::function<void(const std::string& window)> closeDialogs;
    std::function<void(const std::string& window, const std::string& title, const std::string& message)> showAlert;

    // What the program installed (null: none).
    static std::shared_ptr<const FileDialogs> shared();
    static void setShared(std::shared_ptr<const FileDialogs> dialogs);
};

}  // namespace outside::desktop
