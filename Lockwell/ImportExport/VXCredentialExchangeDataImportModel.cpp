#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"

#include <algorithm>

#include "Lockwell/ImportExport/KRTVorerodidDataImporter.h"
#include "Lockwell/ImportExport/VXImportableItemDisplayName.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportedCredential.h"

using Model = VXCredentialExchangeDataImportModel;

namespace {

std::int64_t algorithmCode(HZImportableCredential::TOTP::Algorithm algorithm) {
    switch (algorithm) {
    case HZImportableCredential::TOTP::Algorithm::sha256: return 1;
    case HZImportableCredential::TOTP::Algorithm::sha512: return 2;
    case HZImportableCredential::TOTP::Algorithm::sha1: break;
    }
    return 0;
}

std::optional<std::string> valueOf(const HZEditableField& field) {
    if (!field) return std::nullopt;
    return field->value;
}

std::optional<std::string> hostOf(const std::string& address) {
    auto url = outside::URL::parse(address);
    if (!url) return std::nullopt;
    return url->percentEncodedHost();
}

// What one item's credentials give, gathered in their order.
struct Gathered {
    std::optional<std::string> userName;
    std::optional<std::string> password;
    std::vector<std::string> urls;
    std::optional<std::string> notes;
    std::optional<outside::URL> codeURL;
    std::optional<HZImportableCredential::Passkey> passkey;
};

Gathered gather(const HZImportableItem& item, Model::FailedItem& record) {
    Gathered g;
    bool haveNotes = false;
    for (const auto& credential : item.credentials) {
        if (const auto* login = std::get_if<HZImportableCredential::BasicAuthentication>(&credential.value)) {
            g.userName = valueOf(login->userName);
            g.password = valueOf(login->password);
            g.urls = item.urls();
        } else if (const auto* note = std::get_if<HZImportableCredential::Note>(&credential.value)) {
            if (!haveNotes) {
                g.notes = note->content.value;
                haveNotes = true;
            }
        } else if (const auto* passkey = std::get_if<HZImportableCredential::Passkey>(&credential.value)) {
            g.passkey = *passkey;
        } else if (const auto* code = std::get_if<HZImportableCredential::TOTP>(&credential.value)) {
            if (g.codeURL) continue;
            if (!g.userName) g.userName = code->userName;
            if (code->secret.empty()) continue;
            auto generator = KRTTOTPGenerator::initWithKeyData(code->secret, outside::Date::fromUnixSeconds(0), code->period, code->digits,
                                                               algorithmCode(code->algorithm), code->issuer, code->userName, std::nullopt);
            if (!generator) continue;
            g.codeURL = generator->exportableURL();
        } else {
            record.reason.insert(Model::FailureReason::unsupportedCredentialType);
        }
    }
    return g;
}

}  // namespace

// One walk over the batch, and the item it is at.
struct VXCredentialExchangeDataImportModel::Walk {
    ImportTaskPtr task;
    // The task of the caller that awaits the walk (startImportAsync), when it gave one.
    ImportTaskPtr callerTask;
    bool isCancelled() const { return task->isCancelled() || (callerTask && callerTask->isCancelled()); }
    std::vector<HZImportableItem> items;
    std::function<void()> completion;
    FailedItem record;
    Gathered gathered;
};

VXCredentialExchangeDataImportModel::VXCredentialExchangeDataImportModel(HZExportedCredentialData data,
                                                                         std::shared_ptr<KRTSavedAccountStore> store,
                                                                         ProgressHandler handler)
    : credentialData(std::move(data)), accountStore(std::move(store)), progressHandler(std::move(handler)) {}

std::shared_ptr<Model> VXCredentialExchangeDataImportModel::make(HZExportedCredentialData credentialData,
                                                                 std::shared_ptr<KRTSavedAccountStore> accountStore,
                                                                 ProgressHandler progressHandler) {
    return std::shared_ptr<Model>(new Model(std::move(credentialData), std::move(accountStore), std::move(progressHandler)));
}

std::shared_ptr<Model> VXCredentialExchangeDataImportModel::make(HZExportedCredentialData credentialData,
                                                                 std::shared_ptr<KRTSavedAccountStore> accountStore) {
    return make(std::move(credentialData), std::move(accountStore), nullptr);
}

std::shared_ptr<Model> VXCredentialExchangeDataImportModel::make(HZExportedCredentialData credentialData) {
    return make(std::move(credentialData), KRTSavedAccountStore::sharedStore(), nullptr);
}

std::int64_t VXCredentialExchangeDataImportModel::numberOfItemsImportedSuccessfully() const {
    return completedItemCount.get() - numberOfItemsThatFailedToImport();
}

std::int64_t VXCredentialExchangeDataImportModel::numberOfItemsThatFailedToImport() const {
    return static_cast<std::int64_t>(failedItems.get().size());
}

void VXCredentialExchangeDataImportModel::prepareForImport() {
    if (auto running = importTask.get()) running->cancel();
    // A walk begun by startImportAsync is in no importTask, yet a new start replaces it too:
    // left running, it would hand every remaining item to the store a second time, beside the
    // new walk, and count each into the new walk's count, past the size of the batch.
    if (currentWalk_) currentWalk_->cancel();
    completedItemCount.set(0);
    importInProgress.set(true);
}

void VXCredentialExchangeDataImportModel::startImport() {
    prepareForImport();
    auto task = std::make_shared<ImportTask>();
    currentWalk_ = task;
    importTask.set(task);
    // The task holds the model weakly: a model nobody shows any more is not imported.
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), task] {
        if (auto self = weak.lock()) self->importAllItems(task, nullptr);
    });
}

void VXCredentialExchangeDataImportModel::startImportAsync(std::function<void()> completion, ImportTaskPtr callerTask) {
    prepareForImport();
    currentWalk_ = std::make_shared<ImportTask>();
    importAllItems(currentWalk_, std::move(completion), std::move(callerTask));
}

void VXCredentialExchangeDataImportModel::importAllItems(ImportTaskPtr task, std::function<void()> completion, ImportTaskPtr callerTask) {
    auto walk = std::make_shared<Walk>();
    walk->task = std::move(task);
    walk->callerTask = std::move(callerTask);
    walk->items = credentialData.allItems();
    walk->completion = std::move(completion);
    importItem(std::move(walk), 0);
}

void VXCredentialExchangeDataImportModel::importItem(std::shared_ptr<Walk> walk, std::size_t index) {
    auto finished = [walk] {
        if (walk->completion) walk->completion();
    };
    if (walk->isCancelled()) {
        finished();
        return;
    }
    if (index == walk->items.size()) {
        importInProgress.set(false);
        importDidComplete.set(true);
        KRTLog::credentialExchange().info("Import completed. Failed: {} | Completed: {} | Total: {}",
                                          {outside::log::Pub(failedItems.get().size()), outside::log::Pub(completedItemCount.get()),
                                           outside::log::Pub(walk->items.size())});
        finished();
        return;
    }
    const HZImportableItem& item = walk->items[index];
    walk->record = FailedItem{outside::UUID::random(), item.title, {}, std::nullopt, std::nullopt};
    currentItemTitle.set(displayName(item));
    walk->gathered = gather(item, walk->record);

    auto self = shared_from_this();
    auto onMain = [](std::function<void()> step) { outside::dispatch::Queue::main()->async(std::move(step)); };
    // The end of the item: the record (when it failed), the count, then the next item.
    auto endItem = [self, walk, index, onMain] {
        if (!walk->record.reason.empty()) {
            auto failed = self->failedItems.get();
            failed.push_back(walk->record);
            self->failedItems.set(std::move(failed));
        }
        // Counted also when a new start replaced this walk while the item was under way: its
        // record is kept too, so the imported count (the count less the records) stays right,
        // though the count may then pass the size of the batch by that one item.
        self->completedItemCount.set(self->completedItemCount.get() + 1);
        onMain([self, walk, index] { self->importItem(walk, index + 1); });
    };
    auto passkeyStep = [self, walk, index, endItem, onMain] {
        if (!walk->gathered.passkey) {
            endItem();
            return;
        }
        const auto& passkey = *walk->gathered.passkey;
        const HZImportableItem& item = walk->items[index];
        std::optional<KRTSavedAccountStore::PasskeyLargeBlob> largeBlob;
        std::optional<outside::Data> prfWithUV;
        std::optional<outside::Data> prfWithoutUV;
        if (passkey.fido2Extensions) {
            if (const auto& blob = passkey.fido2Extensions->largeBlob) {
                largeBlob = KRTSavedAccountStore::PasskeyLargeBlob{blob->data,
                                                                   static_cast<std::uint64_t>(std::max<std::int64_t>(blob->uncompressedSize, 0))};
            }
            if (const auto& hmac = passkey.fido2Extensions->hmacCredentials) {
                prfWithUV = hmac->credentialWithUV;
                prfWithoutUV = hmac->credentialWithoutUV;
            }
        }
        const outside::Date now = outside::Date::now();
        auto completion = [walk, endItem, onMain](KRTSavedAccountPtr account) {
            onMain([walk, endItem, account] {
                const auto& passkey = *walk->gathered.passkey;
                const std::string& title = walk->record.title;
                if (!account) {
                    KRTLog::credentialExchange().error("Error while importing passkey");
                    walk->record.reason.insert(FailureReason::passkeyImportFailed);
                    if (!walk->record.domain) walk->record.domain = passkey.relyingPartyIdentifier;
                    if (!walk->record.userName) walk->record.userName = passkey.userName;
                    endItem();
                    return;
                }
                if (!title.empty()) account->setCustomTitle(title, true);
                endItem();
            });
        };
        self->accountStore->savePasskey(passkey.userName, outside::base64Encode(passkey.credentialID), passkey.relyingPartyIdentifier,
                                        passkey.userHandle, passkey.key, item.created.value_or(now), item.lastModified.value_or(now), nullptr, largeBlob, prfWithUV, prfWithoutUV,
                                        std::move(completion));
    };

    // The password step runs for every item, also one that gathered nothing: which entries
    // it takes is the importer's business, and its outcome decides whether the item failed.
    const Gathered& g = walk->gathered;
    std::optional<std::string> firstURL = g.urls.empty() ? std::nullopt : std::optional<std::string>(g.urls.front());
    std::optional<outside::URL> webAddress;
    if (firstURL) {
        // Exported addresses are absolute URLs (the exchange reads one written without a
        // scheme under https), so the typed-string guess is left for an address that does not
        // read back as one.
        webAddress = outside::URL::parse(*firstURL);
        if (!webAddress || webAddress->scheme().empty()) webAddress = lumora_bestURLForUserTypedString(*firstURL);
    }
    const auto record = KRTPasswordImportedCredential::initWithUser(g.userName, g.password, webAddress, g.codeURL, currentItemTitle.get().value_or(""),
                                                                    g.notes, 0);
    // The importer waits for the store's writes: it runs off the main queue, and the item goes
    // on there with its outcome.
    outside::dispatch::Queue::global()->async([self, walk, record, firstURL, passkeyStep, onMain] {
        const int outcome = KRTVorerodidDataImporter::importCredential(*record, self->accountStore);
        onMain([self, walk, firstURL, passkeyStep, outcome] { self->importedPassword(walk, outcome, firstURL, passkeyStep); });
    });
}

void VXCredentialExchangeDataImportModel::importedPassword(const std::shared_ptr<Walk>& walk, int outcome,
                                                           const std::optional<std::string>& firstURL, const std::function<void()>& passkeyStep) {
    const Gathered& g = walk->gathered;
    if (outcome != KRTVorerodidDataImporter::saved) {
        if (outcome == KRTVorerodidDataImporter::conflict) {
            KRTLog::credentialExchange().error("Error while importing password; the error was a conflict");
            walk->record.reason.insert(FailureReason::conflict);
        } else {
            KRTLog::credentialExchange().error("Error while importing password; the error was unknown");
            walk->record.reason.insert(FailureReason::unknownError);
        }
        walk->record.domain = firstURL ? hostOf(*firstURL) : std::nullopt;
        walk->record.userName = g.userName;
    }
    // Whatever the outcome, an account for the first site gets the item's other sites.
    auto url = firstURL ? outside::URL::parse(*firstURL) : std::nullopt;
    auto account = accountStore->savedAccountForURL(url, g.userName, g.password);
    if (!account || g.urls.size() < 2) {
        passkeyStep();
        return;
    }
    std::vector<std::string> sites;
    for (std::size_t i = 1; i < g.urls.size(); ++i) sites.push_back(hostOf(g.urls[i]).value_or(g.urls[i]));
    accountStore->saveAdditionalSites(sites, account, [passkeyStep](KRTSavedAccountPtr) { outside::dispatch::Queue::main()->async(passkeyStep); });
}
