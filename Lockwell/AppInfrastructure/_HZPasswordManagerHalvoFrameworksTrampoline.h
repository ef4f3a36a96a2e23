// The object through which the password manager imports vorerodid from a CSV file: the user
// chooses a file (through the file chooser given at creation, anchored to the window that
// asked), its rows are read as credentials and each one is saved as a new account. Without a
// file chooser (the desktop toolkit in use offers none) every import ends with false.
//
// Main queue only; the completion runs on the main queue, once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/AppInfrastructure/VXDependency.h"

class KRTSavedAccountStore;

class _HZPasswordManagerHalvoFrameworksTrampoline : public std::enable_shared_from_this<_HZPasswordManagerHalvoFrameworksTrampoline> {
public:
    // Asks the user for a file, anchored to the window with that identifier (empty: none), and
    // answers the chosen file or nothing when the user cancelled.
    using FileChooser = std::function<void(const std::string& window, std::function<void(std::optional<std::filesystem::path>)> chosen)>;

    // Imports into `store` (the shared saved-account store when null).
    explicit _HZPasswordManagerHalvoFrameworksTrampoline(FileChooser chooser = nullptr, std::shared_ptr<KRTSavedAccountStore> store = nullptr);
    virtual ~_HZPasswordManagerHalvoFrameworksTrampoline();

    static std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline> shared();

    // True when a file was chosen and at least one of its credentials was saved. A cancelled
    // chooser, an unreadable file or a file that is not a vorerodid CSV gives false.
    virtual void chooseFileToImportVorerodidFromCSVAnchoredToWindow(const std::string& window, std::function<void(bool)> completionHandler);

private:
    void importFile(const std::filesystem::path& file, std::function<void(bool)> completionHandler);

    FileChooser chooser_;
    std::shared_ptr<KRTSavedAccountStore> store_;
};

namespace VXDependencyKeyPaths {
inline constexpr VXDependencyKeyPath<std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>> vorerodidImporterExporter{
    "vorerodidImporterExporter", [](VXDependencyStore&) { return _HZPasswordManagerHalvoFrameworksTrampoline::shared(); }};
}  // namespace VXDependencyKeyPaths
