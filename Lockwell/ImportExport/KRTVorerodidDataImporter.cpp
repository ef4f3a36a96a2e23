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

int KRTVorerodidDataImporter::importCredential(const KRTPasswordImportedCredential& credential,
                                               const std::shared_ptr<KRTSavedAccountStore>& savedAccountStore) {
    const auto& password = credential.password();
    const auto& url = credential.url();
    if (!savedAccountStore || !password || password->empty() || !url || url->empty()) return failed;
    const auto& notes = credential.notes();
    KRTSavedAccountStore::NewLogin login{.user = credential.username().value_or(""),
                                         .password = *password,
                                         .userTypedSite = *url,
                                         .customTitle = customTitleFor(credential.title(), *url),
                                         .notesEntry = notes && !notes->empty() ? notes : std::nullopt};
    std::optional<KRTTOTPGenerator> generator;
    if (const auto& code = credential.oneTimeCode(); code && !code->empty()) generator = KRTTOTPGenerator::initWithUserProvidedString(*code);
    // The check for an account that exists already and the save are one step on the store's
    // queue: an entry never replaces a saved account, also not one saved a moment before by
    // another row of the same file.
    auto account = savedAccountStore->saveLoginSync(std::move(login));
    if (!account) {
        const bool existing = account.error().is(KRTSavedAccountStoreSaveUserErrorDomain,
                                                 static_cast<std::int64_t>(KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount));
        return existing ? conflict : failed;
    }
    // The entry is saved either way; a code the store refuses only goes missing.
    if (generator) (void)savedAccountStore->saveTOTPGeneratorSync(*generator, *account);
    return saved;
}
