// The web engine's store of compiled content rule lists: compiles an encoded rule list under
// an identifier and keeps it, and looks a stored list up by identifier. A store made with a
// directory keeps each list in "<identifier>.json" there (0600, written atomically), so a
// later process finds it again; a store without one keeps lists in memory.
//
// Identifiers are [A-Za-z0-9._-], 1 to 200 characters, no leading dot: an identifier never
// names a path outside the directory. Errors in "com.zantic.outside.ContentRuleListStore":
// 1 LookUpFailed (nothing stored), 2 CompileFailed, 3 StoreFailed, 4 InvalidIdentifier.
//
// Thread-safe: any thread may call; work runs in order on the store's serial queue and every
// completion runs exactly once on it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/ContentRules/ContentRuleList.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::contentrules {

inline constexpr std::string_view kContentRuleListStoreErrorDomain = "com.zantic.outside.ContentRuleListStore";
enum class ContentRuleListStoreError : std::int64_t { LookUpFailed = 1, CompileFailed = 2, StoreFailed = 3, InvalidIdentifier = 4 };

class ContentRuleListStore {
public:
    using Completion = std::function<void(std::shared_ptr<const ContentRuleList>, std::optional<Error>)>;

    // `directory` empty: in memory only.
    static std::shared_ptr<ContentRuleListStore> make(std::filesystem::path directory = {});
    ~ContentRuleListStore();
    ContentRuleListStore(const ContentRuleListStore&) = delete;
    ContentRuleListStore& operator=(const ContentRuleListStore&) = delete;

    void lookUpContentRuleList(std::string identifier, Completion completion);
    void compileContentRuleList(std::string identifier, std::string encodedContentRuleList, Completion completion);

    // Compiles `encoded` without storing it.
    static Result<std::vector<ContentRuleList::Rule>> compile(std::string_view encoded);
    // How many compilations this store has run (successful or not).
    std::size_t compilationCount() const;

    struct State;

private:
    explicit ContentRuleListStore(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace outside::contentrules
