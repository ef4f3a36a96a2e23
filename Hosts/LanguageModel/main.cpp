// lumora-language-model: configures the language model the browser's agents use. The endpoint
// and model name are settings; the API key goes into the secure item store and is read from
// standard input, never from the command line, where other users could read it.
#include <iostream>
#include <string>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/LanguageModelSettings.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

namespace lm = outside::lm;

constexpr const char* kUsage = R"(usage: lumora-language-model COMMAND [ARGS]
       lumora-language-model --help

  configure ENDPOINT MODEL [--timeout SECONDS] [--deny-list FILE]
                             use the chat-completions server at ENDPOINT (its API base, e.g.
                             http://127.0.0.1:8080/v1) and the model named MODEL
  set-api-key                store the API key for the configured endpoint, read from
                             standard input (first line)
  remove-api-key             forget the configured endpoint's API key
  status                     whether the model is available, and if not, why

Options:
  --timeout SECONDS          the longest the server may stay silent on a request (configure)
  --deny-list FILE           refuse prompts and answers holding a term of FILE (configure)
  --help                     print this help

See the manual: man lumora-language-model (docs/man/lumora-language-model.1.md)
)";

// An API key is one line of at most this many bytes.
constexpr std::size_t kMaximumAPIKeyBytes = 4096;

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

std::shared_ptr<outside::Defaults> defaults() {
    auto d = outside::Defaults::forDomain(lm::kLanguageModelDefaultsDomain);
    return d ? *d : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "--help") return help();
    std::vector<std::string> args(argv + 2, argv + argc);
    auto d = defaults();
    if (!d) return fail("the settings cannot be opened");
    auto settings = lm::LanguageModelSettings::read(*d);
    const auto vault = outside::vaultring::Vaultring::defaultDirectory();

    if (command == "configure") {
        if (args.size() < 2) return usage();
        settings.endpointURL = args[0];
        settings.modelName = args[1];
        for (std::size_t i = 2; i < args.size(); i += 2) {
            if (i + 1 >= args.size()) return usage();
            if (args[i] == "--timeout") {
                char* end = nullptr;
                double seconds = std::strtod(args[i + 1].c_str(), &end);
                if (!end || *end != '\0' || !(seconds > 0)) return fail("the time-out should be a number of seconds");
                settings.requestTimeoutSeconds = seconds;
            } else if (args[i] == "--deny-list") {
                settings.denyListPath = args[i + 1];
            } else {
                return usage();
            }
        }
        if (auto written = settings.write(*d); !written) return fail(written.error().localizedDescription());
        std::cout << lm::LanguageModel::fromSettings(settings, vault)->availability().description() << "\n";
        return 0;
    }
    if (command == "set-api-key" || command == "remove-api-key") {
        if (!args.empty()) return usage();
        if (!settings.endpointURL) return fail("no endpoint is configured; run `lumora-language-model configure` first");
        outside::crypto::SecureBytes key;
        if (command == "set-api-key") {
            auto line = outside::readStandardInputLine(kMaximumAPIKeyBytes);
            if (!line) return fail(line.error().localizedDescription());
            if (*line) {
                for (char c : **line)
                    if (c != '\r') key.push_back(static_cast<std::uint8_t>(c));
                outside::crypto::secureWipe((*line)->data(), (*line)->size());
            }
            if (key.empty()) return fail("no key on standard input");
        }
        if (auto stored = lm::storeAPIKey(vault, *settings.endpointURL, key); !stored) return fail(stored.error().localizedDescription());
        return 0;
    }
    if (command == "status") {
        if (!args.empty()) return usage();
        auto model = lm::LanguageModel::fromSettings(settings, vault);
        std::cout << "endpoint: " << settings.endpointURL.value_or("(none)") << "\n"
                  << "model: " << settings.modelName.value_or("(none)") << "\n";
        if (settings.endpointURL) {
            auto key = lm::readAPIKey(vault, *settings.endpointURL);
            std::cout << "API key: " << (!key ? "unreadable" : (*key ? "stored" : "none")) << "\n";
        }
        std::cout << model->availability().description() << "\n";
        return 0;
    }
    return usage();
}
