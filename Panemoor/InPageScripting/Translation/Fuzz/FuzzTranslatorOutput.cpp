// Reads arbitrary bytes as what the translation engine prints for a batch of paragraphs: a
// stand-in engine (a script in a scratch folder, run as the real one is) reads the batch and
// prints the input. Each paragraph's completion must run once, with a result whose alignments
// are its ranges or with an error; nothing may crash, whatever the engine prints.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "Panemoor/InPageScripting/Translation/ApertiumTranslator.h"

namespace {

using namespace outside;
using namespace outside::translation;

struct Engine {
    std::filesystem::path folder;
    std::filesystem::path answer;
    std::shared_ptr<ApertiumTranslator> translator;

    Engine() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-fuzz-translator-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        answer = folder / "answer";
        auto script = folder / "engine";
        {
            std::ofstream out(script);
            // Reads the whole batch first, as the engine does, so the writer never meets a
            // closed pipe.
            out << "#!/bin/sh\n/bin/cat >/dev/null\nexec /bin/cat '" << answer.string() << "'\n";
        }
        ::chmod(script.c_str(), 0700);
        ApertiumTranslator::Configuration configuration;
        configuration.executable = script;
        configuration.timeout = std::chrono::seconds(20);
        configuration.feedbackDirectory = folder / "feedback";
        translator = std::make_shared<ApertiumTranslator>(configuration, std::vector<LanguagePair>{{"en", "es"}, {"es", "en"}});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine* engine = new Engine;
    {
        std::ofstream out(engine->answer, std::ofstream::binary | std::ofstream::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Three lines to translate: two ranges of the first paragraph, one of the second, and a
    // range left as it is.
    std::vector<ParagraphTranslationRequest> requests = {
        {"p1", {{"r1", " Hello there. ", true, {}}, {"r2", "code()", false, {}}, {"r3", "Good\nmorning", true, {}}}, "en_US", "es"},
        {"p2", {{"r4", "The cat sleeps.", true, {}}}, "en", "es-ES"},
    };
    std::mutex mutex;
    std::condition_variable cv;
    int done = 0;
    std::vector<TranslationSession::ParagraphCompletion> completions;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        completions.push_back([&, ranges = requests[i].ranges.size()](std::optional<TranslationResult> result, std::optional<Error> error) {
            if (result.has_value() == error.has_value()) std::abort();
            if (result && result->alignments.size() != ranges) std::abort();
            std::lock_guard lock(mutex);
            ++done;
            cv.notify_all();
        });
    }
    engine->translator->makeSession()->translate(std::move(requests), std::move(completions));
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done == 2; })) std::abort();
    lock.unlock();

    (void)engine->translator->translateLines({"es", "en"}, {"Hola.", "Adiós."});
    return 0;
}
