#include "Cloakwise/LinkTrackingRemoval.h"

#include <algorithm>

#include "Cloakwise/LinkDetector.h"
#include "Cloakwise/Logging.h"
#include "Cloakwise/UQResources.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Dispatch/Group.h"

namespace Cloakwise {

namespace {

using outside::URL;
using outside::log::Pub;

bool pathMatches(const std::vector<std::string>& paths, const URL& url, std::optional<std::string>& decodedPath) {
    if (paths.empty()) return true;
    if (!decodedPath) decodedPath = url.path();
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string& path) { return decodedPath->find(path) != std::string::npos; });
}

// Steps past the query check of filterUsingCachedParameters, against `table` (null or empty:
// nothing is removed). Nothing when the URL stays as it is.
std::optional<URL> removeTrackingParameters(const URL& url, const UQResources::LinkFilteringMap* table) {
    const std::optional<std::string>& query = url.percentEncodedQuery();
    if (!query || query->empty() || !table || table->empty()) return std::nullopt;

    // Both are worked out only once a name in the query is in the table: most links carry
    // none, and the domain lookup costs more than the whole scan.
    std::optional<std::optional<std::string>> domain;
    std::optional<std::string> decodedPath;

    const std::string_view items = *query;
    std::string kept;
    bool removedAny = false;
    bool keptAny = false;
    std::size_t start = 0;
    while (start <= items.size()) {
        // One pass over the item finds both its end and the end of its name.
        std::size_t end = start;
        std::size_t nameEnd = std::string_view::npos;
        for (; end < items.size() && items[end] != '&'; ++end)
            if (items[end] == '=' && nameEnd == std::string_view::npos) nameEnd = end;
        std::string_view item = items.substr(start, end - start);
        std::string_view name = item.substr(0, nameEnd == std::string_view::npos ? item.size() : nameEnd - start);
        bool remove = false;
        // The name is looked up as the URL writes it, escapes and case included.
        if (const UQLinkFilteringConditionals* conditions = table->find(name)) {
            if (!domain) domain.emplace(url.host() ? outside::highLevelDomain(*url.host()) : std::nullopt);
            if (!*domain || (*domain)->empty()) return std::nullopt;
            remove = (conditions->domains.empty() || conditions->domains.contains(**domain)) &&
                     pathMatches(conditions->paths, url, decodedPath);
        }
        if (remove) {
            UQOSLogAPI().info("Removed known tracking query parameter: {}", {Pub(std::string(name))});
            if (!removedAny) {
                // The items before this one were kept as they are.
                kept.reserve(items.size());
                kept.assign(items.substr(0, start == 0 ? 0 : start - 1));
            }
            removedAny = true;
        } else if (removedAny) {
            if (keptAny) kept += '&';
            kept.append(item);
        }
        keptAny = keptAny || !remove;
        start = end + 1;
    }
    if (!removedAny) return std::nullopt;
    // Scheme, user, host, port, path and fragment stay exactly as they were.
    if (kept.empty()) return url.withQuery(std::nullopt);
    // The kept items take the place of the query in the URL's text: its query begins after the
    // first "?" (neither authority nor path holds one) and ends at the fragment's "#".
    std::string text = url.absoluteString();
    const std::size_t question = text.find('?');
    if (question == std::string::npos) {
        UQOSLogAPI().error("Unable to replace query in filtered URL");
        return url;
    }
    const std::size_t queryEnd = std::min(text.find('#', question + 1), text.size());
    text.replace(question + 1, queryEnd - question - 1, kept);
    std::optional<URL> rebuilt = URL::parse(text);
    return rebuilt ? std::move(*rebuilt) : url;
}

}  // namespace

URL filterUsingCachedParameters(const URL& url) {
    const std::optional<std::string>& query = url.percentEncodedQuery();
    if (!query || query->empty()) return url;
    std::optional<URL> cleaned;
    UQResources::sharedInstance()->_doWithCachedLinkFilteringData(
        [&](const std::shared_ptr<const UQResources::LinkFilteringMap>& table) {
            cleaned = removeTrackingParameters(url, table.get());
        });
    return cleaned ? std::move(*cleaned) : url;
}

FastPathResult checkForURLUsingFastPath(std::string_view text) {
    std::size_t found = text.find("http");
    if (found == std::string_view::npos) return {};
    if (found == 0) {
        std::optional<URL> url = URL::parse(text);
        if (url && url->absoluteString() == text) return {true, std::move(url)};
    }
    return {true, std::nullopt};
}

URL _uq_urlByRemovingTrackingInformation(const URL& url) {
    const std::optional<std::string>& query = url.percentEncodedQuery();
    if (!query || query->empty()) return url;
    UQResources::sharedInstance()->_waitForCachedLinkFilteringData();
    return filterUsingCachedParameters(url);
}

void _uq_removeTrackingInformation(const URL& url, std::function<void(URL)> completion) {
    UQResourceRequestOptions options;
    options.setAfterUpdates(false);
    UQResources::sharedInstance()->requestLinkFilteringData(
        &options, [url, completion = std::move(completion)](std::optional<UQLinkFilteringData>,
                                                            std::optional<outside::Error> error) {
            if (error)
                UQOSLogAPI().error("Error updating known tracking parameters: {}", {Pub(error->localizedDescription())});
            completion(filterUsingCachedParameters(url));
        });
}

namespace {

std::optional<TextReplacement> replacementFor(const LinkMatch& match, const URL& cleaned) {
    if (cleaned == match.url || cleaned.absoluteString().empty()) return std::nullopt;
    return TextReplacement{match.location, match.length, cleaned.absoluteString()};
}

std::vector<LinkMatch> detectLinks(std::string_view text) {
    const LinkDetector* detector = sharedLinkDetector();
    return detector ? detector->matches(text) : std::vector<LinkMatch>();
}

}  // namespace

TextReplacements findOrderedReplacementRanges(std::string_view text) {
    TextReplacements replacements;
    for (const LinkMatch& match : detectLinks(text)) {
        // The detector reports matches by ascending location, so the list comes out ordered.
        if (auto replacement = replacementFor(match, _uq_urlByRemovingTrackingInformation(match.url)))
            replacements.push_back(std::move(*replacement));
    }
    return replacements;
}

void findOrderedReplacementRanges(std::string_view text, std::function<void(TextReplacements)> callback) {
    auto group = outside::dispatch::Group::make();
    // Written only on the main queue, where every cleaning calls back.
    auto collected = std::make_shared<TextReplacements>();
    for (LinkMatch& match : detectLinks(text)) {
        group->enter();
        auto shared = std::make_shared<LinkMatch>(std::move(match));
        _uq_removeTrackingInformation(shared->url, [group, collected, shared](URL cleaned) {
            if (auto replacement = replacementFor(*shared, cleaned)) collected->push_back(std::move(*replacement));
            group->leave();
        });
    }
    group->notify(outside::dispatch::Queue::main(), [collected, callback = std::move(callback)] {
        std::sort(collected->begin(), collected->end(), [](const TextReplacement& a, const TextReplacement& b) {
            return a.location != b.location ? a.location < b.location : a.length < b.length;
        });
        callback(std::move(*collected));
    });
}

std::vector<LinkListElement> _uq_arrayByRemovingTrackingInformationFromURLs(const std::vector<LinkListElement>& list) {
    std::vector<LinkListElement> copy = list;
    for (LinkListElement& element : copy)
        if (auto* url = std::get_if<URL>(&element)) *url = _uq_urlByRemovingTrackingInformation(*url);
    return copy;
}

void _uq_removeTrackingInformationFromURLs(std::vector<LinkListElement> list,
                                           std::function<void(std::vector<LinkListElement>)> completion) {
    auto group = outside::dispatch::Group::make();
    // Each result is written on the main queue, one at a time.
    auto copy = std::make_shared<std::vector<LinkListElement>>(std::move(list));
    for (std::size_t index = 0; index < copy->size(); ++index) {
        const auto* url = std::get_if<URL>(&(*copy)[index]);
        if (!url) continue;
        group->enter();
        _uq_removeTrackingInformation(*url, [group, copy, index](URL cleaned) {
            (*copy)[index] = std::move(cleaned);
            group->leave();
        });
    }
    group->notify(outside::dispatch::Queue::main(),
                  [copy, completion = std::move(completion)] { completion(std::move(*copy)); });
}

namespace {

// The replacements that clean `text`: none when it holds no "http"; one covering the whole
// text (even when nothing was removed) when it is exactly one URL; else the detector's.
TextReplacements replacementsRemovingTrackingInformation(std::string_view text) {
    FastPathResult fast = checkForURLUsingFastPath(text);
    if (!fast.mayContainLinks) return {};
    if (fast.url)
        return {TextReplacement{0, text.size(), _uq_urlByRemovingTrackingInformation(*fast.url).absoluteString()}};
    return findOrderedReplacementRanges(text);
}

// The asynchronous counterpart of replacementsRemovingTrackingInformation; `callback` runs at
// once with no replacements when the text holds no "http", else on the main queue.
void replacementsRemovingTrackingInformation(std::string_view text, std::function<void(TextReplacements)> callback) {
    FastPathResult fast = checkForURLUsingFastPath(text);
    if (!fast.mayContainLinks) return callback({});
    if (fast.url) {
        _uq_removeTrackingInformation(*fast.url, [length = text.size(), callback = std::move(callback)](URL cleaned) {
            callback({TextReplacement{0, length, cleaned.absoluteString()}});
        });
        return;
    }
    findOrderedReplacementRanges(text, std::move(callback));
}

const std::string& plainText(const std::string& text) { return text; }
const std::string& plainText(const outside::AttributedString& text) { return text.string(); }

template <typename Text>
void removeFromCopy(const Text& text, std::function<void(Text)> completion) {
    // The copy is searched and changed: its ranges are those of the text as the call found it.
    auto original = std::make_shared<const Text>(text);
    replacementsRemovingTrackingInformation(
        plainText(*original), [original, completion = std::move(completion)](TextReplacements replacements) {
            completion(applyOrderedReplacements(*original, std::move(replacements)));
        });
}

template <typename Text>
void removeInPlace(const std::weak_ptr<Text>& text, std::function<void()> completion) {
    std::shared_ptr<Text> held = text.lock();
    if (!held) return completion();
    auto original = std::make_shared<const std::string>(plainText(*held));
    held.reset();
    replacementsRemovingTrackingInformation(
        *original, [text, original, completion = std::move(completion)](TextReplacements replacements) {
            if (std::shared_ptr<Text> target = text.lock()) {
                // The ranges were found in the text as it was when the call began; applied to
                // other characters they would cut links apart or fall outside the text.
                if (plainText(*target) == *original)
                    applyOrderedReplacementsInPlace(*target, replacements);
                else if (!replacements.empty())
                    UQOSLogAPI().error("Text changed while its links were cleaned; left as it is");
            }
            completion();
        });
}

}  // namespace

std::string _uq_stringByRemovingTrackingInformationFromURLs(const std::string& text) {
    return applyOrderedReplacements(text, replacementsRemovingTrackingInformation(text));
}

void _uq_removeTrackingInformationFromURLs(const std::string& text, std::function<void(std::string)> completion) {
    removeFromCopy(text, std::move(completion));
}

outside::AttributedString _uq_stringByRemovingTrackingInformationFromURLs(const outside::AttributedString& text) {
    return applyOrderedReplacements(text, replacementsRemovingTrackingInformation(text.string()));
}

void _uq_removeTrackingInformationFromURLs(const outside::AttributedString& text,
                                           std::function<void(outside::AttributedString)> completion) {
    removeFromCopy(text, std::move(completion));
}

void _uq_removeTrackingInformationFromURLs(std::string& text) {
    const std::string plain = text;
    applyOrderedReplacementsInPlace(text, replacementsRemovingTrackingInformation(plain));
}

void _uq_removeTrackingInformationFromURLs(outside::AttributedString& text) {
    const std::string plain = text.string();
    applyOrderedReplacementsInPlace(text, replacementsRemovingTrackingInformation(plain));
}

void _uq_removeTrackingInformationFromURLsInPlace(const std::weak_ptr<std::string>& text, std::function<void()> completion) {
    removeInPlace(text, std::move(completion));
}

void _uq_removeTrackingInformationFromURLsInPlace(const std::weak_ptr<outside::AttributedString>& text,
                                                  std::function<void()> completion) {
    removeInPlace(text, std::move(completion));
}

}  // namespace Cloakwise
