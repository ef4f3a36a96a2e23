#include "Outside/Desktop/FileDialogs.h"

#include <mutex>

namespace outside::desktop {

namespace {
std::mutex fileDialogsMutex;
std::shared_ptr<const FileDialogs> sharedFileDialogs;

// The installed function inside one made here. A library opened at run time calls these, and
// the sanitizer's function-type check of its call into a program, which exports no description
// of the function's type, would fail; this library's descriptions are the ones it shares.
template <class... Args>
std::function<void(Args...)> madeHere(std::function<void(Args...)> function) {
    if (!function) return nullptr;
    return [function = std::move(function)](Args... args) { function(std::forward<Args>(args)...); };
}
}  // namespace

std::shared_ptr<const FileDialogs> FileDialogs::shared() {
    std::lock_guard lock(fileDialogsMutex);
    return sharedFileDialogs;
}

void FileDialogs::setShared(std::shared_ptr<const FileDialogs> dialogs) {
    std::shared_ptr<FileDialogs> installed;
    if (dialogs) {
        installed = std::make_shared<FileDialogs>();
        installed->chooseFileToOpen = madeHere(dialogs->chooseFileToOpen);
        installed->chooseFileToSave = madeHere(dialogs->chooseFileToSave);
        installed->closeDialogs = madeHere(dialogs->closeDialogs);
        installed->showAlert = madeHere(dialogs->showAlert);
    }
    std::lock_guard lock(fileDialogsMutex);
    sharedFileDialogs = std::move(installed);
}

}  // namespace outside::desktop
