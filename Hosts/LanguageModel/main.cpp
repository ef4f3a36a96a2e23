// lumora-language-model: configures the language model the browser's agents use. The endpoint
// and model name are settings; the API key goes into the secure item store and is read from
// standard input, never from the command line, where other users could read it.
#include <cmath>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/LanguageModel/ChatCompletionsBackend.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/LanguageModelSettings.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

namespace lm = outside::lm;

// The help text serves two exits: help() prints it to standard output with status 0, usage()
// prints it to standard error with status 2. The 120 seconds named here is plain text, while
// kDefaultTimeoutSeconds is taken from the backend's configuration, so a changed default has to be
// edited here by hand.
constexpr const char* kUsage = R"(usage: lumora-language-model COMMAND [ARGS]
       lumora-language-model --help

  configure ENDPOINT MODEL [--timeout SECONDS] [--deny-list FILE]
                             use the chat-completions server at ENDPOINT (its API base, e.g.
                             http://127.0.0.1:8080/v1, without credentials or a query) and
                             the model named MODEL
  set-api-key                store the API key for the configured endpoint, read from
                             standard input (first line; printable, without spaces)
  remove-api-key             forget the configured endpoint's API key
  status                     the settings, whether the model is available (and if not, why),
                             and whether the server answers

Options:
  --timeout SECONDS          the longest a request may take (configure; 120 when not given)
  --deny-list FILE           refuse prompts and answers holding a term of FILE (configure)
  --help                     print this help

See the manual: man lumora-language-model (docs/man/lumora-language-model.1.md)
)";

// An API key is one line of at most this many bytes.
constexpr std::size_t kMaximumAPIKeyBytes = 4096;
// The longest `status` waits for the server.
constexpr std::chrono::milliseconds kLongestServerCheck = std::chrono::seconds(10);
// A request's time-out when none is configured (the backend's default).
const double kDefaultTimeoutSeconds =
    std::chrono::duration<double>(lm::ChatCompletionsConfiguration{}.requestTimeout).count();

// Exit status 2 marks a wrong command line; fail() uses 1 for a command that was understood but
// could not be carried out.
int usage() {
    std::cerr << kUsage;
    return 2;
}

int help() {
    std::cout << kUsage;
    return 0;
}

int fail(const std::string& words) {
    std::cerr << "lumora-language-model: " << words << "\n";
    return 1;
}

// Turns a failed open into a null pointer, which main must test before it reads any setting.
std::shared_ptr<outside::Defaults> defaults() {
    auto d = outside::Defaults::forDomain(lm::kLanguageModelDefaultsDomain);
    return d ? *d : nullptr;
}

// std::to_string writes six decimals, so 120 becomes "120.000000", is cut to "120." and then to
// "120", while 2.5 becomes "2.5". The decimal point stops the search for zeros, so the zeros of a
// whole number such as 100 survive.
std::string secondsText(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// The endpoint as status shows it: one written before such endpoints were refused may hold a
// password or a key (user:password@, ?api_key=), which is not shown.
std::string shownEndpoint(const std::string& endpoint) {
    if (lm::ChatCompletionsBackend::checkEndpoint(endpoint)) return lm::printableText(endpoint);
    auto url = outside::URL::parse(endpoint);
    // An endpoint without a parsable host is not echoed even in part, since there is no telling
    // which piece of it might be a secret.
    if (!url || !url->host()) return "(not a URL; run configure again)";
    return lm::printableText(url->scheme() + "://" + *url->host() + (url->port() ? ":" + std::to_string(*url->port()) : std::string()) +
                             url->percentEncodedPath()) +
           " (credentials or a query not shown; run configure again)";
}

// The settings a request runs with, the defaults named as such.
void printSettings(const lm::LanguageModelSettings& settings) {
    std::cout << "time-out: "
              << (settings.requestTimeoutSeconds ? secondsText(*settings.requestTimeoutSeconds) + " s"
                                                 : secondsText(kDefaultTimeoutSeconds) + " s (default)")
              << "\n"
              << "deny list: " << (settings.denyListPath ? lm::printableText(*settings.denyListPath) : "(none)") << "\n";
}

// Whether the server answers, asked with the key, for at most the time-out (and 10 s).
std::string serverCheck(const std::shared_ptr<lm::LanguageModel>& model, const lm::LanguageModelSettings& settings) {
    // The check needs the concrete backend. A null model backend and one of another type both give
    // a null pointer here.
    auto backend = std::dynamic_pointer_cast<lm::ChatCompletionsBackend>(model->backend());
    if (!backend) return "not asked (the model is unavailable)";
    auto deadline = kLongestServerCheck;
    if (settings.requestTimeoutSeconds) {
        // The shorter limit wins: a configured 2.5 s becomes 2500 ms, while 120 s leaves the 10 s
        // cap in place.
        deadline = std::min(deadline, std::chrono::milliseconds(std::llround(*settings.requestTimeoutSeconds * 1000)));
    }
    // The callback and this function share the promise through a shared_ptr, because a
    // std::promise cannot be copied. The callback must run exactly once: get() blocks until it
    // does, and a second set_value would throw.
    auto promise = std::make_shared<std::promise<outside::Result<int>>>();
    auto answer = promise->get_future();
    backend->checkServer(deadline, [promise](outside::Result<int> status) { promise->set_value(std::move(status)); });
    auto status = answer.get();
    if (!status) return status.error().localizedDescription();
    const std::string http = "HTTP " + std::to_string(*status);
    // Refused credentials and server errors are told apart first; whatever status remains, 404
    // included, still proves that something answered.
    if (*status == 401 || *status == 403) return "answers, but refuses the credentials (" + http + ")";
    if (*status >= 500) return "answers, but fails (" + http + ")";
    return "answers (" + http + ")";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    for (int i = 1; i < argc; ++i) {
        // Looked for in every position and before the settings are opened, so help works after a
        // command and even when the settings cannot be opened.
        if (std::string_view(argv[i]) == "--help") return help();
    }
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    auto d = defaults();
    if (!d) return fail("the settings cannot be opened");
    auto settings = lm::LanguageModelSettings::read(*d);
    const auto vault = outside::vaultring::Vaultring::defaultDirectory();

    if (command == "configure") {
        if (args.size() < 2) return usage();
        if (auto usable = lm::ChatCompletionsBackend::checkEndpoint(args[0]); !usable) {
            return fail(usable.error().localizedDescription());
        }
        // Changes are made on top of the settings read above, so a deny list configured earlier
        // stays in force when --deny-list is not given.
        settings.endpointURL = args[0];
        settings.modelName = args[1];
        // A time-out belongs to the server it was set for: a new configuration without one
        // takes the default.
        settings.requestTimeoutSeconds.reset();
        // Options come in pairs of name and value, hence the step of two. With "--timeout" as the
        // last word, i + 1 equals args.size() and the command ends here; nothing has been written
        // yet, so the stored settings stay as they were.
        for (std::size_t i = 2; i < args.size(); i += 2) {
            if (i + 1 >= args.size()) return usage();
            if (args[i] == "--timeout") {
                char* end = nullptr;
                double seconds = std::strtod(args[i + 1].c_str(), &end);
                // strtod must consume the whole text, so "30s" is refused at the s. Writing
                // !(seconds > 0) instead of seconds <= 0 also catches NaN, and an empty argument
                // fails here as 0; isfinite turns away "inf".
                if (!end || *end != '\0' || !(seconds > 0) || !std::isfinite(seconds)) return fail("the time-out should be a number of seconds");
                settings.requestTimeoutSeconds = seconds;
            } else if (args[i] == "--deny-list") {
                settings.denyListPath = args[i + 1];
            } else {
                return usage();
            }
        }
        // Written once, after all options have passed. The availability printed next is
        // information: an unavailable model still ends with status 0.
        if (auto written = settings.write(*d); !written) return fail(written.error().localizedDescription());
        std::cout << lm::LanguageModel::fromSettings(settings, vault)->availability().description() << "\n";
        printSettings(settings);
        return 0;
    }
    if (command == "set-api-key" || command == "remove-api-key") {
        if (!args.empty()) return usage();
        // Keys are stored per endpoint, so without one there is nothing to file the key under.
        if (!settings.endpointURL) return fail("no endpoint is configured; run `lumora-language-model configure` first");
        // Stays empty for remove-api-key, which then goes straight to storeAPIKey below with the
        // empty key.
        outside::crypto::SecureBytes key;
        if (command == "set-api-key") {
            auto line = outside::readStandardInputLine(kMaximumAPIKeyBytes);
            if (!line) return fail(line.error().localizedDescription());
            // Two layers: the outer result tells whether reading failed, the inner one whether
            // there was a line at all.
            if (*line) {
                // Carriage returns are dropped, so a key piped from a file with CRLF line ends
                // does not fail the character check below.
                for (char c : **line)
                    if (c != '\r') key.push_back(static_cast<std::uint8_t>(c));
                // The key now lives in the SecureBytes, so the plain copy it was read into is
                // overwritten.
                outside::crypto::secureWipe((*line)->data(), (*line)->size());
            }
            // Without this stop, empty input to set-api-key would make the same call as
            // remove-api-key.
            if (key.empty()) return fail("no key on standard input");
            for (auto byte : key) {
                // Allows 0x21 '!' to 0x7e '~', which is printable ASCII without the space. Bytes
                // were stored unsigned, so those of a UTF-8 letter such as 0xc3 fall above the
                // range.
                if (byte < 0x21 || byte > 0x7e) {
                    outside::crypto::secureWipe(key.data(), key.size());
                    return fail("the key holds spaces or characters a request header cannot carry; it was not stored");
                }
            }
        }
        if (auto stored = lm::storeAPIKey(vault, *settings.endpointURL, key); !stored) return fail(stored.error().localizedDescription());
        return 0;
    }
    if (command == "status") {
        if (!args.empty()) return usage();
        auto model = lm::LanguageModel::fromSettings(settings, vault);
        std::cout << "endpoint: " << (settings.endpointURL ? shownEndpoint(*settings.endpointURL) : "(none)") << "\n"
                  << "model: " << (settings.modelName ? lm::printableText(*settings.modelName) : "(none)") << "\n";
        if (settings.endpointURL) {
            auto key = lm::readAPIKey(vault, *settings.endpointURL);
            // Three outcomes: the store could not be read, a key is there, or none is. The key
            // itself is never printed.
            std::cout << "API key: " << (!key ? "unreadable" : (*key ? "stored" : "none")) << "\n";
        }
        printSettings(settings);
        std::cout << model->availability().description() << "\n";
        // The server's answer is reported as text and does not change the exit status.
        std::cout << "server: " << serverCheck(model, settings) << "\n";
        return 0;
    }
    return usage();
}
