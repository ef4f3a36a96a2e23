// lumora-one-time-codes: the desktop's verification-code inbox from the command line. Delivers
// a text message or a mail code (as the messaging and mail services would), lists the codes a
// web page may fill, and consumes or dismisses them. Message texts and codes are read from
// standard input, never from the command line, where other users could read them.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

namespace {

constexpr const char* kUsage = R"(usage: lumora-one-time-codes COMMAND [ARGS]
       lumora-one-time-codes --help

  message [--handle H]      deliver a text message read from standard input; its code is
                            detected, including a last line "@site.example #123456"
  mail                      deliver a mail code read from standard input
  codes URL...              the codes a page may fill: the frame holding the field first,
                            the top-level page last (generated codes too with --generated)
  consume URL...            mark the first code offered to the page as used
  dismiss URL...            dismiss the first delivered code offered to the page

Codes are offered for 180 seconds after they arrive.

Options:
  --handle H                the sender of the message (message; default "unknown")
  --generated               also list codes generated from saved accounts (codes, consume, dismiss)
  --help                    print this help

See the manual: man lumora-one-time-codes (docs/man/lumora-one-time-codes.1.md)
)";

// More than a message or a mail code could hold: input that is longer is refused unread.
constexpr std::size_t kMaximumInputBytes = 64 * 1024;

// Standard input without its trailing line ends; nothing (after saying why) when it cannot be
// read whole.
std::optional<std::string> readText() {
    auto bytes = outside::readStandardInput(kMaximumInputBytes);
    if (!bytes) {
        std::cerr << "lumora-one-time-codes: " << bytes.error().localizedDescription() << "\n";
        return std::nullopt;
    }
    std::string text(bytes->begin(), bytes->end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

int usage() {
    std::cerr << kUsage;
    return 2;
}

int help() {
    std::cout << kUsage;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "--help") return help();
    std::vector<std::string> args(argv + 2, argv + argc);
    auto inbox = outside::desktop::OneTimeCodeInbox::shared();
    if (!inbox) {
        std::cerr << "lumora-one-time-codes: the inbox cannot be opened\n";
        return 1;
    }
    if (command == "message") {
        std::string handle = "unknown";
        if (args.size() == 2 && args[0] == "--handle") handle = args[1];
        auto text = readText();
        if (!text) return 1;
        auto guid = inbox->deliverMessage(*text, handle, outside::dispatch::wallNow());
        if (!guid) {
            std::cerr << "lumora-one-time-codes: " << guid.error().localizedDescription() << "\n";
            return 1;
        }
        std::cout << "delivered message " << *guid << "\n";
        return 0;
    }
    if (command == "mail") {
        auto code = readText();
        if (!code) return 1;
        auto id = inbox->deliverMail(*code, outside::dispatch::wallNow());
        if (!id) {
            std::cerr << "lumora-one-time-codes: " << id.error().localizedDescription() << "\n";
            return 1;
        }
        std::cout << "delivered mail " << *id << "\n";
        return 0;
    }
    if (command != "codes" && command != "consume" && command != "dismiss") return usage();
    std::int64_t classification = 0;
    std::vector<outside::URL> frames;
    for (const auto& a : args) {
        if (a == "--generated") {
            classification = 1;
            continue;
        }
        auto url = outside::URL::parse(a);
        if (!url) {
            std::cerr << "lumora-one-time-codes: not a URL: " << a << "\n";
            return 2;
        }
        frames.push_back(*url);
    }
    if (frames.empty()) return usage();
    XJAppAutoFillOneTimeCodeProvider::Environment env;
    env.inbox = inbox;
    if (auto defaults = outside::Defaults::forDomain("com.zantic.Lumora")) env.sharedDefaults = *defaults;
    // Generated codes come from the password store; reading them must not create it.
    KRTSavedAccountStore::Options storeOptions;
    storeOptions.createIfNeeded = false;
    storeOptions.checkIntegrity = false;
    storeOptions.externalChangePollInterval = std::chrono::nanoseconds(0);
    auto store = KRTSavedAccountStore::makeWithOptions(storeOptions);
    if (!store) {
        std::cerr << "lumora-one-time-codes: cannot open the password store: " << store.error().localizedDescription() << "\n";
        return 1;
    }
    env.savedAccountStore = *store;
    auto provider = XJAppAutoFillOneTimeCodeProvider::initWithOptions(0, env);
    // Let the sources hand over what waits in the inbox before asking.
    inbox->queue()->sync([] {});
    auto codes = provider->currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs(frames, classification);
    if (command == "codes") {
        for (const auto& code : codes) {
            std::cout << code->code() << "  " << code->localizedSubtitleForContext(1) << "\n";
        }
        return 0;
    }
    if (codes.empty() || codes.front()->type() != 0) {
        std::cerr << "lumora-one-time-codes: no delivered code for that page\n";
        return 1;
    }
    if (command == "consume") {
        provider->consumeOneTimeCode(codes.front());
    } else {
        provider->silenceOneTimeCode(codes.front());
    }
    // Both run on the provider's queue; wait for them, and for the dismissal to reach the disk.
    provider->isOneTimeCodeAutoDeletionEnabled();
    if (env.sharedDefaults) (void)env.sharedDefaults->synchronize();
    std::cout << (command == "consume" ? "consumed " : "dismissed ") << codes.front()->code() << "\n";
    return 0;
}
