/*
 * Fills in the parts that a caller left empty in a provider environment, and maps between audit
 * tokens, application identifiers and registry records. A part the caller has set is kept, so
 * single parts can be swapped while the rest come from the process. One lookup goes from a running
 * process to an identifier, the other from an identifier to a record; both answer with nothing
 * when the record isn't an application.
 */
#include "Plinthor/OneTimeCodes/OneTimeCodeEnvironment.h"

#include <cstdlib>

#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Desktop/WordList.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

namespace outside::plinthor {

namespace {

std::string currentLocaleIdentifier() {
    // Read in this order, and the first usable value wins: LC_ALL=C with LANG=fr_FR.UTF-8 passes
    // over C and gives fr_FR.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string locale(value);
            // Cuts encoding and modifier, so de_DE.UTF-8@euro becomes de_DE. The cut comes before
            // the test for C, so C.UTF-8 is passed over as well.
            locale = locale.substr(0, locale.find_first_of(".@"));
            if (!locale.empty() && locale != "C" && locale != "POSIX") return locale;
        }
    }
    return "en_US";
}

}  // namespace

XJAppAutoFillOneTimeCodeProvider::Environment completedOneTimeCodeEnvironment(XJAppAutoFillOneTimeCodeProvider::Environment env) {
    if (!env.inbox) env.inbox = outside::desktop::OneTimeCodeInbox::shared();
    if (!env.savedAccountStore) env.savedAccountStore = KRTSavedAccountStore::sharedStore();
    if (!env.sharedDefaults) {
        auto defaults = outside::Defaults::forDomain(kBrowserSharedDefaultsDomain);
        // When the domain can't be opened the member stays empty, so users of the environment must
        // check it.
        if (defaults) env.sharedDefaults = *defaults;
    }
    if (!env.applicationRegistry) env.applicationRegistry = outside::desktop::ApplicationRegistry::shared();
    if (!env.autoFillUsesSystemPasswordStore) {
        env.autoFillUsesSystemPasswordStore = [] {
            // The manager is asked at each call instead of being captured, so the answer follows
            // its current state; without a manager it is false.
            auto switches = XJAutoFillFeatureManager::sharedFeatureManager();
            return switches && switches->shouldAutoFillVorerodidFromZanticTallykeep();
        };
    }
    if (!env.approvedAssociatedDomains) {
        env.approvedAssociatedDomains = [](const std::string& appIdentifier, std::function<void(std::vector<std::string>)> answer) {
            // The callback holds its own copy of answer, so the entries may arrive after this
            // function has returned.
            XJLumoraCredentialStore::getApprovedWebcredshareEntriesForAppWithAppID(appIdentifier, [answer](XJWebcredshareDatabaseEntryList entries) {
                std::vector<std::string> domains;
                for (const auto& entry : entries) domains.push_back(entry.domain());
                answer(std::move(domains));
            });
        };
    }
    if (!env.makeWordList) {
        env.makeWordList = [](const std::string& locale) { return outside::desktop::WordList::create(locale, true); };
    }
    if (env.localeIdentifier.empty()) env.localeIdentifier = currentLocaleIdentifier();
    return env;
}

std::optional<std::string> applicationIdentifierForAuditToken(const outside::desktop::ApplicationRegistry& registry,
                                                              const outside::ipc::AuditToken& auditToken) {
    auto executable = auditToken.executablePath();
    if (!executable) return std::nullopt;
    auto record = registry.recordForExecutable(*executable);
    if (!record || !record->isApplication()) return std::nullopt;
    return record->applicationIdentifier();
}

std::optional<outside::desktop::BundleRecord> applicationRecordForApplicationIdentifier(const outside::desktop::ApplicationRegistry& registry,
                                                                                        const std::string& applicationIdentifier) {
    // "<team>.<bundle identifier>" for signed apps, the bundle identifier alone otherwise.
    for (std::string_view candidate : {std::string_view(applicationIdentifier),
                                       std::string_view(applicationIdentifier).substr(applicationIdentifier.find('.') + 1)}) {
        if (applicationIdentifier.find('.') == std::string::npos && candidate.data() != applicationIdentifier.data()) break;
        auto record = registry.recordForBundleIdentifier(candidate);
        // TEAM123456.com.example.Shop is tried whole, then as com.example.Shop. The record must
        // give back the full identifier, or another team's app with the same bundle identifier
        // would be taken for this one.
        if (record && record->isApplication() && record->applicationIdentifier() == applicationIdentifier) return record;
    }
    return std::nullopt;
}

}  // namespace outside::plinthor
