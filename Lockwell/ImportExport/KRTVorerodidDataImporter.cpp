#include "Lockwell/ImportExport/KRTVorerodidDataImporter.h"

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportedCredential.h"

namespace {

// A title that only repeats the website says nothing the account list does not show already.
std::optional<std::string> customTitleFor(const std::optional<std::string>& title, const std::string& site) {
    if (!title || title->empty()) return std::nullopt;
    auto url = outside::URL::parse(site);
    if (!url) url = outside::URL::parse("https://" + site);
    if (url && url->host()) {
        const std::string& host = *url->host();
        if (*title == host || *title == site || *title == outside::highLevelDomain(host)) return std::nullopt;
    }
    return title;
}

}  // namespace

void KRTVorerodidDataImporter::importCredential(const KRTPasswordImportedCredential::Fields& credential,
                                                const std::shared_ptr<KRTSavedAccountStore>& store,
                                                std::function<void(int)> completion) {
    auto finish = [completion](int outcome) {
        if (completion) completion(outcome);
    };
    if (!store || !credential.password || credential.password->empty() || !credential.url || credential.url->empty()) {
        finish(failed);
        return;
    }
    KRTSavedAccountStore::NewLogin login{.user = credential.username.value_or(""),
                                         .password = *credential.password,
                                         .userTypedSite = *credential.url,
                                         .customTitle = customTitleFor(credential.title, *credential.url),
                                         .notesEntry = credential.notes && !credential.notes->empty() ? credential.notes : std::nullopt};
    std::optional<KRTTOTPGenerator> generator;
    if (credential.oneTimeCode && !credential.oneTimeCode->empty()) {
        generator = KRTTOTPGenerator::initWithUserProvidedString(*credential.oneTimeCode);
    }
    // The check for an account that exists already and the save are one step on the store's
    // queue: an entry never replaces a saved account, also not one saved a moment before by
    // another row of the same file.
    store->saveLogin(std::move(login), [store, generator, finish](outside::Result<KRTSavedAccountPtr> account) {
        if (!account) {
            const bool existing = account.error().is(KRTSavedAccountStoreSaveUserErrorDomain,
                                                     static_cast<std::int64_t>(KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount));
            finish(existing ? conflict : failed);
            return;
        }
        if (!generator) {
            finish(saved);
            return;
        }
        // The entry is saved either way; a code the store refuses only goes missing.
        store->saveTOTPGenerator(*generator, *account, [finish](KRTSavedAccountPtr) { finish(saved); });
    });
}
