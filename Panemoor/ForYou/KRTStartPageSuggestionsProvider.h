// What a start page section that shows suggestions reads them from: a provider with one
// delegate, which it tells when its suggestions change. The suggestion items, their link
// metadata and the attribution view (who shared an item) belong to the host and the platform;
// the start page only passes them along.
//
// Providers and delegates are used on one thread (the main thread).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/WebEngine/LinkMetadata.h"

namespace outside::ui {
class Node;
}

// One suggestion of a provider; its kinds are the providers' own.
class KRTStartPageSuggestionItem {
public:
    virtual ~KRTStartPageSuggestionItem() = default;
};
using KRTStartPageSuggestionItemPtr = std::shared_ptr<const KRTStartPageSuggestionItem>;

class KRTStartPageSuggestionsProvider;

class KRTStartPageSuggestionsProviderDelegate {
public:
    virtual ~KRTStartPageSuggestionsProviderDelegate() = default;
    virtual void startPageSuggestionsProviderDidUpdateSuggestions(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider,
                                                                  const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) = 0;
    virtual void startPageSuggestionsProviderForceReloadSuggestions(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider,
                                                                    const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) = 0;
    virtual bool startPageSuggestionsProviderIsSuggestionsSectionEnabledWithFrequentlyVisited(
        const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider) = 0;
};

class KRTStartPageSuggestionsProvider {
public:
    using MetadataCompletion = std::function<void(std::optional<outside::webengine::LinkMetadata>)>;

    virtual ~KRTStartPageSuggestionsProvider() = default;
    // The returned object stands for the fetch; the caller may keep it.
    virtual std::shared_ptr<void> fetchMetadataForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion,
                                                             MetadataCompletion completionHandler) = 0;
    virtual std::optional<std::string> providerSectionIdentifier() const = 0;
    virtual std::shared_ptr<KRTStartPageSuggestionsProviderDelegate> suggestionsProviderDelegate() const = 0;
    // Kept weakly.
    virtual void setSuggestionsProviderDelegate(const std::shared_ptr<KRTStartPageSuggestionsProviderDelegate>& delegate) = 0;
    virtual std::vector<KRTStartPageSuggestionItemPtr> suggestions() const = 0;

    // Optional: a provider that shows attribution views answers true and overrides
    // attributionViewForSuggestion.
    virtual bool respondsToAttributionViewForSuggestion() const { return false; }
    virtual std::shared_ptr<outside::ui::Node> attributionViewForSuggestion(const KRTStartPageSuggestionItemPtr&) { return nullptr; }
};
