/*
 * Checks how a broadcaster passes one provider's changes on to many proxies, and how the proxies
 * pass requests back to that provider. A scripted provider with fixed answers stands at one end
 * and recording delegates at the other, so calls can be counted and compared by object identity.
 * Much of it is about ownership: proxies are not kept alive by the broadcaster, and they go empty
 * once the provider or the broadcaster is released. Two further tests cover the identity of
 * actions and their generated identifiers.
 */
#include <gtest/gtest.h>

#include <set>

#include "Panemoor/ForYou/KRTAction.h"
#include "Panemoor/ForYou/KRTStartPageSuggestionsProviderBroadcaster.h"

namespace {

// Needs no content, as the tests only count items and compare their pointers.
struct ScriptedSuggestion : KRTStartPageSuggestionItem {};

class ScriptedSuggestionsProvider : public KRTStartPageSuggestionsProvider {
public:
    explicit ScriptedSuggestionsProvider(bool attributionViews) : attributionViews_(attributionViews) {}
    std::shared_ptr<void> fetchMetadataForSuggestion(const KRTStartPageSuggestionItemPtr&, MetadataCompletion completion) override {
        // Completes before returning, so a test can check the completion without running any
        // queue.
        completion(std::nullopt);
        return fetchToken;
    }
    std::optional<std::string> providerSectionIdentifier() const override { return "Highlights"; }
    std::shared_ptr<KRTStartPageSuggestionsProviderDelegate> suggestionsProviderDelegate() const override { return delegate_.lock(); }
    void setSuggestionsProviderDelegate(const std::shared_ptr<KRTStartPageSuggestionsProviderDelegate>& delegate) override {
        delegate_ = delegate;
    }
    std::vector<KRTStartPageSuggestionItemPtr> suggestions() const override { return items; }
    bool respondsToAttributionViewForSuggestion() const override { return attributionViews_; }
    std::shared_ptr<outside::ui::Node> attributionViewForSuggestion(const KRTStartPageSuggestionItemPtr&) override {
        // Counted because the null result alone does not show whether the provider was asked.
        ++attributionViewRequests;
        return nullptr;
    }

    std::vector<KRTStartPageSuggestionItemPtr> items{std::make_shared<ScriptedSuggestion>()};
    // A recognisable object: a proxy must hand back this very pointer, not a token of its own.
    std::shared_ptr<void> fetchToken = std::make_shared<int>(7);
    int attributionViewRequests = 0;

private:
    bool attributionViews_;
    // Weak, so the provider does not keep the broadcaster alive. The test that releases a
    // broadcaster while its provider lives on depends on this.
    std::weak_ptr<KRTStartPageSuggestionsProviderDelegate> delegate_;
};

// Notes who called as plain addresses. They are only compared, never followed, and so hold no
// proxy alive.
struct SuggestionsRecordingDelegate : KRTStartPageSuggestionsProviderDelegate {
    void startPageSuggestionsProviderDidUpdateSuggestions(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider,
                                                          const std::vector<KRTStartPageSuggestionItemPtr>& suggestions) override {
        updates.push_back({provider.get(), suggestions.size()});
    }
    void startPageSuggestionsProviderForceReloadSuggestions(const std::shared_ptr<KRTStartPageSuggestionsProvider>& provider,
                                                            const std::vector<KRTStartPageSuggestionItemPtr>&) override {
        reloads.push_back(provider.get());
    }
    bool startPageSuggestionsProviderIsSuggestionsSectionEnabledWithFrequentlyVisited(
        const std::shared_ptr<KRTStartPageSuggestionsProvider>&) override {
        // The opposite of what the broadcaster must answer, so its false cannot have come from a
        // delegate.
        return true;
    }
    std::vector<std::pair<const void*, std::size_t>> updates;
    std::vector<const void*> reloads;
};

TEST(KRTStartPageSuggestionsProviderBroadcasterTest, EveryLiveProxyDelegateHearsEachChangeOnceWithItsOwnProxy) {
    auto provider = std::make_shared<ScriptedSuggestionsProvider>(false);
    auto broadcaster = KRTStartPageSuggestionsProviderBroadcaster::initWithSuggestionsProvider(provider);
    // Creating the broadcaster makes it the provider's delegate; the changes below are sent
    // through that link.
    ASSERT_EQ(provider->suggestionsProviderDelegate(), broadcaster);
    auto first = broadcaster->createSuggestionProviderProxy();
    auto second = broadcaster->createSuggestionProviderProxy();
    auto firstDelegate = std::make_shared<SuggestionsRecordingDelegate>();
    auto secondDelegate = std::make_shared<SuggestionsRecordingDelegate>();
    first->setSuggestionsProviderDelegate(firstDelegate);
    second->setSuggestionsProviderDelegate(secondDelegate);
    // Held in a variable so that it is alive during the broadcast, which has to pass over a proxy
    // without a delegate.
    auto withoutDelegate = broadcaster->createSuggestionProviderProxy();

    provider->suggestionsProviderDelegate()->startPageSuggestionsProviderDidUpdateSuggestions(provider, provider->items);
    provider->suggestionsProviderDelegate()->startPageSuggestionsProviderForceReloadSuggestions(provider, provider->items);

    // One entry means heard once. Its sender is the delegate's own proxy, although the provider
    // was passed in, and 1 is the number of the provider's items.
    EXPECT_EQ(firstDelegate->updates, (std::vector<std::pair<const void*, std::size_t>>{{first.get(), 1}}));
    EXPECT_EQ(secondDelegate->updates, (std::vector<std::pair<const void*, std::size_t>>{{second.get(), 1}}));
    EXPECT_EQ(firstDelegate->reloads, std::vector<const void*>{first.get()});
    EXPECT_FALSE(broadcaster->startPageSuggestionsProviderIsSuggestionsSectionEnabledWithFrequentlyVisited(provider));
}

TEST(KRTStartPageSuggestionsProviderBroadcasterTest, AReleasedProxyHearsNothingAndIsNotKeptAlive) {
    auto provider = std::make_shared<ScriptedSuggestionsProvider>(false);
    auto broadcaster = KRTStartPageSuggestionsProviderBroadcaster::initWithSuggestionsProvider(provider);
    auto delegate = std::make_shared<SuggestionsRecordingDelegate>();
    auto proxy = broadcaster->createSuggestionProviderProxy();
    proxy->setSuggestionsProviderDelegate(delegate);
    std::weak_ptr<_KRTStartPageSuggestionsProviderProxy> weakProxy = proxy;
    // Drops the only strong reference the test holds, so an expired weak pointer shows that the
    // broadcaster holds none.
    proxy.reset();

    EXPECT_TRUE(weakProxy.expired());
    broadcaster->startPageSuggestionsProviderDidUpdateSuggestions(provider, provider->items);
    // The delegate itself is still alive here, so its silence is due to the released proxy.
    EXPECT_TRUE(delegate->updates.empty());
}

TEST(KRTStartPageSuggestionsProviderBroadcasterTest, ProxiesForwardToTheProviderWhileItAndTheBroadcasterLive) {
    auto provider = std::make_shared<ScriptedSuggestionsProvider>(true);
    auto broadcaster = KRTStartPageSuggestionsProviderBroadcaster::initWithSuggestionsProvider(provider);
    auto proxy = broadcaster->createSuggestionProviderProxy();

    EXPECT_EQ(proxy->suggestions(), provider->items);
    EXPECT_EQ(proxy->providerSectionIdentifier(), "Highlights");
    bool completed = false;
    EXPECT_EQ(proxy->fetchMetadataForSuggestion(provider->items[0], [&](auto) { completed = true; }), provider->fetchToken);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(proxy->respondsToAttributionViewForSuggestion());
    proxy->attributionViewForSuggestion(provider->items[0]);
    EXPECT_EQ(provider->attributionViewRequests, 1);

    // The test held the only strong reference, so this ends the provider even though broadcaster
    // and proxy live on.
    provider.reset();
    EXPECT_TRUE(proxy->suggestions().empty());
    EXPECT_EQ(proxy->providerSectionIdentifier(), std::nullopt);
    // Without a provider there is no token, and the completion must not be called at all: FAIL
    // would end the test as failed.
    EXPECT_EQ(proxy->fetchMetadataForSuggestion(nullptr, [](auto) { FAIL(); }), nullptr);

    auto other = std::make_shared<ScriptedSuggestionsProvider>(false);
    auto otherBroadcaster = KRTStartPageSuggestionsProviderBroadcaster::initWithSuggestionsProvider(other);
    auto orphan = otherBroadcaster->createSuggestionProviderProxy();
    // The reverse case: the provider `other` lives and still has an item, but the proxy reaches it
    // only through the broadcaster.
    otherBroadcaster.reset();
    EXPECT_TRUE(orphan->suggestions().empty());
    EXPECT_EQ(orphan->owner(), nullptr);
}

TEST(KRTStartPageSuggestionsProviderBroadcasterTest, AProviderWithoutAttributionViewsIsSeenWithoutThemThroughItsProxies) {
    auto provider = std::make_shared<ScriptedSuggestionsProvider>(false);
    auto broadcaster = KRTStartPageSuggestionsProviderBroadcaster::initWithSuggestionsProvider(provider);
    auto proxy = broadcaster->createSuggestionProviderProxy();

    EXPECT_FALSE(broadcaster->providerSupportsAttributionViews());
    EXPECT_FALSE(proxy->respondsToAttributionViewForSuggestion());
    EXPECT_EQ(proxy->attributionViewForSuggestion(provider->items[0]), nullptr);
    // The provider's own answer would be null as well; the count shows that the proxy did not ask
    // it.
    EXPECT_EQ(provider->attributionViewRequests, 0);
}

TEST(KRTActionTest, ActionsAreEqualByIdentifierAlone) {
    int performed = 0;
    auto a = KRTAction::actionWithTitle("Expand", nullptr, std::string("section.toggle"), [&] { ++performed; });
    // Differs from `a` in title, image and handler, so only the identifier can make the two equal.
    // The bitmap is one pixel of four bytes.
    auto b = KRTAction::actionWithTitle("Collapse", outside::imaging::Image::withBitmap(outside::imaging::Bitmap{1, 1, outside::imaging::ColorModel::rgb, true, std::vector<std::uint8_t>(4, 255)}), std::string("section.toggle"), nullptr);
    auto c = KRTAction::actionWithTitle("Expand", nullptr, std::string("other"), nullptr);

    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(*c));
    a->performAction();
    // Has no handler, so performing it does nothing and the count stays at the 1 that came from
    // `a`.
    b->performAction();
    EXPECT_EQ(performed, 1);
    // Only the end of the description is compared; a missing image is written as "(null)".
    EXPECT_EQ(a->description().find("; title = Expand; image = (null); identifier = section.toggle>") != std::string::npos, true)
        << a->description();
}

TEST(KRTActionTest, ActionsWithoutAnIdentifierGetAFreshUUIDEachTime) {
    std::set<std::string> identifiers;
    for (int i = 0; i < 3; ++i) identifiers.insert(KRTAction::actionWithTitle("", nullptr, std::nullopt, nullptr)->identifier());
    // A set drops duplicates, so three entries mean three different identifiers.
    EXPECT_EQ(identifiers.size(), 3u);
    for (const auto& identifier : identifiers) {
        // 32 hexadecimal digits and 4 hyphens. It is asserted so that index 8, the first hyphen,
        // exists below.
        ASSERT_EQ(identifier.size(), 36u);
        // The hexadecimal letters must be upper case.
        EXPECT_EQ(identifier.find_first_of("abcdef"), std::string::npos) << identifier;
        EXPECT_EQ(identifier[8], '-');
    }
    auto toggle = KRTAction::toggleSectionExpandedAction();
    EXPECT_EQ(toggle->identifier(), "com.zantic.Lumora.SectionToggleExpanded");
    EXPECT_EQ(toggle->title(), "");
    EXPECT_EQ(toggle->image(), nullptr);
    toggle->performAction();
}

}  // namespace
