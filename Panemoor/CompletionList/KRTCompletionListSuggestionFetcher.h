// A source of completion suggestions and the one it answers to. The owner (the completion
// list) makes a fetcher with itself as delegate and asks it once per context it serves; the
// fetcher reads the delegate's query and later hands it the items that answer the context.
// Everything here is used on the main queue; fetchers deliver there.
#pragma once

#include <memory>
#include <vector>

#include "Outside/Velloway/Search/KRTCompletionQuery.h"
#include "Outside/Velloway/Search/KRTURLCompletionMatch.h"
#include "Outside/Velloway/Search/KRTFarscopeSearchSession.h"
#include "Panemoor/CompletionList/KRTCompletionListContext.h"
#include "Panemoor/CompletionList/KRTCompletionListItem.h"

class KRTCompletionListSuggestionFetcher;

class KRTCompletionListSuggestionFetcherDelegate {
public:
    virtual ~KRTCompletionListSuggestionFetcherDelegate() = default;
    // The query being typed; never null.
    virtual KRTCompletionQueryPtr completionQuery() = 0;
    // The shared session of the search-result service; never null.
    virtual KRTFarscopeSearchSessionPtr farscopeSearchSession() = 0;
    // The items that answer `context`, in order. An empty list is an answer too: it replaces
    // what the context showed before.
    virtual void fetcherDidReceiveSuggestions(KRTCompletionListSuggestionFetcher& fetcher, const std::vector<KRTCompletionListItem>& suggestions,
                                              const KRTCompletionListContext& context) = 0;
};

class KRTCompletionListSuggestionFetcher {
public:
    virtual ~KRTCompletionListSuggestionFetcher() = default;
    // Held weakly: a delegate that has gone away reads as none.
    virtual std::shared_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<KRTCompletionListSuggestionFetcherDelegate> delegate) = 0;
    // Returns at once; the answer comes later through the delegate, with the same context.
    virtual void fetchSuggestions(const KRTCompletionListContext& context) = 0;
};
