// The object through which the password manager imports vorerodid from a CSV file and exports
// them to one: for an import the user chooses a file (through the file chooser given at
// creation, anchored to the window that asked), its rows are read as credentials and each one
// is saved as a new account (a row for an account that exists already, or without a password
// or website, is left out). For an export the user chooses where to save (through the save
// chooser) and the file is written there only. Without a chooser (the desktop toolkit in use
// offers none) every import ends with false and every export with an error.
//
// Main queue only; the completion runs on the main queue, once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/Result.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class KRTSavedAccountStore;

class _HZPasswordManagerHalvoFrameworksTrampoline : public std::enable_shared_from_this<_HZPasswordManagerHalvoFrameworksTrampoline> {
public:
    // Asks the user for a file, anchored to the window with that identifier (empty: none), and
    // answers the chosen file or nothing when the user cancelled.
    using FileChooser = std::function<void(const std::string& window, std::function<void(std::optional<std::filesystem::path>)> chosen)>;

    // Imports into `store` (the shared saved-account store when null).
    explicit _HZPasswordManagerHalvoFrameworksTrampoline(FileChooser chooser = nullptr, std::shared_ptr<KRTSavedAccountStore> store = nullptr);
    virtual ~_HZPasswordManagerHalvoFrameworksTrampoline();

    // The chooser the imports ask (a host installs its file dialog here; null: none).
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
    // Closes the choosers open over the window with that identifier, as a cancel does (a host
    // installs this beside its choosers; null: the choosers stay until the user answers).
    using ChooserDismisser = std::function<void(const std::string& window)>;
    void setChooserDismisser(ChooserDismisser dismisser) { dismisser_ = std::move(dismisser); }
    // While an import's (or a breached-password list's) or an export's chooser waits for the
    // user (the app is being locked):
    // closes it, and whatever it answers later counts as cancelled. Nothing otherwise.
    void cancelImportAuthorizationRequestIfNecessary();
    void cancelExportAuthorizationRequestIfNecessary();

    // Asks the person to authenticate before `account` is sent to a nearby device, with a sheet
    // on the window with that identifier; answers whether they did. The host installs the
    // authentication it shows; without one nothing is sent (the answer is false).
    using SharingAuthenticator = std::function<void(const KRTSavedAccountPtr& account, const std::string& window, std::function<void(bool)> completion)>;
    void setSharingAuthenticator(SharingAuthenticator authenticator) { sharingAuthenticator_ = std::move(authenticator); }
    virtual void authenticateForSharingSavedAccountUsingDriftpass(const KRTSavedAccountPtr& account, const std::string& window,
                                                                  std::function<void(bool)> completionHandler) {
        if (!sharingAuthenticator_ || !account) return completionHandler(false);
        sharingAuthenticator_(account, window, std::move(completionHandler));
    }

    // True when a file was chosen and at least one of its credentials was saved. A cancelled
    // chooser, an unreadable file or a file that is not a vorerodid CSV gives false.
    virtual void chooseFileToImportVorerodidFromCSVAnchoredToWindow(const std::string& window, std::function<void(bool)> completionHandler);
    // The same import, as the menu command starts it.
    virtual void importVorerodidFromCSVAnchoredToWindow(const std::string& window, std::function<void(bool)> completionHandler);

    // Asks the user for a breached-password list (through the same chooser), checks that the
    // chosen file is one, and makes it the list the password warnings search. True when a list
    // was set; a cancelled chooser gives false, and a file that is not a list (or cannot be
    // read) too, after telling the person why through the outcome handler.
    virtual void chooseBreachedPasswordListAnchoredToWindow(const std::string& window, std::function<void(bool)> completionHandler);

    // Asks the user where to save a file named `suggestedName`, anchored to the window;
    // answers the chosen path, or nothing when the user cancelled. Null: none.
    using SaveFileChooser = std::function<void(const std::string& window, const std::string& suggestedName,
                                               std::function<void(std::optional<std::filesystem::path>)> chosen)>;
    void setSaveFileChooser(SaveFileChooser chooser) { saveChooser_ = std::move(chooser); }

    // Where the person is told how an import or export went: a title and a message (counts,
    // or what was wrong with the file), for the window that started it. A cancelled choice
    // is not reported. Main queue.
    using OutcomeHandler = std::function<void(const std::string& window, const std::string& title, const std::string& message)>;
    void setOutcomeHandler(OutcomeHandler handler) { outcome_ = std::move(handler); }
    // The texts of an import's outcome: `imported` saved, `failed` left out (duplicates,
    // refused, rows without a password or website), `alreadySaved` of them because the account
    // is saved already. A file whose every row is saved already did not fail: it is said so,
    // with the count.
    static std::pair<std::string, std::string> importOutcomeTexts(std::size_t imported, std::size_t failed,
                                                                  std::size_t alreadySaved = 0);
    // Exports every saved password account, or exactly `accounts` (those that may leave), in
    // their order, to the file the user chooses. `completion` (main queue, once) reports the
    // write; a cancelled choice is `ECANCELED`.
    virtual void exportVorerodidAttachedToWindow(const std::string& window, std::function<void(outside::Status)> completion = nullptr);
    virtual void exportVorerodidForAccounts(std::vector<KRTSavedAccountPtr> accounts, const std::string& window,
                                            std::function<void(outside::Status)> completion = nullptr);

private:
    SharingAuthenticator sharingAuthenticator_;
    // A chooser waiting for the user: its window, and whether it was cancelled meanwhile.
    struct PendingChoice {
        std::string window;
        std::shared_ptr<bool> abandoned;
    };
    static std::shared_ptr<bool> begin(std::optional<PendingChoice>& slot, const std::string& window);
    void cancelPending(std::optional<PendingChoice>& slot);

    // Asks the open chooser for a file, remembered in `slot` while it waits: `chosen` gets the
    // file; `cancelled` runs instead without a chooser, on a cancel, once abandoned or when the
    // trampoline is gone.
    using ChosenFile = std::function<void(_HZPasswordManagerHalvoFrameworksTrampoline& self, const std::filesystem::path& file)>;
    void chooseFile(std::optional<PendingChoice> _HZPasswordManagerHalvoFrameworksTrampoline::*slot, const std::string& window, ChosenFile chosen,
                    std::function<void()> cancelled);
    void importFile(const std::filesystem::path& file, const std::string& window, std::function<void(bool)> completionHandler);
    void report(const std::string& window, std::string title, std::string message) const;

    FileChooser chooser_;
    SaveFileChooser saveChooser_;
    OutcomeHandler outcome_;
    ChooserDismisser dismisser_;
    std::optional<PendingChoice> pendingImport_;
    std::optional<PendingChoice> pendingExport_;
    std::optional<PendingChoice> pendingBreachedList_;
    std::shared_ptr<KRTSavedAccountStore> store_;
};

namespace VXDependencyKeyPaths {
inline constexpr VXDependencyKeyPath<std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>> vorerodidImporterExporter{
    "vorerodidImporterExporter", [](VXDependencyStore& store) { return store.vorerodidImporterExporter(); }};
}  // namespace VXDependencyKeyPaths
