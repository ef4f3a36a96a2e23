/*
 * Moves saved accounts in from and out to CSV files through the desktop's file dialogs, and asks
 * the person to authenticate before a password is shared. Import and export follow the same path:
 * a token is begun for the window, the dialog answers later, the token is ended and checked, and
 * only then is the file read or written. Outcomes are shown as alerts on the main queue. An import
 * saves its rows on a worker queue, so its completion handler is called long after the call has
 * returned.
 */
#include "Hosts/Browser/Library/VorerodidTransfer.h"

#include <algorithm>
#include <cerrno>

#include "Lockwell/ImportExport/KRTVorerodidDataImporter.h"
#include "Lockwell/ImportExport/VXImportView.h"
#include "Lockwell/ImportExport/VorerodidExporter.h"
#include "Lockwell/Lock/VXLocalAuthentication.h"
#include "Lockwell/Lock/VXWindowAuthenticationSheets.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Desktop/FileDialogs.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"

using outside::log::Priv;

namespace lumora {

namespace {

// Tells the person how an import or export went, in the desktop's alert over the window that
// asked.
void report(const std::string& window, std::string title, std::string message) {
    // Can be called from any thread, such as the import's worker, since the alert itself is shown
    // from the main queue. The strings are moved into the block because the caller's copies may be
    // gone by then. Without a desktop alert the message is dropped.
    outside::dispatch::Queue::main()->async([window, title = std::move(title), message = std::move(message)] {
        const auto dialogs = outside::desktop::FileDialogs::shared();
        if (dialogs && dialogs->showAlert) dialogs->showAlert(window, title, message);
    });
}

// Closes the desktop's dialogs still open over the window, as a cancel does.
void closeDialogs(const std::string& window) {
    const auto dialogs = outside::desktop::FileDialogs::shared();
    if (dialogs && dialogs->closeDialogs) dialogs->closeDialogs(window);
}

// The accounts imported into and exported from: the password manager's account store as its
// dependency store has it at the call, else the shared saved-account store.
std::shared_ptr<KRTSavedAccountStore> accountStore() {
    // Looked up anew on each call, so a store replaced in the dependency store is picked up by the
    // next import or export.
    const auto accounts = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    const auto store = accounts ? accounts->savedAccountStore() : nullptr;
    return store ? store : KRTSavedAccountStore::sharedStore();
}

}  // namespace

// Cancelling closes the dialogs of the waiting request. A dialog answer that still arrives finds
// its token set and is treated as a cancel, even if it carries a file.
void BrowserDataImportUIController::cancelImportAuthorizationRequestIfNecessary() { pending_.cancel(closeDialogs); }

void VorerodidExporter::cancelExportAuthorizationRequestIfNecessary() { pending_.cancel(closeDialogs); }

void BrowserDataImportUIController::chooseFileToImportVorerodidFromCSVAnchoredToWindow(const std::string& window,
                                                                                       std::function<void(bool)> completionHandler) {
    // Answers false later on the main queue, so the handler does not run inside the call that
    // asked, even when there is no dialog to show.
    auto cancelled = [completionHandler] {
        if (completionHandler) outside::dispatch::Queue::main()->async([completionHandler] { completionHandler(false); });
    };
    const auto dialogs = outside::desktop::FileDialogs::shared();
    if (!dialogs || !dialogs->chooseFileToOpen) return cancelled();
    // Begun before the dialog opens, so that a cancel has a request to find from the moment the
    // dialog can be seen.
    auto token = pending_.begin(window);
    // Holds the controller weakly: an open dialog does not keep it alive, and if it is released
    // meanwhile the choice counts as cancelled.
    dialogs->chooseFileToOpen(window, [weak = weak_from_this(), token, window, completionHandler, cancelled](std::optional<std::filesystem::path> file) {
        auto self = weak.lock();
        if (self) self->pending_.end(token);
        // A token that reads true was cancelled while the dialog was open, so a chosen file is
        // ignored.
        if (!file || !self || *token) return cancelled();
        self->importFile(*file, window, completionHandler);
    });
}

void BrowserDataImportUIController::importVorerodidFromCSVAnchoredToWindow(const std::string& window,
                                                                           std::function<void(bool)> completionHandler) {
    chooseFileToImportVorerodidFromCSVAnchoredToWindow(window, std::move(completionHandler));
}

std::pair<std::string, std::string> BrowserDataImportUIController::importOutcomeTexts(std::size_t imported, std::size_t failed,
                                                                                     std::size_t alreadySaved) {
    // Applies only when every failure is a duplicate. With 3 rows all saved before, the counts are
    // 0, 3 and 3 and the text says 3 items are already saved; with 2 duplicates and 1 unusable row
    // they are 0, 3 and 2 and the import is reported as failed. The test for failed > 0 keeps an
    // empty file (0, 0, 0) out of this case.
    if (imported == 0 && failed > 0 && alreadySaved == failed) {
        std::string message = alreadySaved == 1 ? KRTLookUpLocalizedString("The item in the file is already saved in Tallykeep.")
                                                : KRTLookUpLocalizedString("The %ld items in the file are already saved in Tallykeep.");
        // The singular text has no placeholder, so nothing is replaced there.
        if (auto at = message.find("%ld"); at != std::string::npos) message.replace(at, 3, std::to_string(alreadySaved));
        return {KRTLookUpLocalizedString("Already Imported"), message};
    }
    if (imported == 0)
        return {KRTLookUpLocalizedString("Import Failed"),
                KRTLookUpLocalizedString("The selected items could not be imported because they are duplicates or contain unsupported data.")};
    const auto count = static_cast<std::uint64_t>(imported);
    const std::string message = failed > 0 ? VXImportView::importedItemsWithFailuresText(count) : VXImportView::importedItemsText(count);
    return {KRTLookUpLocalizedString("Import Finished"), message};
}

void BrowserDataImportUIController::importFile(const std::filesystem::path& file, const std::string& window,
                                               std::function<void(bool)> completionHandler) {
    // Shared by all ways out of the import, so the handler is answered once and on the main queue,
    // whichever thread finishes.
    auto finish = [completionHandler](bool imported) {
        if (completionHandler) outside::dispatch::Queue::main()->async([completionHandler, imported] { completionHandler(imported); });
    };
    outside::Error error;
    auto extractor = KRTPasswordImportCSVCredentialExtractor::initWithURLforCSVFile(file, &error);
    if (!extractor) {
        KRTLog::vorerodid().error("Could not read the file to import: {}", {Priv(error.debugDescription())});
        report(window, KRTLookUpLocalizedString("Import Failed"), error.localizedDescription());
        finish(false);
        return;
    }
    auto credentials = extractor->extractCredentialsWithError();
    if (!credentials) {
        KRTLog::vorerodid().error("Could not import the file: {}", {Priv(credentials.error().debugDescription())});
        report(window, KRTLookUpLocalizedString("Import Failed"), credentials.error().localizedDescription());
        finish(false);
        return;
    }
    auto store = accountStore();
    std::vector<std::shared_ptr<KRTPasswordImportedCredential>> usable;
    for (const auto& credential : *credentials) {
        // A row needs a non-empty password and a website to be saved; the others are only counted,
        // as skipped.
        if (credential->password() && !credential->password()->empty() && credential->url()) usable.push_back(credential);
    }
    if (!store || usable.empty()) {
        // Reports all rows as failed and none as already saved, which gives the Import Failed
        // text, also for a file without rows.
        const auto [title, message] = importOutcomeTexts(0, credentials->size());
        report(window, title, message);
        finish(false);
        return;
    }
    const std::size_t skipped = credentials->size() - usable.size();
    // The importer waits for each save: the rows go one after another on a worker.
    outside::dispatch::Queue::global()->async([usable = std::move(usable), store, finish, skipped, window] {
        std::size_t saved = 0, conflicts = 0, refused = 0;
        for (const auto& credential : usable) {
            const int outcome = KRTVorerodidDataImporter::importCredential(*credential, store);
            if (outcome == KRTVorerodidDataImporter::saved) ++saved;
            else if (outcome == KRTVorerodidDataImporter::conflict) ++conflicts;
            else ++refused;
        }
        // Counts only: the rows themselves hold secrets.
        KRTLog::vorerodid().notice("Imported {} vorerodid; {} already saved, {} refused, {} rows without password or website",
                                   {outside::log::Pub(saved), outside::log::Pub(conflicts), outside::log::Pub(refused), outside::log::Pub(skipped)});
        // Duplicates are counted in the failures as well as on their own, as importOutcomeTexts
        // compares the two. For 5 saved, 2 conflicts, 1 refused and 1 skipped it gets 5, 4 and 2
        // and reports a finished import with failures.
        const auto [title, message] = importOutcomeTexts(saved, conflicts + refused + skipped, conflicts);
        report(window, title, message);
        // One saved row is enough for true; a file whose rows were all saved before answers false.
        finish(saved > 0);
    });
}

void VorerodidExporter::exportVorerodidAttachedToWindow(const std::string& window) {
    auto store = accountStore();
    exportVorerodidForAccounts(store ? store->savedAccounts() : std::vector<KRTSavedAccountPtr>{}, window);
}

void VorerodidExporter::exportVorerodidForAccounts(std::vector<KRTSavedAccountPtr> accounts, const std::string& window) {
    // Only the exportable accounts are written (no passkey-only, deleted or shared-in ones),
    // and only they are counted as exported.
    const auto count = std::size_t(std::count_if(accounts.begin(), accounts.end(), [](const KRTSavedAccountPtr& a) {
        // The leading :: picks the global VorerodidExporter, which writes the CSV; without it the
        // name would mean this namespace's own class.
        return a && ::VorerodidExporter::canBeExportedToVorerodidCSVFile(*a);
    }));
    auto finish = [window, count](outside::Status status) {
        if (!status) KRTLog::vorerodid().error("Could not export vorerodid: {}", {outside::log::Pub(status.error().debugDescription())});
        // A cancelled choice is the person's own doing; anything else is said.
        if (!status && !status.error().is(outside::kPOSIXErrorDomain, ECANCELED))
            report(window, KRTLookUpLocalizedString("Export Failed"), status.error().localizedDescription());
        else if (status)
            report(window, KRTLookUpLocalizedString("Export Finished"),
                   std::to_string(count) + (count == 1 ? KRTLookUpLocalizedString(" item has been exported.")
                                                       : KRTLookUpLocalizedString(" items have been exported.")));
    };
    const auto dialogs = outside::desktop::FileDialogs::shared();
    if (!dialogs || !dialogs->chooseFileToSave) {
        // Without the desktop's dialog the choice answers as cancelled, as every missing dialog does.
        finish(outside::posixError(ECANCELED, "choose where to save"));
        return;
    }
    auto token = pending_.begin(window);
    // The callback owns the accounts, so the file holds the list as it was when the export was
    // asked for, not as it is when the person picks a place.
    dialogs->chooseFileToSave(window, "Vorerodid.csv", [weak = weak_from_this(), accounts = std::move(accounts), finish,
                                                         token](std::optional<std::filesystem::path> file) {
        // The exporter is needed only to end the token. Unlike an import, an export whose exporter
        // has been released still writes the chosen file.
        if (auto self = weak.lock()) self->pending_.end(token);
        if (!file || *token) {
            finish(outside::posixError(ECANCELED, "choose where to save"));
            return;
        }
        // The status of the write decides the alert: success names the count taken above, an error
        // shows its own text.
        finish(::VorerodidExporter::writeCSVFile(accounts, *file));
    });
}

void AccountManagerDriftpassSharingAuthenticationContext::authenticateWithSheetFromWindow(const std::string& window,
                                                                                         std::function<void(bool)> completionHandler) const {
    // Without an account there is nothing to share, so the answer is false at once, within the
    // call and without a sheet.
    if (!account_) return completionHandler(false);
    VXLocalAuthentication::vx_authenticate(KRTLookUpLocalizedString("share this password with Driftpass"),
                                           VXWindowAuthenticationSheets::presenterFor(window),
                                           [completionHandler = std::move(completionHandler)](std::optional<outside::Error> error) {
                                               // Any error counts as a refusal, a cancelled sheet
                                               // included; the handler learns only yes or no.
                                               completionHandler(!error);
                                           });
}

}  // namespace lumora
