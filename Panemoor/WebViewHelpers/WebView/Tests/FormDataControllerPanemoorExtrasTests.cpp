#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/WebViewHelpers/WebView/FormDataControllerPanemoorExtras.h"

using namespace outside;
using namespace outside::webengine;

namespace {

using Type = KRTSingleCreditCardDataType;

FrameInfo frame(std::string id, std::string url, std::optional<std::string> document) {
    FrameInfo f;
    f.frameID = id;
    f.parentFrameID = id == "main" ? "" : "main";
    f.isMainFrame = id == "main";
    f.url = std::move(url);
    f.documentIdentifier = std::move(document);
    return f;
}

KRTFormMetadataPtr form(std::int64_t id, double top, std::vector<KRTFormControlMetadata> controls) {
    return KRTFormMetadata::make(id, top, 0, std::move(controls));
}

// A provider that claims more forms than it delivers.
class ShortProvider : public KRTFormsMetadataProvider {
public:
    using KRTFormsMetadataProvider::KRTFormsMetadataProvider;
    std::size_t formCount() const override { return KRTFormsMetadataProvider::formCount() + 2; }
};

class CrossFrameFillingTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_shared<FakeEngine>();
        WebsiteDataStore::setEngineFactory([e = engine_](const WebsiteDataStore&) { return e; });
        WebViewConfiguration c;
        c.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view_ = WebView::make({0, 0, 300, 200}, c);
        log::setSinkForTesting([this](const log::Record& r) {
            if (r.category == "AutoFill" && r.level == log::Level::Error) errors_.push_back(r.message);
        });
    }
    void TearDown() override {
        log::setSinkForTesting(nullptr);
        scheduler_.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
    }
    void loadPage(const std::string& url, std::vector<FrameInfo> frames) {
        view_->load(url);
        scheduler_.runUntilIdle();
        engine_->setFrames(std::move(frames));
    }
    std::pair<std::vector<KRTAutoFillFrameAssociatedFormMetadata>, std::int64_t> ordered(const std::string& frameHandle,
                                                                                          const KRTFormMetadataPtr& origin,
                                                                                          std::vector<KRTFormsMetadataProvider::Entry> entries) {
        std::optional<std::pair<std::vector<KRTAutoFillFrameAssociatedFormMetadata>, std::int64_t>> answer;
        orderedFormsMetadataForCrossFrameFilling(view_, frameHandle, origin, std::make_shared<KRTFormsMetadataProvider>(std::move(entries)),
                                                 [&](auto forms, std::int64_t index) { answer.emplace(std::move(forms), index); });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(answer);
        return answer.value_or(std::pair<std::vector<KRTAutoFillFrameAssociatedFormMetadata>, std::int64_t>{});
    }
    KRTCreditCardControlValuesForFilling fill(const std::string& frameHandle, const KRTFormMetadataPtr& origin,
                                              std::vector<KRTFormsMetadataProvider::Entry> entries) {
        std::optional<KRTCreditCardControlValuesForFilling> answer;
        creditCardControlValuesForFilling(view_, frameHandle, origin, std::make_shared<KRTFormsMetadataProvider>(std::move(entries)), card_,
                                          [&](auto result) { answer = std::move(result); });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(answer);
        return answer.value_or(KRTCreditCardControlValuesForFilling{});
    }
    // (frame handle, form id) of each filled form, in order.
    static std::vector<std::pair<std::string, std::int64_t>> filled(const KRTCreditCardControlValuesForFilling& r) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& v : r.controlValues)
            out.emplace_back(v.frameAssociatedFormMetadata().frameInfo().frameID, v.frameAssociatedFormMetadata().formMetadata()->uniqueID());
        return out;
    }

    dispatch::TestScheduler scheduler_;
    std::shared_ptr<FakeEngine> engine_;
    WebViewPtr view_;
    std::vector<std::string> errors_;
    KRTCreditCardData card_{"Ada Example", "4111111111111234", 3, 2031, std::string("737")};
};

using Pairs = std::vector<std::pair<std::string, std::int64_t>>;

TEST_F(CrossFrameFillingTest, TheStreamEndsAfterTheFormCountAtOnceWithoutFormsAndWhenTheProviderDeliversFewer) {
    auto collect = [&](const KRTFormsMetadataProvider& provider) {
        std::vector<std::int64_t> ids;
        bool ended = false;
        auto subscription = formsAndFrames(provider).consume(
            dispatch::Queue::main(), [&](KRTFormAndFrame pair) { ids.push_back(pair.second ? pair.second->uniqueID() : -1); },
            [&](std::optional<Error>) { ended = true; });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(ended);
        return ids;
    };
    EXPECT_TRUE(collect(KRTFormsMetadataProvider()).empty());
    EXPECT_EQ(collect(KRTFormsMetadataProvider({{"a", form(1, 0, {})}, {std::nullopt, nullptr}})), (std::vector<std::int64_t>{1, -1}));
    EXPECT_EQ(collect(ShortProvider({{"a", form(1, 0, {})}})), (std::vector<std::int64_t>{1}));

    loadPage("https://shop.test/", {frame("main", "https://shop.test/", "d0")});
    auto [forms, index] = ordered("main", form(1, 0, {}), {});
    EXPECT_TRUE(forms.empty());
    EXPECT_EQ(index, KRTFormIndexNotFound);
}

TEST_F(CrossFrameFillingTest, OnlyFormsOfThePagesOrTheOriginatingFramesOriginTakePart) {
    loadPage("https://shop.test/checkout", {frame("main", "https://shop.test/checkout", "d0"),
                                            frame("www", "https://www.shop.test/pay", "d1"),
                                            frame("psp", "https://pay.psp.test/card", "d2"),
                                            frame("psp2", "https://pay.psp.test/cvc", "d3"),
                                            frame("ads", "https://ads.test/", "d4"),
                                            frame("blank", "", "d5"),
                                            frame("subdomain", "https://m.shop.test/", "d6")});
    auto origin = form(20, 20, {});
    auto [forms, index] = ordered("psp", origin,
                                  {{"ads", form(40, 40, {})},
                                   {"psp2", form(30, 30, {})},
                                   {"main", form(10, 10, {})},
                                   {"blank", form(50, 50, {})},
                                   {"gone", form(60, 60, {})},
                                   {std::nullopt, form(70, 70, {})},
                                   {"main", nullptr},
                                   {"subdomain", form(80, 80, {})},
                                   {"www", form(15, 15, {})},
                                   {"psp", origin}});
    std::vector<std::string> frames;
    for (const auto& f : forms) frames.push_back(f.frameInfo().frameID);
    EXPECT_EQ(frames, (std::vector<std::string>{"main", "www", "psp", "psp2"}));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(forms[0].description().starts_with("<KRTAutoFillFrameAssociatedFormMetadata; frameInfo = <FrameInfo; handle = main;"))
        << forms[0].description();
}

TEST_F(CrossFrameFillingTest, OnALocalFilePageEveryFrameOfALocalFileTakesPart) {
    loadPage("file:///srv/page.html", {frame("main", "file:///srv/page.html", std::nullopt),
                                       frame("a", "file:///other/a.html", std::nullopt),
                                       frame("web", "https://shop.test/", "d2")});
    auto origin = form(1, 1, {});
    auto [forms, index] = ordered("main", origin, {{"a", form(2, 2, {})}, {"web", form(3, 3, {})}, {"main", origin}});
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[1].frameInfo().frameID, "a");
    EXPECT_EQ(index, 0) << "two absent document identifiers count as equal";
}

TEST_F(CrossFrameFillingTest, FillingByTable) {
    struct Case {
        const char* name;
        std::string originFrame;
        std::int64_t originForm;
        std::vector<KRTFormsMetadataProvider::Entry> entries;
        Pairs filled;
        std::optional<KRTAutoFillControlHandle> focus;
        std::size_t dataTypes;
    };
    auto number = form(1, 100, {{"num", Type::Number}, {"note", Type::None}});
    auto expiry = form(2, 200, {{"mm", Type::ExpirationMonth}, {"yy", Type::ExpirationYear}});
    auto code = form(3, 300, {{"csc", Type::SecurityCode}});
    auto numberAgain = form(4, 400, {{"num2", Type::Number}});
    auto blankForm = form(5, 50, {{"search", Type::None}});
    auto secondNumberInFrame = form(6, 150, {{"num3", Type::Number}});
    auto nameForm = form(7, 20, {{"name", Type::CardholderName}});
    const Case cases[] = {
        {"number, expiry and code in three frames", "f1", 1, {{"f3", code}, {"f1", number}, {"f2", expiry}},
         Pairs{{"f1", 1}, {"f2", 2}, {"f3", 3}}, KRTAutoFillControlHandle("f3", 3, "csc"), 4},
        {"a later form asking for the number again stops the pass but takes the focus", "f1", 1,
         {{"f1", number}, {"f2", expiry}, {"f3", numberAgain}, {"main", form(8, 500, {{"csc", Type::SecurityCode}})}},
         Pairs{{"f1", 1}, {"f2", 2}}, KRTAutoFillControlHandle("f3", 4, "num2"), 3},
        {"two card forms in one frame: the first met in each pass", "f1", 1, {{"f1", number}, {"f1", code}},
         Pairs{{"f1", 1}}, KRTAutoFillControlHandle("f1", 1, "num"), 1},
        {"a form before the originating one goes to the front", "f1", 1, {{"f1", number}, {"f2", nameForm}},
         Pairs{{"f2", 7}, {"f1", 1}}, KRTAutoFillControlHandle("f1", 1, "num"), 2},
        {"an originating form with nothing to fill: the backward pass still runs", "f3", 5,
         {{"f1", nameForm}, {"f3", blankForm}, {"f2", number}},
         Pairs{{"f1", 7}}, KRTAutoFillControlHandle("f1", 7, "name"), 1},
        {"backwards the focus already chosen stays", "f2", 2, {{"f1", number}, {"f2", expiry}},
         Pairs{{"f1", 1}, {"f2", 2}}, KRTAutoFillControlHandle("f2", 2, "mm"), 3},
        {"the backward pass stops at a frame already used", "f1", 6, {{"f1", number}, {"f1", secondNumberInFrame}},
         Pairs{{"f1", 6}}, KRTAutoFillControlHandle("f1", 6, "num3"), 1},
    };
    loadPage("https://shop.test/", {frame("main", "https://shop.test/", "d0"), frame("f1", "https://shop.test/1", "d1"),
                                    frame("f2", "https://shop.test/2", "d2"), frame("f3", "https://shop.test/3", "d3")});
    for (const auto& c : cases) {
        KRTFormMetadataPtr origin;
        for (const auto& e : c.entries)
            if (e.form->uniqueID() == c.originForm) origin = e.form;
        auto r = fill(c.originFrame, origin, c.entries);
        EXPECT_EQ(filled(r), c.filled) << c.name;
        EXPECT_EQ(r.controlToFocus, c.focus) << c.name;
        EXPECT_EQ(r.dataTypes.size(), c.dataTypes) << c.name;
    }

    auto r = fill("f1", number, {{"f3", code}, {"f1", number}, {"f2", expiry}});
    EXPECT_EQ(r.dataTypes.at(KRTAutoFillControlHandle("f2", 2, "yy")), static_cast<std::int64_t>(Type::ExpirationYear));
    EXPECT_EQ(r.dataTypes.at(KRTAutoFillControlHandle("f3", 3, "csc")), static_cast<std::int64_t>(Type::SecurityCode));
    EXPECT_EQ(r.controlValues[1].controlIDsToValues(), (std::map<std::string, KRTAutoFillControlValue>{{"mm", "03"}, {"yy", "2031"}}));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(CrossFrameFillingTest, AnOriginatingFormThatIsGoneGivesNothingAndSaysWhy) {
    loadPage("https://shop.test/", {frame("main", "https://shop.test/", "d0"), frame("f1", "https://shop.test/1", std::nullopt)});
    auto stale = form(9, 0, {{"num", Type::Number}});
    auto r = fill("f1", stale, {{"main", form(1, 0, {{"num", Type::Number}})}});
    EXPECT_TRUE(r.controlValues.empty());
    EXPECT_TRUE(r.dataTypes.empty());
    EXPECT_FALSE(r.controlToFocus);
    ASSERT_EQ(errors_.size(), 2u);
    EXPECT_EQ(errors_[0],
              "Unable to find the originating form with ID 9 for document identifier 'nil' while evaluating all forms for cross-frame "
              "filling eligibility.");
    EXPECT_NE(errors_[1].find("The originating form with ID 9 no longer existed"), std::string::npos);

    errors_.clear();
    auto [forms, index] = ordered("nope", stale, {{"main", stale}});
    EXPECT_TRUE(forms.empty());
    EXPECT_EQ(index, KRTFormIndexNotFound);
    auto [none, noIndex] = ordered("main", nullptr, {{"main", stale}});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(noIndex, KRTFormIndexNotFound) << "a missing form is no form";
}

TEST_F(CrossFrameFillingTest, TheCompletionHandlerFormRunsAsATaskOfItsOwn) {
    loadPage("https://shop.test/", {frame("main", "https://shop.test/", "d0")});
    auto number = form(1, 0, {{"num", Type::Number}});
    auto provider = std::make_shared<KRTFormsMetadataProvider>(std::vector<KRTFormsMetadataProvider::Entry>{{"main", number}});
    std::optional<std::size_t> filledForms;
    getCreditCardControlValuesForFillingInWebView(view_, "main", number, provider, card_, [&](auto values, auto types, auto focus) {
        filledForms = values.size();
        EXPECT_EQ(types.size(), 1u);
        EXPECT_TRUE(focus);
    });
    EXPECT_FALSE(filledForms) << "nothing runs before the main queue does";
    getCreditCardControlValuesForFillingInWebView(view_, "main", number, provider, card_, nullptr);
    scheduler_.runUntilIdle();
    EXPECT_EQ(filledForms, 1u);
}

// Values for one form: a text, or a select's synonyms, reach the page scripts as a text or an
// array; the description shows the form and which controls get what kind of value, but never
// a value itself.
TEST(KRTAutoFillValuesForFilling, CarriesTextsAndSynonymsAndDescribesThemWithoutTheirValues) {
    const KRTAutoFillFrameAssociatedFormMetadata entry(frame("f1", "https://shop.test/pay", "d1"), form(7, 0, {{"num", Type::Number}}));
    const KRTAutoFillValuesForFilling values(
        entry, {{"num", std::string("4111111111111111")}, {"month", std::vector<std::string>{"03", "March"}}, {"none", std::vector<std::string>{}}});

    auto page = values.controlIDsToValuesForPage();
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page.at("num"), Value("4111111111111111"));
    Value::Array synonyms{Value("03"), Value("March")};
    EXPECT_EQ(page.at("month"), Value(synonyms));
    EXPECT_EQ(page.at("none"), Value(Value::Array{}));

    EXPECT_EQ(values.description(), "<KRTAutoFillValuesForFilling; frameAssociatedFormMetadata = " + entry.description() +
                                        "; controlIDsToValues = {\"month\": [<private>, <private>], \"none\": [], \"num\": <private>}>");
    EXPECT_EQ(values.description().find("4111"), std::string::npos);
    EXPECT_EQ(values.description().find("March"), std::string::npos);

    // A form whose values are all texts, as the card filler hands them over.
    const KRTAutoFillValuesForFilling texts(entry, std::map<std::string, std::string>{{"num", "4111"}});
    EXPECT_EQ(texts.controlIDsToValues(), (std::map<std::string, KRTAutoFillControlValue>{{"num", "4111"}}));
}

}  // namespace
