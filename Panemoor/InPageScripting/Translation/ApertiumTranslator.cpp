/*
 * Turns batches of paragraph ranges into one-line texts, pipes them through an external
 * translation program and puts the answers back in the ranges they came from. A session groups the
 * ranges by language pair on its serial queue, and translateLines starts one process per pair,
 * matching output to input purely by line position, so line counts must agree at each step. The
 * translator itself holds just a configuration and the pairs found installed when it was made. A
 * process-wide instance, created on first request behind a mutex, also serves the text found in
 * images. The rest guesses the language of samples by counting common words and stores feedback
 * reports as JSON files.
 */
#include "Panemoor/InPageScripting/Translation/ApertiumTranslator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/TextManipulation.h"
#include "Outside/Log/Log.h"

// POSIX leaves the declaration of this variable to the program; runEngine reads it to build the
// child's environment.
extern char** environ;

namespace outside::translation {

namespace {

const log::Handle& apertiumLog() {
    static const log::Handle handle("com.zantic.Panemoor", "Translation");
    return handle;
}

// Apertium's mode names for the pairs the browser offers.
struct KnownMode {
    const char* source;
    const char* target;
    const char* mode;
};
// The order matters: make() walks this table, so installedPairs() lists the pairs in the same
// order. A new pair needs an entry here as well as its mode file on disk.
constexpr KnownMode kApertiumModes[] = {{"en", "es", "eng-spa"}, {"es", "en", "spa-eng"}};

// Compares base languages, so en_US to es-MX finds "eng-spa". The answer is a pointer to a literal
// and stays valid for the whole run, or null for a pair outside the table. A match here does not
// mean the mode is installed.
const char* modeForPair(const LanguagePair& pair) {
    for (const auto& m : kApertiumModes)
        if (baseLanguageOfLocale(pair.source) == m.source && baseLanguageOfLocale(pair.target) == m.target) return m.mode;
    return nullptr;
}

// Common words that tell languages apart; a sample counts for the language with most hits.
struct LanguageWords {
    const char* language;
    std::vector<std::string> words;
};
// Entries must be lower case, since lowerWords lowers ASCII letters before the comparison. Some
// words stand in several lists ("la" and "que" are both Spanish and French), and on equal hits the
// language listed first wins, so reordering the table can change results.
const std::vector<LanguageWords>& apertiumLanguageWords() {
    static const std::vector<LanguageWords> table = {
        {"en", {"the", "and", "of", "to", "is", "in", "that", "it", "with", "for", "this", "are", "was", "you", "on", "be", "have", "not", "at", "by"}},
        {"es", {"el", "la", "de", "que", "y", "en", "los", "las", "es", "por", "con", "una", "para", "del", "se", "su", "al", "lo", "como", "pero"}},
        {"fr", {"le", "la", "les", "et", "des", "est", "une", "du", "que", "dans", "pour", "qui", "pas", "sur", "au", "avec", "ce", "il", "sont", "nous"}},
        {"de", {"der", "die", "und", "das", "ist", "nicht", "ein", "eine", "zu", "den", "mit", "sich", "des", "auf", "für", "im", "dem", "von", "sie", "auch"}},
        {"pt", {"o", "os", "e", "do", "da", "em", "um", "uma", "não", "com", "para", "são", "mais", "as", "dos", "das", "no", "na", "foi", "ao"}},
        {"it", {"il", "di", "che", "non", "un", "una", "per", "sono", "gli", "della", "del", "con", "ma", "nel", "anche", "questo", "le", "si", "ha", "alla"}},
    };
    return table;
}

// Splits at each ASCII byte that is not a letter, digits and apostrophes included: "Don't stop"
// gives "don", "t", "stop". Text without letters gives an empty list.
std::vector<std::string> lowerWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        // The exchange hands over the finished word and leaves an empty one to collect the next.
        // The emptiness test keeps runs of separators from adding empty words.
        if (!word.empty()) words.push_back(std::exchange(word, {}));
    };
    for (unsigned char c : text) {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and are copied unchanged, so
        // "für" stays one word. They are not lowered either: "É" remains "É".
        if (c >= 0x80) word += static_cast<char>(c);  // letters of other scripts stay in the word
        else if (std::isalpha(c)) word += static_cast<char>(std::tolower(c));
        else flush();
    }
    // Text that ends in a letter has no separator after it, so the last word must be pushed here.
    flush();
    return words;
}

}  // namespace

std::vector<std::string> apertiumChildEnvironment(const char* const* environment) {
    // The engine's programs take their locale from the environment and stop at once when it
    // names one this machine lacks (a person's LANG=es_ES.UTF-8 without that locale built),
    // leaving the pipeline without output. Text goes in and out as UTF-8 whatever the person's
    // language, so the child gets the built-in UTF-8 locale instead of theirs.
    const auto isLocaleVariable = [](std::string_view entry) {
        // The "LC_" prefix also removes an inherited LC_ALL, so the one appended below is the sole
        // entry of that name. {"PATH=/bin", "LANG=es_ES.UTF-8", "LC_TIME=fr_FR"} becomes
        // {"PATH=/bin", "LC_ALL=C.UTF-8"}.
        return entry.starts_with("LANG=") || entry.starts_with("LANGUAGE=") || entry.starts_with("LC_");
    };
    std::vector<std::string> child;
    // A null list is accepted and gives an environment holding just the locale entry.
    for (auto e = environment; e && *e; ++e)
        if (!isLocaleVariable(*e)) child.emplace_back(*e);
    child.emplace_back("LC_ALL=C.UTF-8");
    return child;
}

namespace {

// Runs `argv` with `input` on its standard input and answers its standard output (at most
// `limit` bytes); the child never sees a shell, and is killed when it overruns the timeout.
Result<std::string> runEngine(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds timeout,
                              std::size_t limit) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child and out of other processes
    // started meanwhile. A stray copy of a write end would hold back the end of file its reader
    // waits for.
    if (::pipe2(in, O_CLOEXEC) != 0) return Error::withDescription(std::string(kTranslationErrorDomain), 8, "Cannot make a pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return Error::withDescription(std::string(kTranslationErrorDomain), 8, "Cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates at 0 and 1 do not inherit the close-on-exec flag, so they are what the child
    // keeps of the two pipes. Its error output is dropped, so messages from the engine never mix
    // with the translation.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must outlive the spawn call. The cast is
    // there because the posix_spawn signature wants char* const[]; it does not write to the
    // strings.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto environment = apertiumChildEnvironment(environ);
    std::vector<char*> envp;
    // These point into the strings of `environment`, so that vector must not change or go away
    // before the spawn.
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno, hence strerror(rc)
    // below. It takes a full path and does not search PATH. The parent then closes the child's
    // ends: while it held out[1] open, the read loop would never see end of file.
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return Error::withDescription(std::string(kTranslationErrorDomain), 12, std::string("Cannot start the engine: ") + std::strerror(rc));
    }
    // The writer runs beside the reader so that neither pipe fills up while the other waits.
    std::thread writer([fd = in[1], &input] {
        std::size_t done = 0;
        while (done < input.size()) {
            // A pipe may take just part of the data, so `done` moves on by what was accepted and
            // the loop offers the rest.
            ssize_t n = ::write(fd, input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    std::string output;
    bool failed = false;
    // The deadline is fixed once, so a child that keeps sending small pieces cannot stretch the
    // timeout. The steady clock is unaffected by changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            failed = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // A poll that timed out or failed goes back to the top, where the remaining time decides
        // whether to give up.
        if (ready <= 0) continue;
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means every write end is closed, the normal end of the answer; a read error also
        // ends the loop, and the exit status is checked afterwards.
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        // Checked after appending, so the buffer can pass the limit by up to one read of 65536
        // bytes before the run is stopped. Too much output fails the same way as too little time.
        if (output.size() > limit) {
            failed = true;
            break;
        }
    }
    if (failed) ::kill(pid, SIGKILL);
    ::close(out[0]);
    writer.join();
    int status = 0;
    // Reaps the child in both the normal and the failed case, so that no zombie process remains. A
    // signal can interrupt the wait, which then starts again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (failed) return Error::withDescription(std::string(kTranslationErrorDomain), 8, "The engine did not answer in time");
    // Output from a child that exited with an error or died from a signal is discarded, even if it
    // looks complete.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Error::withDescription(std::string(kTranslationErrorDomain), 8, "The engine failed");
    return output;
}

// A final line break does not add an empty line, while empty lines in between are kept: "a\n\nb\n"
// gives "a", "", "b". Empty text gives no lines. translateLines compares the number of lines, so
// this counting has to match how it builds its input.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// An empty string counts as blank too.
bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

class ApertiumSession final : public TranslationSession {
public:
    explicit ApertiumSession(std::shared_ptr<ApertiumTranslator> translator)
        : translator_(std::move(translator)), queue_(dispatch::Queue::makeSerial("com.zantic.Panemoor.ApertiumSession", dispatch::QoS::Utility)) {}

    void setURL(std::string) override {}  // nothing leaves this machine, so the address is not needed

    // Returns at once; the work runs later on the serial queue, so batches of one session follow
    // each other. The task holds the translator rather than the session, and run() is static, so
    // queued work does not depend on the session object staying alive.
    void translate(std::vector<ParagraphTranslationRequest> requests, std::vector<ParagraphCompletion> completions) override {
        queue_->async([translator = translator_, requests = std::move(requests), completions = std::move(completions)] {
            run(*translator, requests, completions);
        });
    }

private:
    static void run(const ApertiumTranslator& translator, const std::vector<ParagraphTranslationRequest>& requests,
                    const std::vector<ParagraphCompletion>& completions) {
        // One engine run per language pair: every translatable range of the batch is one line.
        struct Slot {
            // Where a line came from (indices of the request and of the range within it), with the
            // white space cut from both ends so that it can be put back.
            std::size_t request, range;
            std::string leading, trailing;
        };
        // Within a group, the two vectors run in parallel: lines[s] is the text for slots[s]. Both
        // must be pushed together.
        std::map<std::pair<std::string, std::string>, std::pair<std::vector<std::string>, std::vector<Slot>>> byPair;
        std::vector<TranslationResult> results(requests.size());
        std::vector<std::optional<Error>> errors(requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const auto& request = requests[i];
            results[i].identifier = request.uniqueIdentifier;
            LanguagePair pair{baseLanguageOfLocale(request.sourceLocale), baseLanguageOfLocale(request.targetLocale)};
            bool supported = std::find(translator.installedPairs().begin(), translator.installedPairs().end(), pair) !=
                             translator.installedPairs().end();
            if (!supported) {
                // The error belongs to this request alone; others in the batch with a supported
                // pair still go through.
                errors[i] = makeTranslationError(TranslationErrorCode::UnsupportedLanguagePair,
                                                 "The language pair " + pair.source + " > " + pair.target + " is unavailable");
                continue;
            }
            auto& [lines, slots] = byPair[{pair.source, pair.target}];
            for (std::size_t r = 0; r < request.ranges.size(); ++r) {
                const auto& range = request.ranges[r];
                // An entry is added for each range, translated or not, so that alignments[r]
                // matches ranges[r]. It starts with the original text, which stays in place for
                // ranges that are skipped.
                results[i].alignments.push_back({range.identifier, range.text, range.shouldTranslate});
                if (!range.shouldTranslate || isBlank(range.text)) continue;
                std::string text = range.text;
                // One range must stay one line, or all later answers of the group would land in
                // the wrong slots.
                std::replace(text.begin(), text.end(), '\n', ' ');
                std::replace(text.begin(), text.end(), '\r', ' ');
                auto first = text.find_first_not_of(" \t\f\v");
                auto last = text.find_last_not_of(" \t\f\v");
                // The range is not blank, so both searches find something. For "  Hi\n", now "  Hi
                // ", first is 2 and last is 3: leading is "  ", the line is "Hi" and trailing is "
                // ".
                slots.push_back({i, r, text.substr(0, first), text.substr(last + 1)});
                lines.push_back(text.substr(first, last - first + 1));
            }
        }
        for (auto& [key, group] : byPair) {
            auto& [lines, slots] = group;
            // Happens when a request has nothing but blank or untranslatable ranges. It then
            // succeeds with its original text, without starting a process.
            if (lines.empty()) continue;
            auto translated = translator.translateLines({key.first, key.second}, lines);
            for (std::size_t s = 0; s < slots.size(); ++s) {
                const auto& slot = slots[s];
                if (!translated) {
                    // One failed run fails each request that had a line in it; the other language
                    // pairs are unaffected.
                    errors[slot.request] = translated.error();
                    continue;
                }
                // Indexing by s relies on translateLines giving exactly as many lines as it was
                // sent.
                results[slot.request].alignments[slot.range].text = slot.leading + (*translated)[s] + slot.trailing;
            }
        }
        // Completions run in request order after all pairs are done, each with either a result or
        // an error. The second bound covers a completion list shorter than the requests.
        for (std::size_t i = 0; i < requests.size() && i < completions.size(); ++i) {
            if (!completions[i]) continue;
            if (errors[i]) completions[i](std::nullopt, errors[i]);
            else completions[i](std::move(results[i]), std::nullopt);
        }
    }

    std::shared_ptr<ApertiumTranslator> translator_;
    dispatch::QueuePtr queue_;
};

std::mutex& apertiumSharedMutex() {
    static std::mutex mutex;
    return mutex;
}
// State behind sharedTranslator(), to be touched with the mutex held. `looked` records that a
// lookup was made, even one that found nothing; `overridden` means a test decided the value, which
// may be null.
struct SharedTranslatorSlot {
    bool looked = false;
    bool overridden = false;
    std::shared_ptr<Translator> translator;
};
SharedTranslatorSlot& apertiumSharedSlot() {
    static SharedTranslatorSlot slot;
    return slot;
}

}  // namespace

// Without a separator the whole identifier is used, since substr accepts npos as a length: "EN"
// gives "en". Lowering the case lets results be compared directly with the names in the tables.
std::string baseLanguageOfLocale(const std::string& identifier) {
    auto end = identifier.find_first_of("_-");
    std::string base = identifier.substr(0, end);
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return base;
}

Error makeTranslationError(TranslationErrorCode code, std::string description) {
    return Error::withDescription(std::string(kTranslationErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

ApertiumTranslator::ApertiumTranslator(Configuration configuration, std::vector<LanguagePair> pairs)
    : configuration_(std::move(configuration)), pairs_(std::move(pairs)) {}

// Null also when the file exists but may not be executed. A translator without installed modes is
// still returned, with an empty pair list. Modes are looked up here once, so one installed later
// is not noticed by this instance.
std::shared_ptr<ApertiumTranslator> ApertiumTranslator::make(Configuration configuration) {
    // Passing an error code makes the file checks answer false on failure instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(configuration.executable, ec) || ::access(configuration.executable.c_str(), X_OK) != 0)
        return nullptr;
    std::vector<LanguagePair> pairs;
    for (const auto& m : kApertiumModes)
        if (std::filesystem::is_regular_file(configuration.modesDirectory / (std::string(m.mode) + ".mode"), ec))
            pairs.push_back({m.source, m.target});
    return std::make_shared<ApertiumTranslator>(std::move(configuration), std::move(pairs));
}

void ApertiumTranslator::isTaskSupportedInCurrentRegion(int, std::function<void(bool)> completion) {
    // An offline engine serves every region; without a single pair there is nothing to offer.
    if (completion) completion(!pairs_.empty());
}

void ApertiumTranslator::availableLanguagePairs(int, std::function<void(std::vector<LanguagePair>)> completion) {
    if (completion) completion(pairs_);
}

// Each sample gives one vote, whatever its length. Either a dominant language that can be
// translated from is reported, or the votes per language, never both.
LanguageDetectionResult ApertiumTranslator::identifyLanguages(const std::vector<std::string>& samples) {
    std::map<std::string, std::size_t> votes;
    for (const auto& sample : samples) {
        auto words = lowerWords(sample);
        if (words.empty()) continue;
        std::string best;
        std::size_t bestHits = 0;
        for (const auto& language : apertiumLanguageWords()) {
            std::size_t hits = 0;
            // Repeated words count each time: "The cat is on the mat" scores 4 for English (the,
            // is, on, the).
            for (const auto& w : words) hits += std::count(language.words.begin(), language.words.end(), w);
            if (hits > bestHits) {
                bestHits = hits;
                best = language.language;
            }
        }
        // A sample needs two common words to count; anything less is not enough to tell.
        votes[bestHits >= 2 ? best : std::string(kUnknownLanguageCode)] += 1;
    }
    LanguageDetectionResult result;
    std::string dominant;
    std::size_t most = 0;
    for (const auto& [language, count] : votes) {
        // Unknown samples never win, however many there are: 5 unknown and 1 English make English
        // dominant. On equal votes the code that sorts first wins, as the map is ordered by key.
        if (language != kUnknownLanguageCode && count > most) {
            most = count;
            dominant = language;
        }
    }
    // With no known language `dominant` is empty and matches no pair, so the counts are reported
    // instead.
    bool translatable = std::any_of(pairs_.begin(), pairs_.end(), [&](const LanguagePair& p) { return p.source == dominant; });
    if (!dominant.empty() && translatable) {
        result.dominantLocale = dominant;
        return result;
    }
    // Reached just when no dominant locale was set, so all votes are passed on here, those for the
    // unknown code included.
    for (const auto& [language, count] : votes)
        if (language != dominant || !translatable) result.unsupportedLanguageCounts[language] += count;
    return result;
}

std::shared_ptr<TranslationSession> ApertiumTranslator::makeSession() {
    // shared_from_this needs a translator already owned by a shared_ptr, as make() provides. The
    // session shares that ownership and keeps the translator alive.
    return std::make_shared<ApertiumSession>(shared_from_this());
}

Result<std::filesystem::path> writeTranslationFeedbackReport(const TranslationFeedback& feedback, const std::filesystem::path& directory) {
    Value::Dictionary report{{"category", feedback.category},
                             {"sourceContent", feedback.sourceContentJSON},
                             {"targetContent", feedback.targetContentJSON},
                             {"errors", feedback.errorsJSON},
                             {"sourceLocale", feedback.localePair.source},
                             {"targetLocale", feedback.localePair.target}};
    if (feedback.url) report["URL"] = *feedback.url;
    if (feedback.browserVersion) report["browserVersion"] = *feedback.browserVersion;
    // Encoding comes before the folder is created, so a report that cannot be encoded leaves
    // nothing on disk.
    auto text = json::encode(Value(std::move(report)), true);
    if (!text) return text.error();
    if (auto made = createDirectories(directory); !made.ok()) return made.error();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    char name[64];
    // The milliseconds make the names sort by time, and the random part keeps two reports from the
    // same millisecond apart.
    std::snprintf(name, sizeof name, "%lld-%08x.json", static_cast<long long>(now), std::random_device{}());
    const auto path = directory / name;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
    if (auto written = writeFileAtomically(path, {bytes, text->size()}); !written.ok()) return written.error();
    return path;
}

void ApertiumTranslator::sendFeedback(TranslationFeedback feedback) {
    const auto directory = configuration_.feedbackDirectory.empty() ? xdg::stateHome() / "lumora" / "TranslationFeedback" : configuration_.feedbackDirectory;
    // Written on the calling thread. The caller gets no answer, so a failure shows up in the log
    // alone.
    auto written = writeTranslationFeedbackReport(feedback, directory);
    if (!written) apertiumLog().error("Could not keep translation feedback: {}", {log::Pub(written.error().localizedDescription())});
}

Result<std::vector<std::string>> ApertiumTranslator::translateLines(const LanguagePair& pair, const std::vector<std::string>& lines) const {
    const char* mode = modeForPair(pair);
    // Both tests are needed: the table knows pairs that may not be installed, and a null mode must
    // not reach the argument list.
    if (!mode || std::find(pairs_.begin(), pairs_.end(), LanguagePair{baseLanguageOfLocale(pair.source), baseLanguageOfLocale(pair.target)}) == pairs_.end())
        return makeTranslationError(TranslationErrorCode::UnsupportedLanguagePair, "The language pair is unavailable");
    std::string input;
    std::size_t bytes = 0;
    for (const auto& line : lines) {
        if (line.find('\n') != std::string::npos) return makeTranslationError(TranslationErrorCode::EmptyText, "A line holds a line break");
        input += line;
        input += '\n';
        bytes += line.size();
    }
    // "-u" leaves words the dictionaries lack as they are, without the engine's marks.
    auto output = runEngine({configuration_.executable.string(), "-u", mode}, input, configuration_.timeout, 4 * bytes + 65536);
    if (!output) {
        apertiumLog().error("The translation engine failed: {}", {log::Pub(output.error().localizedDescription())});
        return output.error();
    }
    auto translated = splitLines(*output);
    // With a different count there is no telling which answer belongs to which line, so the whole
    // batch is refused.
    if (translated.size() != lines.size())
        return makeTranslationError(TranslationErrorCode::EngineFailed, "The engine answered another number of lines");
    return translated;
}

std::shared_ptr<Translator> sharedTranslator() {
    std::lock_guard lock(apertiumSharedMutex());
    auto& slot = apertiumSharedSlot();
    if (!slot.looked && !slot.overridden) {
        // Set before the result is known, so a missing engine is remembered as null and not
        // searched for again on each call.
        slot.looked = true;
        slot.translator = ApertiumTranslator::make();
    }
    return slot.translator;
}

void setSharedTranslatorForTesting(std::shared_ptr<Translator> translator) {
    std::lock_guard lock(apertiumSharedMutex());
    auto& slot = apertiumSharedSlot();
    // Passing null ends the override, and the next sharedTranslator() looks for the real engine
    // again.
    slot.overridden = translator != nullptr;
    slot.looked = false;
    slot.translator = std::move(translator);
}

void setNoSharedTranslatorForTesting() {
    std::lock_guard lock(apertiumSharedMutex());
    auto& slot = apertiumSharedSlot();
    // An override with a null value, so sharedTranslator() answers null without looking for an
    // engine.
    slot.overridden = true;
    slot.looked = false;
    slot.translator.reset();
}

void bindImageAnalysisToSharedTranslator() {
    webengine::setImageAnalysisTranslation([](const std::vector<std::string>& lines, const std::string& sourceLocale, const std::string& targetLocale,
                                              std::function<void(std::optional<std::vector<std::string>>)> completion) {
        auto translator = sharedTranslator();
        // Without lines no paragraph completion would ever run to count down to zero, so the
        // caller is answered here.
        if (!translator || lines.empty()) return completion(std::nullopt);
        // Shared by the completions of all lines. The mutex guards the fields because the session
        // behind the interface may call back on any thread.
        struct Pending {
            std::mutex mutex;
            std::vector<std::string> translated;
            std::size_t left = 0;
            bool failed = false;
            std::shared_ptr<TranslationSession> session;  // kept until the last line is back
        };
        auto pending = std::make_shared<Pending>();
        pending->translated.resize(lines.size());
        pending->left = lines.size();
        pending->session = translator->makeSession();
        std::vector<ParagraphTranslationRequest> requests;
        std::vector<TranslationSession::ParagraphCompletion> completions;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ParagraphTranslationRequest request;
            request.uniqueIdentifier = "image-line-" + std::to_string(i);
            request.ranges = {TranslationRange{request.uniqueIdentifier, lines[i], true, {}}};
            request.sourceLocale = sourceLocale;
            request.targetLocale = targetLocale;
            request.taskHint = kWebpageTranslationTask;
            requests.push_back(std::move(request));
            // Each line stores its text at its own index, so the order of the answers does not
            // matter. One failed line makes the whole image fail.
            completions.push_back([pending, i, completion](std::optional<TranslationResult> result, std::optional<Error>) {
                std::optional<std::vector<std::string>> done;
                std::shared_ptr<TranslationSession> session;
                {
                    std::lock_guard lock(pending->mutex);
                    if (!result) pending->failed = true;
                    else
                        for (const auto& alignment : result->alignments) pending->translated[i] += alignment.text;
                    // Whoever brings the count to zero finishes the job, which relies on each
                    // completion being called exactly once. The results are moved out under the
                    // lock, and the caller's completion runs after it is released.
                    if (--pending->left != 0) return;
                    if (!pending->failed) done = std::move(pending->translated);
                    session = std::move(pending->session);
                }
                completion(std::move(done));
                // The session goes on the main queue, not on its own queue from inside its work.
                dispatch::Queue::main()->async([session = std::move(session)] {});
            });
        }
        // The last completion moves pending->session away, possibly while translate() is still
        // running, so this copy keeps the session alive during the call.
        auto session = pending->session;
        session->translate(std::move(requests), std::move(completions));
    });
}

}  // namespace outside::translation
