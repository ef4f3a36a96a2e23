/*
 * Checks encoded rule lists and keeps the accepted ones by identifier, in memory and, if a
 * directory is set, as one JSON file each. Lookups and compilations run on one serial queue, where
 * their completions are called too. A compilation validates, writes the source text and then
 * caches the list; a lookup tries the cache first, then reads the file and puts its text through
 * the same validation.
 */
#include "Outside/ContentRules/ContentRuleListStore.h"

#include <atomic>
#include <map>
#include <mutex>
#include <re2/re2.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"

namespace outside::contentrules {

namespace {

// Limits on what one rule list may hold; a compiled list lives in every web process.
constexpr std::size_t kMaximumEncodedBytes = std::size_t{64} << 20;
constexpr std::size_t kMaximumRules = 150'000;
// With ".json" added the longest file name is 205 bytes, within the 255 that common file systems
// allow.
constexpr std::size_t kMaximumIdentifierLength = 200;

Error storeError(ContentRuleListStoreError code, std::string description) {
    return Error::withDescription(std::string(kContentRuleListStoreErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

// The identifier becomes a file name, so separators are refused and a leading dot rules out ".",
// ".." and hidden files. Dots further in are fine: "ads.v2" passes, ".ads" does not.
bool isValidIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kMaximumIdentifierLength || identifier.front() == '.') return false;
    for (char c : identifier) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

// Gives null both for a missing member and for one that is not a string. The pointer leads into
// the object, so it must not outlive the decoded value.
const std::string* stringMember(const Value& object, std::string_view key) {
    const Value* member = object.find(key);
    return member ? member->asString() : nullptr;
}

}  // namespace

// Shared by the store and its queued work, so a request still runs to its end after the store is
// destroyed. The directory and queue are set before the state is shared; the map needs the mutex,
// and the counter is atomic because callers read it off the queue.
struct ContentRuleListStore::State {
    std::filesystem::path directory;
    dispatch::QueuePtr queue;
    std::mutex mutex;
    // Lists compiled or loaded by this store.
    std::map<std::string, std::shared_ptr<const ContentRuleList>> lists;
    std::atomic<std::size_t> compilations{0};

    std::filesystem::path fileFor(const std::string& identifier) const { return directory / (identifier + ".json"); }
};

// All or nothing: the first bad rule ends the compilation with its zero-based index in the
// message. The result is plain rules, which ContentRuleList turns into patterns.
Result<std::vector<ContentRuleList::Rule>> ContentRuleListStore::compile(std::string_view encoded) {
    auto failed = [](std::string why) { return storeError(ContentRuleListStoreError::CompileFailed, "Rule list compilation failed: " + why); };
    // Checked before decoding, so an oversized text costs no parsing.
    if (encoded.size() > kMaximumEncodedBytes) return failed("the rule list is too large");
    auto decoded = json::decode(encoded);
    if (!decoded) return failed("the rule list is not JSON");
    const Value::Array* array = decoded->asArray();
    if (!array) return failed("the rule list is not an array");
    if (array->size() > kMaximumRules) return failed("too many rules");
    std::vector<ContentRuleList::Rule> rules;
    rules.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        const Value& entry = (*array)[i];
        const Value* trigger = entry.find("trigger");
        const Value* action = entry.find("action");
        const std::string* filter = trigger ? stringMember(*trigger, "url-filter") : nullptr;
        const std::string* type = action ? stringMember(*action, "type") : nullptr;
        std::string where = "rule " + std::to_string(i);
        if (!filter || filter->empty()) return failed(where + " has no url-filter");
        if (!type) return failed(where + " has no action type");
        static const char* const kTypes[] = {"block", "block-cookies", "css-display-none", "ignore-previous-rules", "make-https"};
        bool known = false;
        for (const char* t : kTypes) known |= *type == t;
        if (!known) return failed(where + " has an unknown action type");
        // This pattern is built for the check and thrown away; the list compiles it again. Both
        // places need the same RE2 options, or a filter accepted here could fail there and be
        // skipped when matching.
        if (!re2::RE2(*filter, re2::RE2::Quiet).ok()) return failed(where + " has a url-filter that is not a valid pattern");
        ContentRuleList::Rule rule{*filter, *type, {}};
        // Other action types leave the selector empty, even if the source gives one.
        if (*type == "css-display-none") {
            const std::string* selector = stringMember(*action, "selector");
            if (!selector || selector->empty()) return failed(where + " hides elements without a selector");
            rule.selector = *selector;
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

// An empty directory makes a store that lives in memory alone: compilations write nothing, and a
// lookup that misses the cache fails at once.
std::shared_ptr<ContentRuleListStore> ContentRuleListStore::make(std::filesystem::path directory) {
    auto state = std::make_shared<State>();
    state->directory = std::move(directory);
    // Serial order means that a lookup queued after a compilation of the same identifier finds its
    // result.
    state->queue = dispatch::Queue::makeSerial("com.zantic.outside.ContentRuleListStore");
    return std::shared_ptr<ContentRuleListStore>(new ContentRuleListStore(std::move(state)));
}

ContentRuleListStore::ContentRuleListStore(std::shared_ptr<State> state) : state_(std::move(state)) {}
ContentRuleListStore::~ContentRuleListStore() = default;

std::size_t ContentRuleListStore::compilationCount() const { return state_->compilations.load(); }

void ContentRuleListStore::lookUpContentRuleList(std::string identifier, Completion completion) {
    // The block takes a copy of the shared state and not the store itself, which may be gone by
    // the time it runs.
    auto state = state_;
    state->queue->async([state, identifier = std::move(identifier), completion = std::move(completion)] {
        if (!isValidIdentifier(identifier))
            return completion(nullptr, storeError(ContentRuleListStoreError::InvalidIdentifier, "Invalid rule list identifier"));
        {
            std::lock_guard lock(state->mutex);
            if (auto found = state->lists.find(identifier); found != state->lists.end()) return completion(found->second, std::nullopt);
        }
        auto notFound = [&] { completion(nullptr, storeError(ContentRuleListStoreError::LookUpFailed, "Rule list lookup failed: no rule list is stored under the identifier")); };
        if (state->directory.empty()) return notFound();
        auto bytes = readFile(state->fileFor(identifier), kMaximumEncodedBytes);
        // A missing file and one that cannot be read get the same answer as an identifier that was
        // never stored.
        if (!bytes) return notFound();
        std::string encoded(bytes->begin(), bytes->end());
        auto rules = compile(encoded);
        // A stored file that no longer compiles is as good as none: the caller compiles anew.
        if (!rules) return notFound();
        auto list = std::make_shared<const ContentRuleList>(identifier, std::move(*rules), std::move(encoded));
        std::lock_guard lock(state->mutex);
        state->lists[identifier] = list;
        completion(std::move(list), std::nullopt);
    });
}

void ContentRuleListStore::compileContentRuleList(std::string identifier, std::string encodedContentRuleList,
                                                  Completion completion) {
    auto state = state_;
    state->queue->async([state, identifier = std::move(identifier), encoded = std::move(encodedContentRuleList),
                         completion = std::move(completion)]() mutable {
        if (!isValidIdentifier(identifier))
            return completion(nullptr, storeError(ContentRuleListStoreError::InvalidIdentifier, "Invalid rule list identifier"));
        // Counts attempts, so a list that fails to compile is included. Refused identifiers and
        // lists reloaded from disk by a lookup are not.
        ++state->compilations;
        auto rules = compile(encoded);
        if (!rules) return completion(nullptr, rules.error());
        // The file is written before the cache changes. If the directory or the write fails, a
        // list already cached under this identifier stays in place.
        if (!state->directory.empty()) {
            if (auto created = createDirectories(state->directory); !created)
                return completion(nullptr, storeError(ContentRuleListStoreError::StoreFailed, created.error().localizedDescription()));
            // A view of the text without a copy, so encoded may be moved into the list only after
            // the write.
            std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
            if (auto written = writeFileAtomically(state->fileFor(identifier), bytes); !written)
                return completion(nullptr, storeError(ContentRuleListStoreError::StoreFailed, written.error().localizedDescription()));
        }
        auto list = std::make_shared<const ContentRuleList>(identifier, std::move(*rules), std::move(encoded));
        {
            std::lock_guard lock(state->mutex);
            // Replaces a list cached under the same identifier; whoever holds the old one keeps it
            // unchanged through its shared pointer.
            state->lists[identifier] = list;
        }
        completion(std::move(list), std::nullopt);
    });
}

}  // namespace outside::contentrules
