/*
 * Holds the hiding actions in a map from host to blocker, stores them as one JSON file and turns
 * them into what the engine applies. setUp loads the file before the manager is handed out;
 * adding, deleting and resetting go through updateRules, which saves and then tells the observers,
 * or restores the earlier state. Two things are built from the map: a compiled rule list for
 * selectors that name an element by identifier, and a user script from the selectors of the host's
 * and the global actions. Each replaces what was installed before.
 */
#include "Panemoor/InPageScripting/Erasquill/KRTUserDefinedContentBlockerManager.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Outside/WebEngine/VisibilityAdjustment.h"

using outside::Value;

namespace {

constexpr const char* kBlockerFileName = "UserDefinedContentBlockers.json";
// The list is compiled under this name, and installContentRuleList uses it to tell this list from
// a controller's others, so both places must share it.
constexpr const char* kErasquillContentRuleListIdentifier = "lumora-erasquill";
// 16 * 1,048,576 = 16,777,216 bytes, passed to the read in load(). A read that gives no data is
// handled there like a file that does not decode.
constexpr std::size_t kBlockerFileLimit = 16u << 20;

const outside::log::Handle& blockerLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Erasquill");
    return handle;
}

// A missing key or a value that is not a string reads as empty text, so one bad field does not
// cost the whole action.
std::string blockerText(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it != d.end() && it->second.asString() ? *it->second.asString() : std::string();
}

double blockerNumber(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it != d.end() ? it->second.asDouble().value_or(0) : 0;
}

Value stringSet(const std::set<std::string>& set) {
    Value::Array a;
    for (const auto& s : set) a.push_back(Value(s));
    return Value(std::move(a));
}

// Null, or a value that is not an array, gives an empty set; elements that are not strings are
// skipped.
std::set<std::string> readStringSet(const Value* v) {
    std::set<std::string> out;
    if (v && v->asArray())
        for (const auto& e : *v->asArray())
            if (e.asString()) out.insert(*e.asString());
    return out;
}

// Each key written here is read back by actionFromValue under the same name, so the two must
// change together: after a rename on one side, files already written would load that field as
// empty or zero. The selectors keep their nesting of entry, shadow-host level and selector, so one
// target with host selector "#a" and inner selector ".b" is stored as [[["#a"],[".b"]]].
Value actionValue(const KRTUserDefinedContentBlockerAction& a) {
    Value::Array shadow;
    for (const auto& entry : a.allSelectorsIncludingShadowHosts) {
        Value::Array levels;
        for (const auto& level : entry) levels.push_back(stringSet(level));
        shadow.push_back(Value(std::move(levels)));
    }
    return Value(Value::Dictionary{
        {"id", Value(a.databaseID)},
        {"selector", Value(a.selector)},
        {"type", Value(a.typeString)},
        {"global", Value(a.isGlobal)},
        {"renderTreeText", Value(a.renderTreeText)},
        {"searchableText", Value(a.searchableText)},
        {"screenReaderText", Value(a.screenReaderText)},
        {"imageAnalysisText", Value(a.imageAnalysisText)},
        {"edgeAnchors", Value(a.edgeAnchors)},
        {"selectors", Value(std::move(shadow))},
        {"urls", stringSet(a.mediaAndLinkURLs)},
        {"positionType", Value(a.positionType)},
        {"bounds", Value(Value::Array{Value(a.bounds.x), Value(a.bounds.y), Value(a.bounds.width), Value(a.bounds.height)})},
        {"zoom", Value(a.viewZoomScale)},
        {"insets", Value(Value::Array{Value(a.edgeInsets.left), Value(a.edgeInsets.top), Value(a.edgeInsets.right), Value(a.edgeInsets.bottom)})},
        {"appliedHosts", stringSet(a.hostsWhereActionHasApplied)},
    });
}

// Gives null only when the value is not a dictionary. Missing or mistyped fields fall back to
// empty, false or zero and the action is still loaded.
KRTUserDefinedContentBlockerActionPtr actionFromValue(const Value& value) {
    const auto* d = value.asDictionary();
    if (!d) return nullptr;
    auto a = std::make_shared<KRTUserDefinedContentBlockerAction>(blockerText(*d, "selector"), blockerText(*d, "type"), false);
    if (auto it = d->find("global"); it != d->end()) a->isGlobal = it->second.asBool().value_or(false);
    a->databaseID = static_cast<std::int64_t>(blockerNumber(*d, "id"));
    a->renderTreeText = blockerText(*d, "renderTreeText");
    a->searchableText = blockerText(*d, "searchableText");
    a->screenReaderText = blockerText(*d, "screenReaderText");
    a->imageAnalysisText = blockerText(*d, "imageAnalysisText");
    a->edgeAnchors = static_cast<std::uint64_t>(blockerNumber(*d, "edgeAnchors"));
    if (auto it = d->find("selectors"); it != d->end() && it->second.asArray())
        for (const auto& entry : *it->second.asArray()) {
            std::vector<std::set<std::string>> levels;
            if (entry.asArray())
                for (const auto& level : *entry.asArray()) levels.push_back(readStringSet(&level));
            a->allSelectorsIncludingShadowHosts.push_back(std::move(levels));
        }
    a->mediaAndLinkURLs = readStringSet(value.find("urls"));
    a->positionType = static_cast<std::int64_t>(blockerNumber(*d, "positionType"));
    // Fills `out` only from an array of exactly four elements, so [10, 20, 300] leaves the four
    // zeros in place rather than a half-read rectangle. An element of the four that is not a
    // number becomes 0.
    auto four = [&](std::string_view key, double (&out)[4]) {
        auto it = d->find(key);
        if (it == d->end() || !it->second.asArray() || it->second.asArray()->size() != 4) return;
        for (std::size_t i = 0; i < 4; ++i) out[i] = (*it->second.asArray())[i].asDouble().value_or(0);
    };
    // The positions carry the meaning: bounds are x, y, width, height, and insets are left, top,
    // right, bottom, in the order actionValue writes them.
    double b[4] = {0, 0, 0, 0}, e[4] = {0, 0, 0, 0};
    four("bounds", b);
    four("insets", e);
    a->bounds = {b[0], b[1], b[2], b[3]};
    a->edgeInsets = {e[0], e[1], e[2], e[3]};
    a->viewZoomScale = blockerNumber(*d, "zoom");
    a->hostsWhereActionHasApplied = readStringSet(value.find("appliedHosts"));
    return a;
}

}  // namespace

void KRTUserDefinedContentBlockerAction::addHostWhereActionHasApplied(const std::string& host, const std::vector<std::set<std::string>>& selectors) {
    hostsWhereActionHasApplied.insert(host);
    // Without selectors the host is still recorded; only the search list stays as it is.
    if (selectors.empty()) return;
    // Whole entries are compared, level by level, so {"#a"},{".b"} and {".b"} alone count as
    // different targets. Nothing is saved here: the change stays in memory until the manager next
    // writes its file.
    if (std::find(allSelectorsIncludingShadowHosts.begin(), allSelectorsIncludingShadowHosts.end(), selectors) == allSelectorsIncludingShadowHosts.end())
        allSelectorsIncludingShadowHosts.push_back(selectors);
}

// Host a.b becomes ^[a-z]+://a\.b(:[0-9]+)?/ here. It accepts port 8080 or no port, but not x.a.b,
// because the host must follow the scheme directly, nor a.b.c, because a port or slash must follow
// the host.
std::string KRTContentBlockerURLFilterForHost(const std::string& host) {
    std::string escaped;
    for (char c : host) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold. Other characters get a backslash: an unescaped dot would match any character,
        // so a.b would also match axb.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') escaped += c;
        else escaped += std::string("\\") + c;
    }
    return "^[a-z]+://" + escaped + "(:[0-9]+)?/";
}

std::shared_ptr<KRTUserDefinedContentBlockerManager> KRTUserDefinedContentBlockerManager::make(
    std::filesystem::path directory, std::shared_ptr<outside::contentrules::ContentRuleListStore> store) {
    // The constructor is protected and out of reach of std::make_shared, hence the plain new.
    // Ownership by a shared_ptr is also what makes weak_from_this work in
    // installPaintingAvoidanceForHost.
    std::shared_ptr<KRTUserDefinedContentBlockerManager> manager(new KRTUserDefinedContentBlockerManager());
    manager->setUp(std::move(directory), std::move(store));
    return manager;
}

void KRTUserDefinedContentBlockerManager::setUp(std::filesystem::path directory, std::shared_ptr<outside::contentrules::ContentRuleListStore> store) {
    directory_ = std::move(directory);
    // A caller that passes no store gets one made here, so contentRuleList can use store_ without
    // a check.
    store_ = store ? std::move(store) : outside::contentrules::ContentRuleListStore::make();
    load();
}

void KRTUserDefinedContentBlockerManager::getGlobalContentBlockerWithCompletionHandler(std::function<void(KRTUserDefinedContentBlockerPtr)> completion) {
    // The lookup inserts a null entry when there is none, and the next line fills it at once; code
    // that walks the map dereferences its blockers without checking. The new blocker is in memory
    // only until a later save.
    auto& blocker = blockers_[""];
    if (!blocker) blocker = std::make_shared<KRTUserDefinedContentBlocker>("");
    outside::dispatch::Queue::main()->async([completion = std::move(completion), blocker] {
        if (completion) completion(blocker);
    });
}

void KRTUserDefinedContentBlockerManager::getAllPaintingAvoidanceSelectorsThatApplyToHost(
    const std::string& host, std::function<void(std::vector<std::vector<std::set<std::string>>>)> completion) {
    std::vector<std::vector<std::set<std::string>>> selectors;
    auto collect = [&selectors](const std::vector<KRTUserDefinedContentBlockerActionPtr>& actions) {
        for (const auto& action : actions)
            for (const auto& entry : action->allSelectorsIncludingShadowHosts)
                if (!entry.empty()) selectors.push_back(entry);
    };
    // The empty host is left out because it is the key of the global blocker, whose actions are
    // added next; without the test they would be collected twice.
    if (auto it = blockers_.find(host); !host.empty() && it != blockers_.end()) collect(it->second->actions);
    collect(cachedGlobalContentBlockerActions());
    // The selectors are gathered before the hop to the queue, so the completion sees the state at
    // the time of the call, even if actions change in between.
    outside::dispatch::Queue::main()->async([completion = std::move(completion), selectors = std::move(selectors)] { completion(selectors); });
}

void KRTUserDefinedContentBlockerManager::load() {
    if (directory_.empty()) return;
    const auto file = directory_ / kBlockerFileName;
    std::error_code error;
    // Only a clear answer that the file is absent ends the load here. If the check itself fails,
    // the code goes on to the read, and a failure there is treated as an unreadable file.
    if (!std::filesystem::exists(file, error) && !error) return;  // nothing stored yet
    auto data = outside::readFile(file, kBlockerFileLimit);
    std::optional<Value> value;
    if (data)
        if (auto decoded = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()))) value = std::move(*decoded);
    // Text that decodes but is not a dictionary, such as a bare list, counts as unreadable too.
    const auto* hosts = value ? value->asDictionary() : nullptr;
    if (!hosts) {
        // A file that cannot be read is moved aside and kept: the next save would replace it.
        // When it cannot be moved, nothing is saved over it while this manager lives.
        const std::string base = file.string() + ".unreadable-" + std::to_string(outside::dispatch::wallNow().unixSeconds());
        std::filesystem::path aside = base;
        // When the name is taken, -1, -2 and so on up to -999 are tried, since a rename can
        // replace an existing file and would lose a copy kept earlier.
        for (int n = 1; std::filesystem::exists(aside, error) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
        // On success the call clears `error`, so a value left by the checks above does not count
        // as a failed move.
        std::filesystem::rename(file, aside, error);
        // From here on save() reports success without writing, so changes work in memory but do
        // not reach the disk.
        if (error) keepsUnreadableFile_ = true;
        blockerLog().error("The stored content blockers cannot be read; they were {}", {outside::log::Pub(error ? "left in place" : "moved aside")});
        return;
    }
    for (const auto& [host, actions] : *hosts) {
        auto blocker = std::make_shared<KRTUserDefinedContentBlocker>(host);
        // A host whose value is not a list still gets a blocker, with no actions, and list entries
        // that are not dictionaries are skipped.
        if (const auto* list = actions.asArray())
            for (const auto& a : *list)
                if (auto action = actionFromValue(a)) {
                    // New identifiers must lie above every stored one: with stored identifiers 3
                    // and 7, nextID_ ends at 8.
                    nextID_ = std::max(nextID_, action->databaseID + 1);
                    blocker->actions.push_back(action);
                }
        blockers_[host] = blocker;
    }
}

bool KRTUserDefinedContentBlockerManager::save() {
    // True here means there is nothing to write. Were it false, updateRules would undo every
    // change made in private browsing.
    if (directory_.empty() || keepsUnreadableFile_) return true;
    Value::Dictionary hosts;
    // The whole map is written each time, and a blocker without actions is kept as an empty list
    // under its host.
    for (const auto& [host, blocker] : blockers_) {
        Value::Array actions;
        for (const auto& a : blocker->actions) actions.push_back(actionValue(*a));
        hosts[host] = Value(std::move(actions));
    }
    auto text = outside::json::encode(Value(std::move(hosts)));
    if (text && outside::createDirectories(directory_) &&
        outside::writeFileAtomically(directory_ / kBlockerFileName, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size())))
        return true;
    blockerLog().error("The content blockers could not be saved");
    return false;
}

// A change that cannot be saved is undone and not announced: the rules the observers compile
// stay those the next launch loads, and the caller learns the change did not take.
bool KRTUserDefinedContentBlockerManager::updateRules(const std::function<void()>& change) {
    // The snapshot holds the blocker pointers and copies of their action lists, but the actions
    // themselves are shared, not copied. Fields that `change` sets inside an action are therefore
    // not restored here, which is why addActions puts the identifiers back itself.
    std::vector<std::pair<KRTUserDefinedContentBlockerPtr, std::vector<KRTUserDefinedContentBlockerActionPtr>>> before;
    for (const auto& [host, blocker] : blockers_) before.emplace_back(blocker, blocker->actions);
    const auto nextID = nextID_;
    change();
    if (!save()) {
        // The map is rebuilt from the snapshot, so hosts that `change` added disappear and erased
        // ones return. The earlier lists go back into the same blocker objects, so callers that
        // hold one see the restored actions.
        blockers_.clear();
        for (auto& [blocker, actions] : before) {
            blocker->actions = std::move(actions);
            blockers_[blocker->host()] = blocker;
        }
        nextID_ = nextID;
        return false;
    }
    // The loop runs over a copy because an observer may add or remove observers during the call,
    // which would invalidate iteration over the member.
    auto observers = observers_;
    for (auto& weak : observers)
        if (auto observer = weak.lock()) observer->userDefinedContentBlockerManagerDidUpdateAllRules(*this);
    return true;
}

// An unknown host gives null unless createIfNeeded is set. The empty host is never created here,
// so asking for it finds the global blocker only if that exists already. A new blocker enters the
// map without a save or a notice to the observers, as it has no rules yet. The completion runs
// later on the queue even when the answer is known at once.
void KRTUserDefinedContentBlockerManager::contentBlockerForHost(const std::string& host, bool createIfNeeded,
                                                                std::function<void(KRTUserDefinedContentBlockerPtr)> completion) {
    KRTUserDefinedContentBlockerPtr blocker;
    if (auto it = blockers_.find(host); it != blockers_.end()) blocker = it->second;
    else if (createIfNeeded && !host.empty()) blocker = blockers_[host] = std::make_shared<KRTUserDefinedContentBlocker>(host);
    outside::dispatch::Queue::main()->async([completion = std::move(completion), blocker] {
        if (completion) completion(blocker);
    });
}

void KRTUserDefinedContentBlockerManager::addActions(std::vector<KRTUserDefinedContentBlockerActionPtr> actions,
                                                     const KRTUserDefinedContentBlockerPtr& blocker) {
    // With nothing to add, no file is written and no observer is told.
    if (!blocker || actions.empty()) return;
    std::vector<std::int64_t> ids;
    // A null action gets a placeholder so that the indexes of `ids` and `actions` stay aligned for
    // the restore below.
    for (const auto& action : actions) ids.push_back(action ? action->databaseID : KRTUserDefinedContentBlockerActionInvalidID);
    const bool saved = updateRules([&] {
        // This leaves an existing entry for the host alone. It matters for a blocker that
        // deleteActionsForContentBlocker took out of the map and that the caller still holds:
        // adding to it puts it back.
        blockers_.emplace(blocker->host(), blocker);
        for (auto& action : actions) {
            if (!action) continue;
            // Each action gets a new identifier, even if it came with one. With nextID_ at 5 and a
            // list of action, null, action, the two receive 5 and 6 and nextID_ becomes 7.
            action->databaseID = nextID_++;
            blocker->actions.push_back(action);
        }
    });
    if (saved) return;
    // Actions that were not saved keep the identifiers they came with.
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (actions[i]) actions[i]->databaseID = ids[i];
}

void KRTUserDefinedContentBlockerManager::deleteActionsForContentBlocker(const KRTUserDefinedContentBlockerPtr& blocker) {
    if (!blocker) return;
    updateRules([&] {
        // The list is emptied as well as the entry erased, because callers may still hold this
        // blocker and would otherwise go on seeing its actions.
        blocker->actions.clear();
        blockers_.erase(blocker->host());
    });
}

// Actions are matched by pointer, not by identifier or content, so the caller must pass the
// objects it got from this manager. A blocker that loses its last action stays in the map, and
// observers are told after the save even if nothing matched.
void KRTUserDefinedContentBlockerManager::deleteActions(const std::vector<KRTUserDefinedContentBlockerActionPtr>& actions) {
    updateRules([&] {
        for (auto& [host, blocker] : blockers_)
            std::erase_if(blocker->actions, [&](const KRTUserDefinedContentBlockerActionPtr& a) {
                return std::find(actions.begin(), actions.end(), a) != actions.end();
            });
    });
}

std::vector<KRTUserDefinedContentBlockerActionPtr> KRTUserDefinedContentBlockerManager::cachedGlobalContentBlockerActions() const {
    // find is used rather than the index operator so that asking does not create the global
    // blocker. The returned list is a copy, but its actions are the shared objects.
    auto it = blockers_.find("");
    return it == blockers_.end() ? std::vector<KRTUserDefinedContentBlockerActionPtr>{} : it->second->actions;
}

// The caller has already changed the shared action object, so writing the whole map stores it,
// provided the action belongs to a blocker in the map. Observers are not told, so this does not
// prompt them to compile the rules again.
void KRTUserDefinedContentBlockerManager::updateContentBlockerActionExtraAttributes(const KRTUserDefinedContentBlockerActionPtr&) {
    save();
}

void KRTUserDefinedContentBlockerManager::resetDatabaseWithCompletionHandler(std::function<void(bool)> completion) {
    // If the empty state cannot be saved, updateRules brings all blockers back and the completion
    // receives false.
    const bool reset = updateRules([&] { blockers_.clear(); });
    outside::dispatch::Queue::main()->async([completion = std::move(completion), reset] {
        if (completion) completion(reset);
    });
}

void KRTUserDefinedContentBlockerManager::addUserDefinedContentBlockerObserver(std::weak_ptr<KRTUserDefinedContentBlockerManagerObserver> observer) {
    // Registration does not keep the observer alive, and one registered twice is called twice per
    // change.
    observers_.push_back(std::move(observer));
}

void KRTUserDefinedContentBlockerManager::removeUserDefinedContentBlockerObserver(const KRTUserDefinedContentBlockerManagerObserver* observer) {
    std::erase_if(observers_, [&](const std::weak_ptr<KRTUserDefinedContentBlockerManagerObserver>& w) {
        auto o = w.lock();
        // Entries whose observer is gone are dropped along with the one asked for, so the list is
        // tidied on each removal.
        return !o || o.get() == observer;
    });
}

namespace {

// Calls `visit` with each character of the selector from `from` on that stands outside quotes,
// brackets and parentheses and is not escaped.
template <typename Visit>
void forEachTopLevelCharacter(const std::string& selector, std::size_t from, Visit visit) {
    // One counter serves both kinds of bracket. For a[x="]"] #b the bracket raises it to 1, the
    // quoted ] is passed over, the real ] brings it back to 0, and the visited characters are a,
    // the space, # and b. The brackets and quotes themselves are not visited.
    int nesting = 0;
    char quote = 0;
    for (std::size_t i = from; i < selector.size(); ++i) {
        const char c = selector[i];
        if (c == '\\') {
            // The character after a backslash is skipped with it, so an escaped # is no identifier
            // mark. This test comes before the quote test so that an escaped quote does not end a
            // string.
            ++i;
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '(') {
            ++nesting;
        } else if ((c == ']' || c == ')') && nesting > 0) {
            --nesting;
        } else if (nesting == 0) {
            visit(i, c);
        }
    }
}

}  // namespace

// Whether the selector's subject (its last compound, after every combinator) names an element
// by its identifier: the one element the person hid, on every page of the site. A selector
// by the page's structure (`body > h1`) names a different element on each page.
bool KRTSelectorNamesElementByIdentifier(const std::string& selector) {
    // The first pass finds where the last compound starts, the second looks for # from there on.
    // In "div > #ad" the last combinator character is the space at index 5, so the subject starts
    // at 6, where # is found: true. In "#ad > p" the subject is p: false. In "p:not(#ad)" the #
    // stands in parentheses and is not visited: false.
    std::size_t subject = 0;
    bool list = false;
    forEachTopLevelCharacter(selector, 0, [&](std::size_t i, char c) {
        if (c == ',') list = true;  // a list: its parts may name anything
        if (c == ' ' || c == '>' || c == '+' || c == '~') subject = i + 1;
    });
    // In "#ad, h1" the second part would hide a heading on every page of the host, so the whole
    // list is refused.
    if (list) return false;
    bool named = false;
    // A # at the very end has no name after it and does not count.
    forEachTopLevelCharacter(selector, subject, [&](std::size_t i, char c) { named = named || (c == '#' && i + 1 < selector.size()); });
    return named;
}

std::string KRTUserDefinedContentBlockerManager::encodedContentRuleList() const {
    // Host a.b with display-none actions for "#ad" and "body > h1" yields one rule, for "#ad". The
    // map is ordered by host, so the rules come out in host order, and within a host in the order
    // of its actions.
    Value::Array rules;
    for (const auto& [host, blocker] : blockers_) {
        if (host.empty()) continue;  // global actions are left unpainted from the load on, and checked by validation
        for (const auto& action : blocker->actions) {
            if (action->typeString != KRTUserDefinedContentBlockerActionTypeDisplayNone || action->selector.empty()) continue;
            // Only the element the person hid becomes a rule for every page of the host; one
            // found by the page's structure is left unpainted from the load on and kept hidden
            // where validation knows it again (its geometry and text alike), page by page.
            if (!KRTSelectorNamesElementByIdentifier(action->selector)) continue;
            rules.push_back(Value(Value::Dictionary{
                {"trigger", Value(Value::Dictionary{{"url-filter", Value(KRTContentBlockerURLFilterForHost(host))}})},
                {"action", Value(Value::Dictionary{{"type", Value("css-display-none")}, {"selector", Value(action->selector)}})},
            }));
        }
    }
    // Empty text tells contentRuleList that there is nothing to compile; an encoding failure gives
    // the same result.
    if (rules.empty()) return {};
    auto text = outside::json::encode(Value(std::move(rules)));
    return text ? *text : std::string();
}

void KRTUserDefinedContentBlockerManager::contentRuleList(std::function<void(std::shared_ptr<const outside::contentrules::ContentRuleList>)> completion) {
    auto encoded = encodedContentRuleList();
    // With no rules the store is not asked, and the null list makes installContentRuleList remove
    // the earlier one without adding another.
    if (encoded.empty()) {
        outside::dispatch::Queue::main()->async([completion = std::move(completion)] { completion(nullptr); });
        return;
    }
    store_->compileContentRuleList(kErasquillContentRuleListIdentifier, std::move(encoded),
                                   [completion = std::move(completion)](std::shared_ptr<const outside::contentrules::ContentRuleList> list,
                                                                        std::optional<outside::Error> error) {
                                       // An error is logged, but the completion still runs, so a
                                       // caller waiting to load a page is not left hanging.
                                       if (error) blockerLog().error("The hiding rules did not compile: {}", {outside::log::Pub(error->localizedDescription())});
                                       // The hop makes the completion run on the main queue
                                       // whichever thread the store calls back on.
                                       outside::dispatch::Queue::main()->async([completion, list] { completion(list); });
                                   });
}

void KRTUserDefinedContentBlockerManager::installPaintingAvoidanceForHost(std::vector<std::shared_ptr<outside::webengine::UserContentController>> controllers,
                                                                          const std::string& host, std::function<void()> completion) {
    // The request does not keep the manager alive. If it is gone by the time the selectors arrive,
    // the controllers are left as they are and the completion still runs.
    std::weak_ptr<KRTUserDefinedContentBlockerManager> weak = weak_from_this();
    // This call is virtual: for the private-browsing manager it also brings in the normal-browsing
    // selectors, so this method needs no override there.
    getAllPaintingAvoidanceSelectorsThatApplyToHost(
        host, [weak, host, controllers = std::move(controllers), completion = std::move(completion)](std::vector<std::vector<std::set<std::string>>> found) {
            auto self = weak.lock();
            if (!self) {
                if (completion) completion();
                return;
            }
            // Entries and levels keep their order, as the position of a set tells its shadow-host
            // level; only the sets themselves become vectors, sorted as the set holds them.
            std::vector<std::vector<std::vector<std::string>>> selectors;
            for (const auto& levels : found) {
                auto& target = selectors.emplace_back();
                for (const auto& level : levels) target.emplace_back(level.begin(), level.end());
            }
            std::shared_ptr<const outside::webengine::UserScript> script;
            // For an empty host, or when no script can be made, `script` stays null and the steps
            // below only take the earlier one out.
            if (!host.empty())
                if (auto made = outside::webengine::visibilityAdjustmentUserScript(selectors, {"*://" + host + "/*"}))
                    script = std::make_shared<const outside::webengine::UserScript>(std::move(*made));
            // One script is remembered for the whole manager, not one per controller. The swap
            // comes before the loop so that each controller loses the same earlier script and
            // gains the same new one. A controller left out of a later call keeps what it has, so
            // the host should pass the same set each time.
            auto earlier = std::exchange(self->installedPaintingAvoidance_, script);
            for (const auto& controller : controllers) {
                if (!controller) continue;
                if (earlier) controller->removeUserScript(*earlier);
                if (script) controller->addUserScript(*script);
            }
            if (completion) completion();
        });
}

void KRTUserDefinedContentBlockerManager::installContentRuleList(std::vector<std::shared_ptr<outside::webengine::UserContentController>> controllers,
                                                                 std::function<void()> completion) {
    // The controllers are not touched until the new list is ready, so the old rules stay in force
    // while it compiles.
    contentRuleList([controllers = std::move(controllers), completion = std::move(completion)](std::shared_ptr<const outside::contentrules::ContentRuleList> list) {
        for (const auto& controller : controllers) {
            if (!controller) continue;
            // The lists are read before the removal, as they are needed to put the others back;
            // only the one with this manager's identifier is dropped.
            auto lists = controller->contentRuleLists();
            controller->removeAllContentRuleLists();
            for (const auto& other : lists)
                if (other && other->identifier() != kErasquillContentRuleListIdentifier) controller->addContentRuleList(other);
            // The new list goes in last, after the others in their former order; a null list means
            // this manager contributes none.
            if (list) controller->addContentRuleList(list);
        }
        if (completion) completion();
    });
}
