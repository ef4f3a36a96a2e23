// lumora-passwords: the saved-account store from the command line. Adds, lists, shows,
// changes, deletes, recovers and moves saved accounts, prints verification codes, lists
// password warnings and watches for changes made by other programs. Passwords are read from standard input (never from the
// command line, where other users could read them); with a terminal the echo is turned off.
// A profile connected to a groups server (connect-groups) brings its shared groups' accounts
// in step with the server before each command and, after a command changed one of them, again
// before it exits.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GroupsClient.h"
#include "Keystile/CredentialExchange/HZExchangeFile.h"
#include "Keystile/CredentialExchange/KRTSavedAccountStoreExtras.h"
#include "Lockwell/ImportExport/KRTVorerodidDataImporter.h"
#include "Lockwell/ImportExport/VorerodidExporter.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Crypto/ShortRun.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Vaultring/VaultringError.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"

namespace {

// Text from the command line or a file, in a message to the terminal: escape sequences and line
// breaks are shown, not acted on.
std::string shown(std::string_view text) { return outside::lm::printableText(text); }

constexpr const char* kUsage = R"(usage: lumora-passwords [--store DIR] COMMAND [ARGS]
       lumora-passwords --help

  add SITE USER [--title T] [--notes N] [--group G] [--totp]
                            save an account; the password is read from standard input,
                            then (with --totp) a verification-code setup key or otpauth link
  list [--deleted | --never-saved | --codes] [--search TEXT]
  show ID [--reveal]        one account (the password and the earlier ones only with --reveal)
  change ID [--user U] [--password] [--title T] [--notes N] [--site S]... [--totp | --no-totp]
                            --password reads the new password from standard input, --totp
                            then a setup key or otpauth link
  code ID                   the account's current verification code
  delete ID                 move to Recently Deleted (remove for good when already there)
  recover ID                bring back from Recently Deleted
  move ID GROUP|--personal  move into a shared group or back to your own passwords
  warnings                  weak, reused and compromised passwords
  watch                     print a line whenever the saved accounts change
  export FILE [--csv]       write every saved account, with its passkey and verification
                            code, to FILE in the credential exchange format (owner-only);
                            with --csv the passwords as a CSV file (title, website, user
                            name, password, notes, verification code)
  import FILE               save the accounts, passkeys and verification codes of an
                            exchange file, or the passwords of a CSV file exported by a
                            password manager or browser; an account already saved for the
                            same user name and website is left as it is
  connect-groups --server URL --address ADDRESS
                            share groups with other people through the groups server at
                            URL (http or https) as ADDRESS (the account's address there);
                            the device token is read from standard input
  groups                    the groups and invitations the groups server has for you:
                            identifier, name, whether you own it, and its members

ID is the start of an account's identifier, as "list" shows it. GROUP is a group's
identifier, as "groups" shows it.

With a profile connected to a groups server, every command first brings the shared groups'
accounts in step with the server, and a command that changed an account of a group does so
again before it ends; when the server cannot be reached, the change stays saved here, goes
with the next command, and the command ends with status 75.

Options:
  --store DIR      the secure item store's folder (default $XDG_DATA_HOME/lumora/vaultring)
  --title T        the account's title (add, change)
  --notes N        the account's notes (add, change)
  --group G        save into the shared group G (add)
  --totp           also read a verification-code setup key or otpauth link (add, change)
  --no-totp        remove the account's verification codes (change)
  --user U         the new user name (change)
  --password       read a new password from standard input (change)
  --site S         the account's websites, one option each (change)
  --deleted        list Recently Deleted accounts
  --never-saved    list the sites marked never to save
  --codes          list the accounts with verification codes
  --search TEXT    list the accounts that match TEXT, best first
  --reveal         show the password (show)
  --personal       move back to your own passwords (move)
  --csv            write a CSV file (export)
  --server URL     the groups server (connect-groups)
  --address ADDRESS  your address on the groups server (connect-groups)
  --help           print this help

See the manual: man lumora-passwords (docs/man/lumora-passwords.1.md)
)";

struct Args {
    std::vector<std::string> positional;
    std::multimap<std::string, std::string> options;
    std::vector<std::string> flags;

    std::optional<std::string> option(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional(it->second);
    }
    bool flag(const std::string& name) const { return std::find(flags.begin(), flags.end(), name) != flags.end(); }
};

Args parse(int argc, char** argv, int from) {
    static const std::vector<std::string> valued = {"--title", "--notes", "--group", "--search", "--user", "--site", "--store",
                                                    "--server", "--address"};
    Args args;
    for (int i = from; i < argc; ++i) {
        std::string a = argv[i];
        if (std::find(valued.begin(), valued.end(), a) != valued.end() && i + 1 < argc) {
            args.options.emplace(a, argv[++i]);
        } else if (a.rfind("--", 0) == 0) {
            args.flags.push_back(a);
        } else {
            args.positional.push_back(a);
        }
    }
    return args;
}

// A password or setup key is one line of at most this many bytes; longer input is refused
// rather than read without end.
constexpr std::size_t kMaximumSecretBytes = 4096;

}  // namespace

// One line of standard input, without echo on a terminal. Nothing (after saying why) when the
// line is too long, holds a NUL byte (which the store could keep but not hand back whole) or
// cannot be read. A line that never ends is refused once it passes the cap.
std::optional<std::string> lumora_passwords::readSecret(const char* prompt, const char* what) {
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    auto line = outside::readStandardInputLine(kMaximumSecretBytes);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line && line.error().code == EFBIG) {
        std::fprintf(stderr, "lumora-passwords: the %s is longer than %zu bytes\n", what, kMaximumSecretBytes);
        return std::nullopt;
    }
    if (!line) {
        std::fprintf(stderr, "lumora-passwords: %s\n", line.error().localizedDescription().c_str());
        return std::nullopt;
    }
    std::string text = line->value_or(std::string());
    if (text.find('\0') != std::string::npos) {
        std::fprintf(stderr, "lumora-passwords: the %s contains a NUL byte\n", what);
        return std::nullopt;
    }
    return text;
}

namespace {

using namespace lumora_passwords;

// A verification-code generator from the next line of standard input (a setup key or link).
std::optional<KRTTOTPGenerator> readGenerator() {
    auto text = readSecret("Setup key or otpauth link: ", "setup key");
    if (!text) return std::nullopt;
    auto generator = KRTTOTPGenerator::fromUserProvidedString(*text);
    if (!generator) {
        std::fprintf(stderr, "lumora-passwords: %s\n", generator.error().localizedDescription().c_str());
        return std::nullopt;
    }
    return *generator;
}

// Runs a store call and waits for its completion.
template <typename Result, typename Call>
Result await(Call call) {
    std::promise<Result> promise;
    call([&](Result r) { promise.set_value(std::move(r)); });
    return promise.get_future().get();
}

std::string shortID(const KRTSavedAccount& a) { return a.uniqueIdentifier().substr(0, 8); }

// One account's line.
void printRow(const KRTSavedAccountStore::ListedAccount& a) {
    std::string flags;
    if (a.sharedGroupID) flags += " [group " + std::string(*a.sharedGroupID) + "]";
    if (a.hasPasskey) flags += " [passkey]";
    if (a.hasTOTPGenerators) flags += " [code]";
    if (a.isRecentlyDeleted) flags += " [deleted]";
    const std::string id(a.uniqueIdentifier.substr(0, 8));
    std::printf("%s  %-28s  %-28s%s\n", id.c_str(), std::string(a.effectiveTitle).c_str(), std::string(a.user).c_str(), flags.c_str());
}

void printRow(const KRTSavedAccount& a) { printRow(KRTSavedAccountStore::ListedAccount::of(a)); }

KRTSavedAccountPtr find(KRTSavedAccountStore& store, const std::string& prefix) {
    auto found = store.savedAccountsWithUniqueIdentifierPrefix(prefix);
    if (!found) {
        std::fprintf(stderr, "lumora-passwords: cannot read the password store: %s\n", found.error().localizedDescription().c_str());
        return nullptr;
    }
    if (found->size() > 1) {
        std::fprintf(stderr, "lumora-passwords: more than one account starts with %s\n", shown(prefix).c_str());
        return nullptr;
    }
    if (found->empty()) {
        std::fprintf(stderr, "lumora-passwords: no account starts with %s\n", shown(prefix).c_str());
        return nullptr;
    }
    return found->front();
}

// Whether the profile is connected to a groups server, and whether this run changed an
// account of a shared group (which then goes to the server before the run ends).
bool connectedToGroupsServer = false;
bool changedGroupAccount = false;

void noteChange(const KRTSavedAccount& account) {
    if (account.sharedGroupID()) changedGroupAccount = true;
}

// Accounts go only into a group that exists: one of the user's shared groups (on the groups
// server, for a connected profile), or one that already holds accounts. Says why on standard
// error when not.
bool groupExists(KRTSavedAccountStore& store, const std::string& group) {
    const KRTSavedAccount::GroupID id{group};
    if (connectedToGroupsServer) {
        const auto has = groupsServerHasGroup(group);
        if (has && !*has) std::fprintf(stderr, "lumora-passwords: there is no shared group \"%s\"\n", shown(group).c_str());
        return has.value_or(false);
    }
    auto known = outside::lockwell::LocalSharingGroups::standard().group(id);
    if (!known) {
        std::fprintf(stderr, "lumora-passwords: cannot read the shared groups: %s\n", known.error().localizedDescription().c_str());
        return false;
    }
    if (!*known && store.savedAccountsForGroupID(id).empty()) {
        std::fprintf(stderr, "lumora-passwords: there is no shared group \"%s\"\n", shown(group).c_str());
        return false;
    }
    return true;
}

int add(KRTSavedAccountStore& store, const Args& args) {
    if (args.positional.size() != 2) return std::fprintf(stderr, "%s", kUsage), 64;
    const auto& site = args.positional[0];
    const auto& user = args.positional[1];
    // Checked before the password is asked for, so nothing is typed in vain.
    if (auto group = args.option("--group"); group && !groupExists(store, *group)) return 1;
    auto password = readSecret("Password: ", "password");
    if (!password) return 1;
    std::optional<KRTTOTPGenerator> generator;
    if (args.flag("--totp") && !(generator = readGenerator())) return 1;
    KRTSavedAccountStore::NewLogin login{.user = user, .password = *password, .userTypedSite = site,
                                         .customTitle = args.option("--title"), .notesEntry = args.option("--notes"),
                                         .groupID = args.option("--group")};
    auto result = await<outside::Result<KRTSavedAccountPtr>>([&](auto done) { store.saveLogin(std::move(login), done); });
    if (!result) {
        std::fprintf(stderr, "lumora-passwords: the account was not saved: %s\n", result.error().localizedDescription().c_str());
        return 1;
    }
    auto saved = *result;
    noteChange(*saved);
    if (generator) {
        auto withCode = await<KRTSavedAccountPtr>([&](auto done) { store.saveTOTPGenerator(*generator, saved, done); });
        if (!withCode) {
            // Half an account is not what was asked for: take it out again.
            await<bool>([&](auto done) { store.removeCredentialTypes(0xF, saved, [done] { done(true); }); });
            return std::fprintf(stderr, "lumora-passwords: the verification code could not be stored; nothing was saved\n"), 1;
        }
        saved = withCode;
    }
    printRow(*saved);
    return 0;
}

int code(KRTSavedAccountStore& store, const Args& args) {
    if (args.positional.size() != 1) return std::fprintf(stderr, "%s", kUsage), 64;
    auto a = find(store, args.positional[0]);
    if (!a) return 1;
    if (!a->hasTOTPGenerators()) return std::fprintf(stderr, "lumora-passwords: %s has no verification code\n", shortID(*a).c_str()), 1;
    const auto& generator = a->totpGenerators().front();
    auto current = generator.currentCode();
    if (!current) return std::fprintf(stderr, "lumora-passwords: the code's period has not started yet\n"), 1;
    std::printf("%s  (%.0f s left)\n", current->c_str(), generator.timeRemainingInCurrentInterval());
    return 0;
}

// The store is opened without snapshots: the rows are read once, and only what they print
// is kept of each account until all are in order.
int list(KRTSavedAccountStore& store, const Args& args) {
    using Listing = KRTSavedAccountStore::Listing;
    const Listing listing = args.flag("--deleted")       ? Listing::recentlyDeleted
                            : args.flag("--never-saved") ? Listing::neverSaveMarkers
                            : args.flag("--codes")       ? Listing::withTOTPGenerators
                                                         : Listing::savedAccounts;
    auto listed = store.listSavedAccounts(listing, args.option("--search"), [](const auto& a) { printRow(a); });
    if (!listed) {
        std::fprintf(stderr, "lumora-passwords: cannot read the password store: %s\n", listed.error().localizedDescription().c_str());
        return 1;
    }
    return 0;
}

int show(KRTSavedAccountStore& store, const Args& args) {
    if (args.positional.size() != 1) return std::fprintf(stderr, "%s", kUsage), 64;
    auto a = find(store, args.positional[0]);
    if (!a) return 1;
    std::printf("id:        %s\ntitle:     %s\nuser:      %s\npassword:  %s\n", a->uniqueIdentifier().c_str(),
                a->effectiveTitle().c_str(), a->user().value_or("").c_str(),
                args.flag("--reveal") ? a->password().value_or("").c_str() : (a->password() ? "********" : ""));
    for (const auto& s : a->siteURLStrings()) std::printf("site:      %s\n", s.c_str());
    for (const auto& s : a->additionalSites()) std::printf("also:      %s\n", s.c_str());
    if (a->notesEntry()) std::printf("notes:     %s\n", a->notesEntry()->c_str());
    if (a->sharedGroupID()) std::printf("group:     %s\n", a->sharedGroupID()->rawValue.c_str());
    std::printf("codes:     %s\n", a->hasTOTPGenerators() ? "yes" : "no");
    if (a->isRecentlyDeleted()) std::printf("deleted:   %s\n", a->recentlyDeletedDate()->iso8601().c_str());
    // The history's passwords other than the account's own, from both lists: each password
    // entry's password and the one it replaced. A generated password kept there before a
    // change and then saved as the account's is the current one, not an earlier one.
    std::vector<KRTSavedAccountPasswordHistoryItem> items;
    for (const auto* list : {&a->historyItems(), &a->sharedHistoryRecords()}) {
        for (const auto& item : *list) {
            if (!item.isPasswordEntry()) continue;
            items.push_back(item);
            if (item.oldPassword) items.push_back(KRTSavedAccountPasswordHistoryItem::initWithDate(item.date().addingSeconds(-1), *item.oldPassword, item.type()));
        }
    }
    std::erase_if(items, [&](const auto& item) { return a->password() && item.password == *a->password(); });
    // A password that several entries hold is listed once, at its newest.
    std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x.date() > y.date(); });
    std::set<std::string> listed;
    std::erase_if(items, [&](const auto& item) { return !listed.insert(item.password).second; });
    std::printf("history:   %zu earlier password(s)\n", items.size());
    // Revealed, the earlier passwords too, newest first: one of them may still be the site's.
    if (args.flag("--reveal")) {
        std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x.date() > y.date(); });
        for (const auto& item : items) std::printf("earlier:   %s\n", item.password.c_str());
    }
    return 0;
}

// Why the store refuses a change, in the order the store checks.
std::string refusalReason(const KRTSavedAccount& account, const KRTSavedAccountChangeRequest& request) {
    if (account.userIsNeverSaveMarker()) return "a never-saved site has nothing to change";
    if (request.password && request.password->empty() && account.credentialTypes() == KRTSavedAccountCredentialTypePassword) {
        return "the new password is empty";
    }
    if (request.sites) {
        for (const auto& site : *request.sites) {
            if (!KRTSavedAccountStore::getProtectionSpaceAndHighLevelDomainForUserTypedSite(site)) return "not a valid website: " + site;
        }
    }
    return "another saved account has this user name for this website";
}

int change(KRTSavedAccountStore& store, const Args& args) {
    if (args.positional.size() != 1) return std::fprintf(stderr, "%s", kUsage), 64;
    auto a = find(store, args.positional[0]);
    if (!a) return 1;
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(a);
    request->user = args.option("--user");
    request->customTitle = args.option("--title");
    request->notesEntry = args.option("--notes");
    request->removesTOTPGenerators = args.flag("--no-totp");
    if (args.options.count("--site")) {
        std::vector<std::string> sites;
        for (auto [it, end] = args.options.equal_range("--site"); it != end; ++it) sites.push_back(it->second);
        request->sites = sites;
    }
    if (args.flag("--password")) {
        request->password = readSecret("New password: ", "password");
        if (!request->password) return 1;
    }
    if (args.flag("--totp") && !(request->totpGenerator = readGenerator())) return 1;
    if (!request->hasChanges()) return std::fprintf(stderr, "lumora-passwords: nothing to change\n"), 0;
    if (!store.canChangeSavedAccountWithRequest(*request)) {
        return std::fprintf(stderr, "lumora-passwords: %s\n", refusalReason(*a, *request).c_str()), 1;
    }
    auto changed = await<KRTSavedAccountPtr>([&](auto done) { store.changeSavedAccountWithRequest(request, done); });
    if (!changed) return std::fprintf(stderr, "lumora-passwords: the change was not saved\n"), 1;
    noteChange(*changed);
    printRow(*changed);
    return 0;
}

int remove(KRTSavedAccountStore& store, const Args& args) {
    if (args.positional.size() != 1) return std::fprintf(stderr, "%s", kUsage), 64;
    auto a = find(store, args.positional[0]);
    if (!a) return 1;
    noteChange(*a);
    if (a->isRecentlyDeleted() || a->userIsNeverSaveMarker()) {
        await<bool>([&](auto done) { store.removeCredentialTypes(0xF, a, [done] { done(true); }); });
        std::printf("removed %s for good\n", shortID(*a).c_str());
        return 0;
    }
    auto deleted = await<KRTSavedAccountPtr>([&](auto done) { store.moveCredentialTypesToRecentlyDeleted(0xF, a, done); });
    if (!deleted) return std::fprintf(stderr, "lumora-passwords: not deleted\n"), 1;
    std::printf("moved %s to Recently Deleted (kept %d days)\n", shortID(*deleted).c_str(),
                KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays());
    return 0;
}

int recover(KRTSavedAccountStore& store, const Args& args) {
    if (args.positional.size() != 1) return std::fprintf(stderr, "%s", kUsage), 64;
    auto a = find(store, args.positional[0]);
    if (!a) return 1;
    auto recovered = await<KRTSavedAccountPtr>([&](auto done) { store.recoverRecentlyDeletedSavedAccount(a, done); });
    if (!recovered) return std::fprintf(stderr, "lumora-passwords: %s is not in Recently Deleted\n", shortID(*a).c_str()), 1;
    noteChange(*recovered);
    printRow(*recovered);
    return 0;
}

int move(KRTSavedAccountStore& store, const Args& args) {
    const bool personal = args.flag("--personal");
    if (args.positional.size() != (personal ? 1u : 2u)) return std::fprintf(stderr, "%s", kUsage), 64;
    auto a = find(store, args.positional[0]);
    if (!a) return 1;
    std::optional<std::string> group = personal ? std::nullopt : std::optional(args.positional[1]);
    if (group && !groupExists(store, *group)) return 1;
    auto moved = await<bool>([&](auto done) { store._moveSavedAccount(a, group, done); });
    if (!moved) return std::fprintf(stderr, "lumora-passwords: cannot move (already there, or a conflicting account)\n"), 1;
    if (group || a->sharedGroupID()) changedGroupAccount = true;
    printRow(*store.savedAccountForUniqueIdentifier(a->uniqueIdentifier()));
    return 0;
}

int warnings(const std::shared_ptr<KRTSavedAccountStore>& store) {
    auto manager = KRTPasswordWarningManager::make(store, nullptr, vx_defaults());
    auto list = await<std::vector<KRTPasswordWarningPtr>>(
        [&](auto done) { manager->getAllWarningsForAllSavedAccountsWithCompletionHandler(done); });
    for (const auto& w : list) {
        std::string issues;
        if (w->issueTypes() & KRTPasswordWarningIssueTypeCompromised) issues += " compromised";
        if (w->issueTypes() & KRTPasswordWarningIssueTypeReused) issues += " reused";
        if (w->issueTypes() & KRTPasswordWarningIssueTypeWeak) issues += " weak";
        std::printf("%s  %-28s  %-20s %s%s\n", shortID(*w->savedAccount()).c_str(), w->savedAccount()->effectiveTitle().c_str(),
                    w->savedAccount()->user().value_or("").c_str(), issues.c_str(), w->hasBeenHidden() ? " (hidden)" : "");
    }
    return 0;
}

int watch(KRTSavedAccountStore& store) {
    std::mutex mutex;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTSavedAccountStoreDidChangeNotification), &store, nullptr, [&](const outside::Notification&) {
            std::lock_guard lock(mutex);
            std::printf("changed: %zu accounts\n", store.savedAccounts().size());
            std::fflush(stdout);
        });
    std::printf("watching %zu accounts\n", store.savedAccounts().size());
    std::fflush(stdout);
    ::pause();
    return 0;
}

// The passwords as a CSV file, written owner-only and atomically.
int exportCSV(KRTSavedAccountStore& store, const std::string& path) {
    const auto accounts = store.savedAccounts();
    const auto count = std::count_if(accounts.begin(), accounts.end(),
                                     [](const KRTSavedAccountPtr& a) { return a && VorerodidExporter::canBeExportedToVorerodidCSVFile(*a); });
    if (auto written = VorerodidExporter::writeCSVFile(accounts, path); !written) {
        std::fprintf(stderr, "lumora-passwords: the export was not written: %s\n", written.error().localizedDescription().c_str());
        return 1;
    }
    std::printf("Exported %zu %s\n", std::size_t(count), count == 1 ? "account" : "accounts");
    return 0;
}

// The whole store as one exchange document, written owner-only and atomically.
int exportTo(KRTSavedAccountStore& store, const Args& args) {
    if (args.positional.size() != 1) return std::fprintf(stderr, "%s", kUsage), 64;
    if (args.flag("--csv")) return exportCSV(store, args.positional[0]);
    HZImportableAccount account;
    const outside::UUID id = outside::UUID::random();
    account.id.assign(id.bytes().begin(), id.bytes().end());
    std::vector<KRTSavedAccountPtr> exported;
    for (const auto& saved : store.savedAccounts()) {
        if (saved->canBeExportedViaCredentialExchange()) exported.push_back(saved);
    }
    account.items = await<std::vector<HZImportableItem>>([&](auto done) { hz_importableItems(store, std::move(exported), done); });
    // The passkeys the passkey store keeps without an account of their own go too.
    if (auto appended = hz_appendPasskeyStoreItems(*store.passkeyStore(), account.items); !appended) {
        hz_wipeKeyMaterial(account.items);
        std::fprintf(stderr, "lumora-passwords: cannot read the passkeys: %s\n", appended.error().localizedDescription().c_str());
        return 1;
    }
    const std::size_t count = account.items.size();
    std::vector<HZImportableAccount> accounts;
    accounts.push_back(std::move(account));
    HZExportedCredentialData data(std::move(accounts), HZExportedCredentialData::FormatVersion::v1, "zantic.com", "Zantic Tallykeep",
                                  outside::dispatch::wallNow());
    auto written = hz_writeExchangeFile(args.positional[0], data);
    hz_wipeKeyMaterial(data.accounts.front().items);
    if (!written) {
        std::fprintf(stderr, "lumora-passwords: the export was not written: %s\n", written.error().localizedDescription().c_str());
        return 1;
    }
    std::printf("Exported %zu %s\n", count, count == 1 ? "account" : "accounts");
    return 0;
}

std::optional<std::string> valueOf(const HZEditableField& field) {
    if (!field) return std::nullopt;
    return field->value;
}

// What one item of an exchange document saves: its login (at its first site) with its note and
// first verification code, and its passkey as an account of its own.
struct ItemToSave {
    const HZImportableItem* item = nullptr;
    std::optional<KRTSavedAccountStore::NewLogin> login;
    std::optional<KRTTOTPGenerator> code;
    const HZImportableCredential::Passkey* passkey = nullptr;
};

// What the item holds, or why the document is refused: a verification code that cannot make
// codes (a setup key that is not Base32, none at all, a period or number of digits out of
// range) is a malformed credential. Credentials of other kinds are counted in `leftOut`.
outside::Result<ItemToSave> itemToSave(const HZImportableItem& item, std::size_t& leftOut) {
    ItemToSave toSave{.item = &item};
    std::optional<std::string> user, password, notes;
    for (const auto& credential : item.credentials) {
        if (const auto* login = std::get_if<HZImportableCredential::BasicAuthentication>(&credential.value)) {
            user = valueOf(login->userName);
            password = valueOf(login->password);
        } else if (const auto* note = std::get_if<HZImportableCredential::Note>(&credential.value)) {
            if (!notes) notes = note->content.value;
        } else if (const auto* totp = std::get_if<HZImportableCredential::TOTP>(&credential.value)) {
            const std::string code = "the verification code of " + item.displayTitle();
            if (totp->secret.empty())
                return outside::Error::withDescription("lumora-passwords", 1, code + " has no setup key, or one that is not Base32");
            auto generator = KRTTOTPGenerator::fromKeyData(totp->secret, outside::Date::fromUnixSeconds(0), totp->period, totp->digits,
                                                           static_cast<std::int64_t>(totp->algorithm), totp->issuer, totp->userName,
                                                           std::nullopt);
            if (!generator)
                return outside::Error::withDescription("lumora-passwords", 1,
                                          code + " cannot make codes: " + generator.error().localizedDescription());
            if (!toSave.code) toSave.code = std::move(*generator);
        } else if (const auto* key = std::get_if<HZImportableCredential::Passkey>(&credential.value)) {
            toSave.passkey = key;
        } else {
            ++leftOut;
        }
    }
    if (password) {
        const auto urls = item.urls();
        // The store keeps the further sites as host names.
        std::optional<std::vector<std::string>> more;
        for (std::size_t i = 1; item.scope && i < item.scope->urls.size(); ++i) {
            if (const auto& host = item.scope->urls[i].host()) (more ? *more : more.emplace()).push_back(*host);
        }
        toSave.login = KRTSavedAccountStore::NewLogin{.user = user.value_or(""), .password = *password,
                                                      .userTypedSite = urls.empty() ? std::string() : urls.front(),
                                                      .customTitle = item.title.empty() ? std::nullopt : std::optional(item.title),
                                                      .notesEntry = notes, .additionalSites = more};
    }
    return toSave;
}

// Saves an item's passkey: its key to the passkey store, which signs with it, and an account
// that lists it. False (having said why) when either was not saved.
bool savePasskey(KRTSavedAccountStore& store, KRTPasskeyStore& passkeys, const HZImportableCredential::Passkey& passkey) {
    const KRTSavedAccountStore::PasskeyToSave toSave{.user = passkey.userName, .credentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(passkey.credentialID),
                                                     .relyingPartyID = {passkey.relyingPartyIdentifier},
                                                     .userHandle = outside::base64Encode(passkey.userHandle),
                                                     .privateKey = passkey.key, .groupID = std::nullopt};
    auto kept = passkeys.importPasskey(passkey.credentialID, passkey.userName, passkey.userDisplayName, passkey.relyingPartyIdentifier,
                                       passkey.userHandle, passkey.key, KRTOngoingSharingGroupIDNone);
    if (!kept) {
        std::fprintf(stderr, "lumora-passwords: the passkey for %s was not saved: %s\n", shown(passkey.relyingPartyIdentifier).c_str(),
                     kept.error().localizedDescription().c_str());
        return false;
    }
    if (!await<KRTSavedAccountPtr>([&](auto done) { store._saveUser(toSave, done); })) {
        std::fprintf(stderr, "lumora-passwords: the passkey for %s was not saved\n", shown(passkey.relyingPartyIdentifier).c_str());
        return false;
    }
    return true;
}

// True when the file reads as an exchange document (a JSON object), false for anything else,
// which is then read as CSV.
bool isExchangeDocument(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    int c;
    bool first = true;
    while ((c = std::fgetc(file)) != EOF) {
        // A byte-order mark, then white space, may come before the document.
        if (first && c == 0xEF) {
            if (std::fgetc(file) != 0xBB || std::fgetc(file) != 0xBF) break;
            first = false;
            continue;
        }
        first = false;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    }
    std::fclose(file);
    return c == '{';
}

// Saves the passwords of a CSV file one row after another. Rows for an account that is saved
// already (the same user name at the same website) are left out, as are rows the store refuses
// (no password, no usable website); each is listed by its website and user name, and the
// import fails. Nothing is written for a file that is not a passwords CSV.
int importCSV(KRTSavedAccountStore& store, const std::string& path) {
    outside::Error error;
    auto extractor = KRTPasswordImportCSVCredentialExtractor::initWithURLforCSVFile(path, &error);
    auto credentials = extractor ? extractor->extractCredentialsWithError()
                                 : outside::Result<std::vector<std::shared_ptr<KRTPasswordImportedCredential>>>(error);
    if (!credentials) {
        std::string reason = credentials.error().localizedDescription();
        if (auto underlying = credentials.error().underlyingError()) reason += " " + underlying->localizedDescription();
        std::fprintf(stderr, "lumora-passwords: %s cannot be imported: %s\n", shown(path).c_str(), shown(reason).c_str());
        return 1;
    }
    auto shared = store.shared_from_this();
    std::size_t imported = 0;
    std::vector<const KRTPasswordImportedCredential*> existing, refused;
    for (const auto& credential : *credentials) {
        const int outcome = KRTVorerodidDataImporter::importCredential(*credential, shared);
        if (outcome == KRTVorerodidDataImporter::saved) ++imported;
        else if (outcome == KRTVorerodidDataImporter::conflict) existing.push_back(credential.get());
        else refused.push_back(credential.get());
    }
    std::printf("Imported %zu %s\n", imported, imported == 1 ? "item" : "items");
    const auto list = [](const std::vector<const KRTPasswordImportedCredential*>& rows) {
        for (const auto* row : rows) {
            const std::string site = row->url().value_or(row->title().value_or(""));
            std::fprintf(stderr, "  %s  %s\n", shown(site.empty() ? "(no website)" : site).c_str(),
                         shown(row->username().value_or("")).c_str());
        }
    };
    if (!existing.empty()) {
        std::fprintf(stderr, "lumora-passwords: %zu %s already saved for the same user name and website, and left as %s:\n", existing.size(),
                     existing.size() == 1 ? "row was" : "rows were", existing.size() == 1 ? "it was" : "they were");
        list(existing);
    }
    if (!refused.empty()) {
        std::fprintf(stderr, "lumora-passwords: %zu %s not imported, for want of a password or a usable website:\n", refused.size(),
                     refused.size() == 1 ? "row was" : "rows were");
        list(refused);
    }
    return existing.empty() && refused.empty() ? 0 : 1;
}

// Saves an exchange document: every item is checked before anything is saved, then the logins
// (with their notes and verification codes) are saved in one transaction, so that an import cut
// short saves none of them, then the passkeys one after another.
int importFrom(KRTSavedAccountStore& store, const Args& args) {
    KRTPasskeyStore passkeys(false, nullptr, args.option("--store").value_or(std::string()));
    if (args.positional.size() != 1) return std::fprintf(stderr, "%s", kUsage), 64;
    const std::string& path = args.positional[0];
    if (!isExchangeDocument(path)) return importCSV(store, path);
    auto data = hz_readExchangeFile(path);
    if (!data) {
        std::fprintf(stderr, "lumora-passwords: %s cannot be imported: %s\n", shown(path).c_str(),
                     shown(data.error().localizedDescription()).c_str());
        return 1;
    }
    struct Wipe {
        HZExportedCredentialData& data;
        ~Wipe() {
            for (auto& account : data.accounts) hz_wipeKeyMaterial(account.items);
        }
    } wipe{*data};
    std::vector<ItemToSave> items;
    std::size_t leftOut = 0;
    for (const auto& account : data->accounts) {
        for (const auto& item : account.items) {
            auto toSave = itemToSave(item, leftOut);
            if (!toSave) {
                std::fprintf(stderr, "lumora-passwords: %s cannot be imported, and nothing of it was saved: %s\n", shown(path).c_str(),
                             shown(toSave.error().localizedDescription()).c_str());
                return 1;
            }
            items.push_back(std::move(*toSave));
        }
    }
    std::vector<KRTSavedAccountStore::AccountWrite> writes;
    std::vector<std::optional<std::size_t>> writeOf(items.size());  // each item's login write
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (!items[k].login) continue;
        KRTSavedAccountStore::AccountWrite write{.login = std::move(items[k].login)};
        if (items[k].code) {
            write.change = std::make_shared<KRTSavedAccountChangeRequest>();
            write.change->totpGenerator = std::move(items[k].code);
        }
        writeOf[k] = writes.size();
        writes.push_back(std::move(write));
    }
    auto answers = writes.empty() ? outside::Result<KRTSavedAccountStore::AccountWriteAnswers>(KRTSavedAccountStore::AccountWriteAnswers{})
                                  : await<outside::Result<KRTSavedAccountStore::AccountWriteAnswers>>(
                                        [&](auto done) { store.writeSavedAccounts(std::move(writes), done); });
    if (!answers) {
        std::fprintf(stderr, "lumora-passwords: nothing of %s was saved: %s\n", shown(path).c_str(),
                     answers.error().localizedDescription().c_str());
        return 1;
    }
    std::size_t imported = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
        bool saved = true;
        const std::string title = shown(items[k].item->displayTitle());
        if (writeOf[k] && !(*answers)[*writeOf[k]]) {
            std::fprintf(stderr, "lumora-passwords: %s was not saved: %s\n", title.c_str(),
                         (*answers)[*writeOf[k]].error().localizedDescription().c_str());
            saved = false;
        }
        if (!writeOf[k] && !items[k].passkey) {
            // A note or a verification code is kept with a login; the store keeps neither alone.
            std::fprintf(stderr, "lumora-passwords: %s was not saved: it holds no login or passkey\n", title.c_str());
            saved = false;
        }
        if (items[k].passkey && !savePasskey(store, passkeys, *items[k].passkey)) saved = false;
        if (saved) ++imported;
    }
    const std::size_t failed = items.size() - imported;
    std::printf("Imported %zu %s\n", imported, imported == 1 ? "item" : "items");
    // Cards, addresses, documents, Wi-Fi networks and the like have no place in this store.
    if (leftOut) std::fprintf(stderr, "lumora-passwords: %zu credentials of kinds this store does not keep were left out\n", leftOut);
    if (failed) std::fprintf(stderr, "lumora-passwords: %zu %s not imported\n", failed, failed == 1 ? "item was" : "items were");
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Every command may open every saved account: a core dump, or a process of the same user
    // reading this one's memory, would find them in the clear. It holds no entitlement, so the
    // loader's variables stay the user's to set.
    outside::ipc::hardenProcessOrExit("lumora-passwords", {.refuseLoaderVariables = false});
    auto args = parse(argc, argv, 1);
    if (args.flag("--help")) return std::fputs(kUsage, stdout), 0;
    if (args.positional.empty()) return std::fprintf(stderr, "%s", kUsage), 64;
    const std::string command = args.positional.front();
    args.positional.erase(args.positional.begin());
    runWithGroupsClientWhenNeeded(command, argv);
    if (command == "connect-groups") {
        const auto server = args.option("--server");
        const auto address = args.option("--address");
        if (!server || !address || !args.positional.empty()) return std::fprintf(stderr, "%s", kUsage), 64;
        return connectGroups(*server, *address);
    }
    connectedToGroupsServer = openGroupsServer();
    if (command == "groups") return listGroups();
    // The two commands that show one account only open that account's item (unless the
    // groups' accounts are brought in step first).
    const bool oneAccount = (command == "show" || command == "code") && !connectedToGroupsServer;
    outside::crypto::leaveCleanupToProcessExit(oneAccount ? outside::crypto::ShortRunUse::openingOnly
                                                          : outside::crypto::ShortRunUse::any);

    KRTSavedAccountStore::Options options;
    if (auto dir = args.option("--store")) options.directory = *dir;
    options.externalChangePollInterval = command == "watch" ? std::chrono::milliseconds(200) : std::chrono::nanoseconds(0);
    // Commands that only read leave the whole-file check to those that write; the two that
    // show one account read only that account's item.
    // A pass over the shared groups may write, and reads the accounts of each group.
    const bool readOnly = !connectedToGroupsServer && (oneAccount || command == "list" || command == "warnings" || command == "watch");
    options.checkIntegrity = !readOnly;
    options.loadsSnapshots = connectedToGroupsServer || (!oneAccount && command != "list");
    auto opened = KRTSavedAccountStore::makeWithOptions(options);
    if (!opened) {
        std::fprintf(stderr, "lumora-passwords: cannot open the password store: %s\n", opened.error().localizedDescription().c_str());
        return 1;
    }
    auto store = *opened;
    // A damaged store set aside is reported on every run, and the run fails, until the person
    // has dealt with the set-aside file.
    bool storeSetAside = false;
    if (auto report = store->openError()) {
        std::fprintf(stderr, "lumora-passwords: %s\n", report->localizedDescription().c_str());
        storeSetAside = report->is(outside::vaultring::kErrorDomain, static_cast<int>(outside::vaultring::ErrorCode::DamagedStore));
    }

    const auto storeDirectory = options.directory.empty() ? outside::vaultring::Vaultring::defaultDirectory() : options.directory;
    // What the other members changed shows, and what is changed here starts from it.
    if (connectedToGroupsServer) synchronizeGroups(store, storeDirectory);

    int status = 64;
    if (command == "add") status = add(*store, args);
    else if (command == "list") status = list(*store, args);
    else if (command == "show") status = show(*store, args);
    else if (command == "change") status = change(*store, args);
    else if (command == "delete") status = remove(*store, args);
    else if (command == "recover") status = recover(*store, args);
    else if (command == "move") status = move(*store, args);
    else if (command == "code") status = code(*store, args);
    else if (command == "warnings") status = warnings(store);
    else if (command == "watch") status = watch(*store);
    else if (command == "export") status = exportTo(*store, args);
    else if (command == "import") status = importFrom(*store, args);
    else std::fprintf(stderr, "%s", kUsage);
    // The change reaches the server before the run ends; when it cannot, it stays saved here
    // and goes with the next pass.
    if (connectedToGroupsServer && changedGroupAccount && !synchronizeGroups(store, storeDirectory) && status == 0) status = 75;
    store->savePendingChangesBeforeTermination();
    return status == 0 && storeSetAside ? 1 : status;
}
