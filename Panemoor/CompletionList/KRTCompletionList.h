// The model behind the completion list under the address field. The host makes one list with
// the contexts it wants served, hands it every new query, shows its view and hears the chosen
// row through its delegate. The list starts the search engine suggestion fetcher for every
// context that asks for recent searches, keeps what fetchers deliver per context and section
// type, and publishes the sections to show: the first context's recent searches, when that
// context asks for recent searches alone. Rows the user deletes from them are forgotten in the
// profile's recent searches too.
//
// Main queue only; no locks.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "Outside/Dispatch/Subject.h"
#include "Panemoor/CompletionList/KRTCompletionListSection.h"
#include "Panemoor/CompletionList/KRTCompletionListSuggestionFetcher.h"
#include "Panemoor/CompletionList/KRTSearchEngineSuggestionFetcher.h"

class KRTCompletionList;
struct KRTCompletionListView;

class KRTCompletionListDelegate {
public:
    virtual ~KRTCompletionListDelegate() = default;
    virtual void completionListDidUpdateContentHeight(KRTCompletionList& list, double height) {
        (void)list;
        (void)height;
    }
    virtual void completionListDidSelect(KRTCompletionList& list, const KRTCompletionListItem& item) = 0;
};

class KRTCompletionList : public KRTCompletionListSuggestionFetcherDelegate, public std::enable_shared_from_this<KRTCompletionList> {
public:
    using SectionsByType = std::unordered_map<KRTCompletionListSection::SectionType, KRTCompletionListSection>;

    static std::shared_ptr<KRTCompletionList> make(std::vector<KRTCompletionListContext> completionListContexts);
    virtual ~KRTCompletionList() = default;

    // Made on first read and kept.
    virtual const KRTCompletionListView& view();
    virtual void setView(KRTCompletionListView view);

    virtual std::shared_ptr<KRTCompletionListDelegate> delegate() const { return delegate_.lock(); }
    virtual void setDelegate(std::weak_ptr<KRTCompletionListDelegate> delegate) { delegate_ = std::move(delegate); }

    KRTCompletionQueryPtr completionQuery() override { return completionQuery_; }
    virtual void setCompletionQuery(KRTCompletionQueryPtr query) { completionQuery_ = std::move(query); }
    // Made on first read.
    KRTFarscopeSearchSessionPtr farscopeSearchSession() override;
    virtual void setFarscopeSearchSession(KRTFarscopeSearchSessionPtr session) { farscopeSearchSession_ = std::move(session); }

    const std::vector<KRTCompletionListContext>& completionListContexts() const { return completionListContexts_; }
    virtual const std::vector<KRTCompletionListSection>& displayingSections() const { return displayingSections_; }
    // Told before each change of what the list publishes; then told the new sections.
    outside::Subject<void>& objectWillChange() { return objectWillChange_; }
    virtual outside::Subject<std::vector<KRTCompletionListSection>>& displayingSectionsPublisher() { return displayingSectionsPublisher_; }

    // Starts a completion pass for `query`; what is shown stays until results arrive.
    virtual void generateCompletionList(KRTCompletionQueryPtr query);
    // Forgets the recent searches at `itemIndexes` of a recent searches section; other
    // sections are left alone.
    virtual void remove(const KRTCompletionListSection& section, const std::set<std::size_t>& itemIndexes);

    void fetcherDidReceiveSuggestions(KRTCompletionListSuggestionFetcher& fetcher, const std::vector<KRTCompletionListItem>& suggestions,
                                      const KRTCompletionListContext& context) final;

    // What is stored for `context`, for tests.
    const SectionsByType* test_sectionsForContext(const KRTCompletionListContext& context) const;
    // The search engine suggestion fetcher once it is made (on the first query that needs it),
    // else null; tests deliver as it.
    KRTSearchEngineSuggestionFetcher* test_searchEngineSuggestionFetcher() const { return searchEngineSuggestionFetcher_.get(); }

protected:
    explicit KRTCompletionList(std::vector<KRTCompletionListContext> contexts);
    // The section store: per context, the sections by type.
    virtual std::unordered_map<KRTCompletionListContext, SectionsByType>& sectionsForContext() { return sectionsForContext_; }
    virtual KRTSearchEngineSuggestionFetcher& searchEngineSuggestionFetcher();
    virtual void updateDisplayingSections();
    virtual void setDisplayingSections(std::vector<KRTCompletionListSection> sections);

private:

    std::unique_ptr<KRTCompletionListView> view_;
    std::weak_ptr<KRTCompletionListDelegate> delegate_;
    KRTCompletionQueryPtr completionQuery_;
    KRTFarscopeSearchSessionPtr farscopeSearchSession_;
    std::vector<KRTCompletionListContext> completionListContexts_;
    std::unordered_map<KRTCompletionListContext, SectionsByType> sectionsForContext_;
    std::shared_ptr<KRTSearchEngineSuggestionFetcher> searchEngineSuggestionFetcher_;
    std::vector<KRTCompletionListSection> displayingSections_;
    outside::Subject<void> objectWillChange_;
    outside::Subject<std::vector<KRTCompletionListSection>> displayingSectionsPublisher_;
};
