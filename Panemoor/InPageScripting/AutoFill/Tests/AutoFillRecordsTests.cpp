// What the browser accepts from the AutoFill page scripts: records and messages are checked
// and typed before anything reads them, and the small pure conversions.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillRecords.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillScriptMessage.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"

namespace {

using outside::Value;

Value::Dictionary autoFillTestControl(std::string id = "ControlID-1") {
    Value::Dictionary control;
    control["ControlUniqueID"] = Value(std::move(id));
    control["ControlTagName"] = Value("INPUT");
    control["ControlFieldName"] = Value("password");
    control["ControlIsSecureTextField"] = Value(true);
    return control;
}

Value::Dictionary autoFillTestForm() {
    Value::Dictionary form;
    form["FormID"] = Value(std::int64_t{7});
    form["AutoFillFormType"] = Value(std::int64_t{3});
    form["PasswordElementUniqueID"] = Value("ControlID-1");
    form["FormControls"] = Value(Value::Array{Value(autoFillTestControl())});
    return form;
}

TEST(AutoFillRecords, AWellFormedFormBecomesTypedRecords) {
    Value::Dictionary form = autoFillTestForm();
    form["SomethingNew"] = Value("dropped");
    auto record = KRTFormMetadataFromValue(Value(form));
    ASSERT_TRUE(record.ok()) << record.error().debugDescription();
    EXPECT_EQ(record->formID, 7);
    EXPECT_EQ(record->formType, KRTAutoFillFormType::AutoFillableLogin);
    EXPECT_EQ(record->passwordElementID, "ControlID-1");
    ASSERT_EQ(record->controls.size(), 1u);
    EXPECT_TRUE(record->controls[0].flag("ControlIsSecureTextField"));
    EXPECT_FALSE(record->dictionary.contains("SomethingNew")) << "unknown keys are not passed on";
}



// Reading a record checks it and keeps the page's button-type strings: they become numbers
// when the control is converted (AutoFillPageAnswerTest.AMainFrameControlIsPlacedByTheEngine).
TEST(AutoFillRecords, ButtonTypesStayThePagesStringsUntilTheControlIsConverted) {
    Value::Dictionary control = autoFillTestControl();
    control["ControlAutoFillButtonType"] = Value("strong-password");
    auto record = KRTFormControlMetadataFromValue(Value(control));
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->buttonType, 0);
    EXPECT_EQ(record->dictionary.at("ControlAutoFillButtonType"), Value("strong-password"));
    EXPECT_FALSE(record->dictionary.contains("ControlLastAutoFillButtonType"));
}

// A control dictionary's rectangle reads a missing entry as 0, and a rectangle written back
// fills all four entries; both button types become numbers, a missing one 0.
TEST(AutoFillRecords, AControlDictionaryGivesAndTakesItsRectangleAndButtonTypes) {
    Value::Dictionary control;
    control["ControlRectTop"] = Value(5.5);
    control["ControlAutoFillButtonType"] = Value("credit-card");
    EXPECT_EQ(KRTAutoFillJavaScriptInjectionController::controlRectFromFormControlMetadataDictionary(control), KRTAutoFillRect({0, 5.5, 0, 0}));
    KRTAutoFillJavaScriptInjectionController::populateFormControlMetadataDictionary(control, {1, 2, 3, 4});
    EXPECT_EQ(KRTAutoFillJavaScriptInjectionController::controlRectFromFormControlMetadataDictionary(control), KRTAutoFillRect({1, 2, 3, 4}));
    KRTAutoFillJavaScriptInjectionController::replaceAutoFillButtonTypeStringsWithEnumValues(control);
    EXPECT_EQ(control.at("ControlAutoFillButtonType").asInt64(), 4);
    EXPECT_EQ(control.at("ControlLastAutoFillButtonType").asInt64(), 0);
}

TEST(AutoFillRecords, EveryButtonTypeStringHasItsNumber) {
    const std::pair<const char*, std::int64_t> cases[] = {{"none", 0},           {"credentials", 1}, {"contacts", 2},   {"strong-password", 3},
                                                          {"credit-card", 4},    {"loading", 5},     {"Credentials", 0}, {"", 0},
                                                          {"passkey", 0}};
    for (const auto& [text, number] : cases) EXPECT_EQ(autoFillButtonTypeForJSValue(text), number) << text;
}

TEST(AutoFillRecords, MalformedRecordsAreRefusedWhole) {
    struct Case {
        const char* name;
        std::function<void(Value::Dictionary&)> spoil;
    };
    const Case cases[] = {
        {"form type out of range", [](Value::Dictionary& f) { f["AutoFillFormType"] = Value(std::int64_t{9}); }},
        {"identifier of the wrong type", [](Value::Dictionary& f) { f["PasswordElementUniqueID"] = Value(std::int64_t{1}); }},
        {"no form identifier", [](Value::Dictionary& f) { f.erase("FormID"); }},
        {"too many controls",
         [](Value::Dictionary& f) {
             Value::Array many(KRTAutoFillMaximumControlsPerForm + 1, Value(autoFillTestControl()));
             f["FormControls"] = Value(std::move(many));
         }},
    };
    for (const auto& c : cases) {
        Value::Dictionary form = autoFillTestForm();
        c.spoil(form);
        EXPECT_FALSE(KRTFormMetadataFromValue(Value(form)).ok()) << c.name;
    }
    EXPECT_FALSE(KRTFormMetadataListFromValue(Value("not a list")).ok());

    // In a frame's list, each malformed record goes alone: the sign-in form beside it stays.
    Value::Dictionary spoiled = autoFillTestForm();
    spoiled["FormID"] = Value("seven");
    std::vector<Value> refused;
    auto frame = KRTFormMetadataListFromValue(Value(Value::Array{Value(spoiled), Value("not a record"), Value(autoFillTestForm())}), &refused);
    ASSERT_TRUE(frame.ok()) << frame.error().debugDescription();
    ASSERT_EQ(frame->size(), 1u);
    EXPECT_EQ(frame->front().passwordElementID, "ControlID-1");
    EXPECT_EQ(refused, (std::vector<Value>{Value(spoiled), Value("not a record")}));
}

// A form keeps the entries of its controls list that are control records; a bad entry is left
// out alone, and a list that is not one gives a form without controls.
TEST(AutoFillRecords, ABadControlEntryIsLeftOutAndTheFormKept) {
    struct Case {
        const char* name;
        std::function<Value()> controls;
        std::vector<std::string> kept;
    };
    const auto besideAGoodOne = [](std::function<void(Value::Dictionary&)> spoil) {
        return [spoil] {
            auto bad = autoFillTestControl();
            spoil(bad);
            auto good = autoFillTestControl();
            good["ControlUniqueID"] = Value("ControlID-2");
            return Value(Value::Array{Value(bad), Value(good)});
        };
    };
    const Case cases[] = {
        {"controls not a list", [] { return Value("x"); }, {}},
        {"an entry that is not a dictionary",
         [] { return Value(Value::Array{Value("not a control"), Value(std::int64_t{3}), Value(autoFillTestControl())}); }, {"ControlID-1"}},
        {"a flag that is not a boolean", besideAGoodOne([](Value::Dictionary& c) { c["ControlLooksLikeOneTimeCodeField"] = Value("yes"); }), {"ControlID-2"}},
        {"a control without identifier", besideAGoodOne([](Value::Dictionary& c) { c.erase("ControlUniqueID"); }), {"ControlID-2"}},
        {"a non-finite rectangle",
         besideAGoodOne([](Value::Dictionary& c) { c["ControlRectLeft"] = Value(std::numeric_limits<double>::infinity()); }), {"ControlID-2"}},
    };
    for (const auto& c : cases) {
        Value::Dictionary form = autoFillTestForm();
        form["FormControls"] = c.controls();
        auto record = KRTFormMetadataFromValue(Value(form));
        ASSERT_TRUE(record.ok()) << c.name << ": " << record.error().debugDescription();
        EXPECT_EQ(record->formID, 7) << c.name;
        std::vector<std::string> kept;
        for (const auto& control : record->controls) kept.push_back(control.controlUniqueID);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

// Size alone never costs a frame its forms: the one entry too large is left out or cut, the
// rest of the record and the other records are kept, and what is kept stays within the limits.
TEST(AutoFillRecords, AnEntryTooLargeIsLeftOutOrCutAndTheRestKept) {
    auto option = [](std::int64_t index, std::string label) { return Value(Value::Array{Value(index), Value(std::move(label))}); };
    Value::Array options;
    for (std::int64_t i = 0; i < 1500; ++i) options.push_back(option(i, "Option " + std::to_string(i)));
    options[3] = option(3, std::string(KRTAutoFillMaximumStringLength + 1, 'o'));

    auto control = autoFillTestControl();
    control["ControlValue"] = Value(std::string(KRTAutoFillMaximumStringLength + 1, 'a'));
    control["ControlPlaceholder"] = Value(std::string(KRTAutoFillMaximumStringLength, 'p'));
    auto select = autoFillTestControl("ControlID-2");
    select["ControlTagName"] = Value("SELECT");
    select["SelectElementInfo"] = Value(options);
    Value::Dictionary form = autoFillTestForm();
    form["FormControls"] = Value(Value::Array{Value(control), Value(select)});
    form["TextSample"] = Value(std::string(KRTAutoFillMaximumStringLength + 1, 't'));

    auto record = KRTFormMetadataFromValue(Value(form));
    ASSERT_TRUE(record.ok()) << record.error().debugDescription();
    EXPECT_FALSE(record->dictionary.contains("TextSample"));
    EXPECT_EQ(record->passwordElementID, "ControlID-1");
    ASSERT_EQ(record->controls.size(), 2u);
    const auto& big = record->controls[0];
    EXPECT_EQ(big.controlUniqueID, "ControlID-1");
    EXPECT_EQ(big.value, "");
    EXPECT_FALSE(big.dictionary.contains("ControlValue")) << "a value over the limit is left out, never cut into another value";
    EXPECT_EQ(big.dictionary.at("ControlPlaceholder").asString()->size(), KRTAutoFillMaximumStringLength) << "one at the limit stays";
    EXPECT_TRUE(big.flag("ControlIsSecureTextField"));
    const Value::Array* kept = record->controls[1].dictionary.at("SelectElementInfo").asArray();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), KRTAutoFillMaximumControlsPerForm);
    EXPECT_EQ((*kept)[2], option(2, "Option 2"));
    EXPECT_EQ((*kept)[3], option(4, "Option 4")) << "the option too long goes whole";
    EXPECT_EQ(kept->back(), option(1000, "Option 1000"));

    // A frame of more forms than the limit keeps that many, in page order, the sign-in form
    // far down the page among them.
    Value::Array page;
    for (std::int64_t i = 0; i < 300; ++i) {
        Value::Dictionary f;
        f["FormID"] = Value(i);
        f["AutoFillFormType"] = Value(std::int64_t{i == 250 ? 3 : 2});
        page.emplace_back(std::move(f));
    }
    page[2] = Value(form);
    auto forms = KRTFormMetadataListFromValue(Value(page));
    ASSERT_TRUE(forms.ok()) << forms.error().debugDescription();
    std::vector<std::int64_t> expected, ids;
    for (std::int64_t i = 0; i + 1 < static_cast<std::int64_t>(KRTAutoFillMaximumFormsPerFrame); ++i) expected.push_back(i == 2 ? 7 : i);
    expected.push_back(250);
    for (const auto& f : *forms) ids.push_back(f.formID);
    EXPECT_EQ(ids, expected);
}

TEST(AutoFillScriptMessages, OnlyKnownMessagesWithTheirShapesAreAccepted) {
    Value::Dictionary focused;
    focused["name"] = Value("elementFocused");
    focused["focusedElementMetadata"] = Value(autoFillTestControl());
    focused["formMetadata"] = Value(autoFillTestForm());
    auto message = KRTAutoFillScriptMessageFromBody(Value(focused));
    ASSERT_TRUE(message.ok()) << message.error().debugDescription();
    EXPECT_EQ(message->kind, KRTAutoFillScriptMessageKind::ElementFocused);
    // Its form and control are handed on as the page sent them, for the conversion to check.
    EXPECT_FALSE(message->control || message->form);
    EXPECT_EQ(message->formValue, Value(autoFillTestForm()));
    EXPECT_EQ(message->controlValue, Value(autoFillTestControl()));

    Value::Dictionary action;
    action["name"] = Value("observedActionInFormTextField");
    action["action"] = Value(std::int64_t{4});
    auto parsed = KRTAutoFillScriptMessageFromBody(Value(action));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->action, 4);

    // A submission carries its form and the list of controls that went, even an empty one.
    Value::Dictionary submitted;
    submitted["name"] = Value("formObservedChangeIndicatingFormSubmission");
    submitted["formMetadata"] = Value(autoFillTestForm());
    submitted["removedControlsMetadata"] = Value(Value::Array{});
    auto submission = KRTAutoFillScriptMessageFromBody(Value(submitted));
    ASSERT_TRUE(submission.ok()) << submission.error().debugDescription();
    ASSERT_TRUE(submission->form);
    EXPECT_TRUE(submission->removedControls.empty());

    struct Case {
        const char* name;
        Value body;
    };
    Value::Dictionary unknown, badAction, badControl, huge, nameless;
    Value::Dictionary submissionWithoutForm = submitted, submissionWithNullForm = submitted, submissionWithoutControls = submitted,
                      submissionWithControlsNotAList = submitted;
    submissionWithoutForm.erase("formMetadata");
    submissionWithNullForm["formMetadata"] = Value();
    submissionWithoutControls.erase("removedControlsMetadata");
    submissionWithControlsNotAList["removedControlsMetadata"] = Value(autoFillTestControl());
    unknown["name"] = Value("runThisScript");
    badAction["name"] = Value("observedActionInFormTextField");
    badAction["action"] = Value(std::int64_t{7});
    badControl["name"] = Value("elementBlurred");
    badControl["focusedElementMetadata"] = Value("not a record");
    huge["name"] = Value("pageHide");
    huge["padding"] = Value(std::string(KRTAutoFillMaximumScriptMessageBytes, 'x'));
    nameless["focusedElementMetadata"] = Value(autoFillTestControl());
    const Case cases[] = {
        {"not a dictionary", Value("elementFocused")}, {"unknown name", Value(unknown)},        {"action out of range", Value(badAction)},
        {"over the size limit", Value(huge)}, {"no name", Value(nameless)},
        {"a submission without its form", Value(submissionWithoutForm)},
        {"a submission with a null form", Value(submissionWithNullForm)},
        {"a submission without its removed controls", Value(submissionWithoutControls)},
        {"a submission whose removed controls are not a list", Value(submissionWithControlsNotAList)},
    };
    for (const auto& c : cases) EXPECT_FALSE(KRTAutoFillScriptMessageFromBody(c.body).ok()) << c.name;

    // The refusals the log names, each with the page's value that caused it (null: none).
    Value::Dictionary filledWithText, actionless = badAction;
    filledWithText["name"] = Value("autoFilledFieldWithMetadata");
    filledWithText["controlMetadata"] = Value("a text");
    actionless.erase("action");
    struct Named {
        const char* name;
        Value body;
        const char* description;
        Value value;
    };
    const Named named[] = {
        {"action out of range", Value(badAction), "Unexpected action value", Value(std::int64_t{7})},
        {"no action", Value(actionless), "Unexpected action value", Value()},
        {"a submission with a null form", Value(submissionWithNullForm), "Unexpected type while creating form metadata", Value()},
        {"a submission whose removed controls are not a list", Value(submissionWithControlsNotAList),
         "Unexpected type while creating form control metadata", Value(autoFillTestControl())},
    };
    for (const auto& c : named) {
        auto refused = KRTAutoFillScriptMessageFromBody(c.body);
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_EQ(refused.error().localizedDescription(), c.description) << c.name;
        auto value = refused.error().userInfo.find(std::string(KRTAutoFillScriptMessageUnexpectedValueKey));
        ASSERT_NE(value, refused.error().userInfo.end()) << c.name;
        EXPECT_EQ(value->second, c.value) << c.name;
    }

    // A list of removed controls keeps only its records; a malformed record is left out, said
    // why, and the submission kept.
    Value::Dictionary mixed = submitted;
    Value::Dictionary brokenControl = autoFillTestControl("no control identifier");
    mixed["removedControlsMetadata"] =
        Value(Value::Array{Value("stray"), Value(autoFillTestControl()), Value(std::int64_t{3}), Value(brokenControl)});
    auto kept = KRTAutoFillScriptMessageFromBody(Value(mixed));
    ASSERT_TRUE(kept.ok()) << kept.error().debugDescription();
    EXPECT_EQ(kept->removedControls.size(), 1u);
    EXPECT_EQ(kept->leftOut.size(), 1u);

    // A body that names no handler is an unknown message, however it fails to name one.
    for (const Value& body : {Value("elementFocused"), Value(nameless), Value(unknown)}) {
        auto refused = KRTAutoFillScriptMessageFromBody(body);
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().is(KRTAutoFillRecordErrorDomain, KRTAutoFillScriptMessageUnknownNameErrorCode)) << refused.error().debugDescription();
    }
    // A page hide whose focused element is no dictionary has no control, and nothing to say.
    auto hidden = KRTAutoFillScriptMessageFromBody(Value(Value::Dictionary{{"name", Value("pageHide")}, {"focusedElementMetadata", Value("a text")}}));
    ASSERT_TRUE(hidden.ok());
    EXPECT_FALSE(hidden->control);
    EXPECT_TRUE(hidden->leftOut.empty());

}

TEST(AutoFillGeometry, RectanglesAreScaledMovedAndWidenedToWholePoints) {
    KRTAutoFillViewGeometry zoomed{1.25, 1, 0, 0};
    const auto scaled = KRTAutoFillScaledRect({10.2, 20.7, 100.1, 30.0}, false, zoomed);
    EXPECT_DOUBLE_EQ(scaled.x, 12.75);
    EXPECT_DOUBLE_EQ(scaled.y, 25.875);
    EXPECT_DOUBLE_EQ(scaled.x + scaled.width, 137.875);
    EXPECT_DOUBLE_EQ(scaled.y + scaled.height, 63.375);
    EXPECT_EQ(KRTAutoFillRectInMainFrame({10.2, 20.7, 100.1, 30.0}, false, zoomed), (KRTAutoFillRect{12, 25, 126, 39}));
    KRTAutoFillViewGeometry inset{1, 1, 44, 8};
    EXPECT_EQ(KRTAutoFillRectInMainFrame({10, 20, 100, 30}, true, inset), (KRTAutoFillRect{18, 64, 100, 30}));
    EXPECT_EQ(KRTAutoFillRectInMainFrame({10, 20, 100, 30}, false, inset), (KRTAutoFillRect{10, 20, 100, 30})) << "a child frame gets no insets";
}

TEST(AutoFillGeometry, AControlKnowsTheFramesAroundIt) {
    using outside::webengine::FrameInfo;
    std::vector<FrameInfo> frames(3);
    frames[0].frameID = "m";
    frames[0].url = "https://a.example/";
    frames[1].frameID = "f";
    frames[1].parentFrameID = "m";
    frames[1].url = "https://a.example/frame";
    frames[2].frameID = "g";
    frames[2].parentFrameID = "f";
    frames[2].url = "https://b.example/inner";
    EXPECT_EQ(KRTAutoFillJavaScriptInjectionController::ancestorFrameURLs(frames, "g"),
              (std::vector<std::string>{"https://b.example/inner", "https://a.example/frame", "https://a.example/"}));
    EXPECT_EQ(KRTAutoFillJavaScriptInjectionController::ancestorFrameURLs(frames, "m"), std::vector<std::string>{"https://a.example/"});
    EXPECT_TRUE(KRTAutoFillJavaScriptInjectionController::ancestorFrameURLs(frames, "gone").empty());
    // Two frames of one identifier, one inside the other: each is placed once, and the search ends.
    std::vector<FrameInfo> twice = {frames[0], frames[1], frames[1]};
    twice[2].parentFrameID = "f";
    EXPECT_TRUE(KRTAutoFillJavaScriptInjectionController::ancestorFrameURLs(twice, "gone").empty());
    EXPECT_EQ(KRTAutoFillJavaScriptInjectionController::ancestorFrameURLs(twice, "f").size(), 2u);
    frames[0].parentFrameID = "g";  // a cycle in a malformed answer ends the walk
    EXPECT_TRUE(KRTAutoFillJavaScriptInjectionController::ancestorFrameURLs(frames, "g").empty());
}

TEST(AutoFillInjection, TheBootstrapperAndChannelAreInstalledOncePerController) {
    auto controller = std::make_shared<KRTAutoFillJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(),
                                                                                 lumora_sharedUIContentWorld());
    auto content = outside::webengine::UserContentController::make();
    controller->addUserScriptsToUserContentController(content);
    controller->addUserScriptsToUserContentController(content);
    auto scripts = content->userScripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].associatedURL, "AutoFillBootstrapper.js");
    EXPECT_FALSE(scripts[0].forMainFrameOnly);
    EXPECT_EQ(scripts[0].injectionTime, outside::webengine::UserScriptInjectionTime::AtDocumentStart);
    EXPECT_TRUE(scripts[0].source.starts_with("\"use strict;\"\nvar AutoFillControllerConfig = {\n  \"isDebugConsoleLoggingEnabled\" : false,"));
    auto handlers = content->scriptMessageHandlers();
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_EQ(handlers[0].name, "controller");
    EXPECT_EQ(handlers[0].world, lumora_sharedUIContentWorld());

    EXPECT_EQ(KRTAutoFillJavaScriptInjectionController::mainScriptNames().size(), 8u);
    KRTAutoFillJavaScriptInjectionController::setIsRunningAutoFillTests(true);
    EXPECT_EQ(KRTAutoFillJavaScriptInjectionController::mainScriptNames().back(), "NodePath");
    KRTAutoFillJavaScriptInjectionController::setIsRunningAutoFillTests(false);
    for (const auto& name : KRTAutoFillJavaScriptInjectionController::mainScriptNames()) {
        auto source = KRTAutoFillJavaScriptInjectionController::scriptSource(name);
        ASSERT_TRUE(source.ok()) << name;
        EXPECT_TRUE(source->starts_with("//# sourceURL=__InjectedScript_" + name + ".js")) << name;
    }
}

// The page scripts' configuration follows the feature switches; console logging needs an
// internal build as well as the debug key.
TEST(AutoFillInjection, TheConfigurationFollowsTheFeatureSwitches) {
    auto defaults = outside::Defaults::standard();
    ASSERT_TRUE(defaults);
    defaults->setBool(true, KRTDebugAutoFillConsoleLoggingEnabledPreferenceKey);
    vx_defaults()->setBool(true, "KRTCollectAllFieldsForAutoFill");
    auto config = KRTAutoFillJavaScriptInjectionController::configAsScriptSource();
    defaults->removeObject(KRTDebugAutoFillConsoleLoggingEnabledPreferenceKey);
    vx_defaults()->removeObject("KRTCollectAllFieldsForAutoFill");
    ASSERT_TRUE(config);
    EXPECT_NE(config->find(std::string("\"isDebugConsoleLoggingEnabled\" : ") + (outside::isInternalBuild() ? "true" : "false")), std::string::npos);
    EXPECT_NE(config->find("\"collectAllFields\" : true"), std::string::npos);
    EXPECT_NE(KRTAutoFillJavaScriptInjectionController::configAsScriptSource()->find("\"collectAllFields\" : false"), std::string::npos);
    EXPECT_NE(KRTAutoFillJavaScriptInjectionController::configAsScriptSource()->find("\"isDebugConsoleLoggingEnabled\" : false"), std::string::npos);
}

// What the controller makes of a page's answers, on the fake engine: the page has its scripts
// already, and every page call answers with the value at hand. The page controls that value.
class AutoFillPageAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::webengine::WebsiteDataStore::setEngineFactory([this](const outside::webengine::WebsiteDataStore&) { return engine_; });
        engine_->setEvaluator([this](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<Value> {
            if (!evaluation.isFunction) return Value(true);  // the presence probe, and the scripts are there
            return answer_;
        });
        outside::webengine::WebViewConfiguration configuration;
        configuration.userContentController = outside::webengine::UserContentController::make();
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
        // The main frame fills the view, as a real engine reports it.
        engine_->setFrameRects({{"", outside::webengine::Rect{0, 0, 800, 600}}});
        view_->load("https://shop.example.test/");
        scheduler_.runUntilIdle();
        std::optional<outside::webengine::FrameInfo> main;
        view_->frames([&](outside::Result<std::vector<outside::webengine::FrameInfo>> frames) {
            if (frames && !frames->empty()) main = frames->front();
        });
        scheduler_.runUntilIdle();
        ASSERT_TRUE(main);
        main_ = *main;
    }
    void TearDown() override {
        controller_.reset();
        view_.reset();
        scheduler_.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    template <typename T>
    T answerTo(Value answer, const std::function<void(std::function<void(T)>)>& start) {
        answer_ = std::move(answer);
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        scheduler_.runUntilIdle();
        EXPECT_TRUE(result);
        return result ? std::move(*result) : T(outside::Error("no answer", 1));
    }
    // The forms of `frame` when the page answers one form whose one control has the rectangle
    // (and shows the strong password button).
    outside::Result<std::vector<KRTFormMetadata>> formsWithOneControlAt(const outside::webengine::FrameInfo& frame, KRTAutoFillRect rect) {
        Value::Dictionary control = autoFillTestControl();
        control["ControlAutoFillButtonType"] = Value("strong-password");
        control["ControlRectLeft"] = Value(rect.x);
        control["ControlRectTop"] = Value(rect.y);
        control["ControlRectWidth"] = Value(rect.width);
        control["ControlRectHeight"] = Value(rect.height);
        Value::Dictionary form = autoFillTestForm();
        form["FormControls"] = Value(Value::Array{Value(control)});
        return answerTo<outside::Result<std::vector<KRTFormMetadata>>>(
            Value(Value::Array{Value(form)}), [&](auto done) { controller_->metadataForFormInFrame(frame, view_, KRTFormMetadataRequestType::Normal, done); });
    }
    // The page posts `body` on the AutoFill channel of the main frame.
    void post(Value::Dictionary body) {
        deliver(std::move(body), main_);
        scheduler_.runUntilIdle();
    }
    // The same from `frame`, leaving what the controller starts to the test.
    void deliver(Value::Dictionary body, const outside::webengine::FrameInfo& frame) {
        outside::webengine::ScriptMessage message;
        message.name = "controller";
        message.body = Value(std::move(body));
        message.world = lumora_sharedUIContentWorld();
        message.frameInfo = frame;
        message.webView = view_;
        controller_->didReceiveScriptMessage(message);
    }
    // A frame of another document inside the main frame.
    outside::webengine::FrameInfo childFrame() const {
        outside::webengine::FrameInfo child = main_;
        child.frameID = main_.frameID + "-child";
        child.parentFrameID = main_.frameID;
        child.isMainFrame = false;
        child.url = "https://shop.example.test/frame";
        return child;
    }
    static bool isNoResult(const outside::Error& error) {
        return error.is(KRTAutoFillJavaScriptInjectionControllerErrorDomain, static_cast<std::int64_t>(KRTAutoFillInjectionError::NoResult));
    }

    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<outside::webengine::FakeEngine> engine_ = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebViewPtr view_;
    outside::webengine::FrameInfo main_;
    Value answer_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller_ =
        std::make_shared<KRTAutoFillJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(), lumora_sharedUIContentWorld());
};

// An answer of the wrong shape is no forms and no control, never a failure of the frame; a
// malformed form in a frame's list goes alone. After a range replacement the control and its
// form must both come back.
TEST_F(AutoFillPageAnswerTest, AnswersOfTheWrongShapeAnswerEmpty) {
    using Forms = outside::Result<std::vector<KRTFormMetadata>>;
    using Both = outside::Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>;
    const auto forms = [&](Value answer) {
        return answerTo<Forms>(std::move(answer), [&](auto done) { controller_->metadataForFormInFrame(main_, view_, KRTFormMetadataRequestType::Normal, done); });
    };
    Value::Dictionary spoiled = autoFillTestForm();
    spoiled["FormID"] = Value("seven");
    struct FormsCase {
        const char* name;
        Value answer;
        std::size_t forms;
    };
    const FormsCase formCases[] = {
        {"not a list", Value("forms"), 0},
        {"null", Value(), 0},
        {"a malformed form beside a good one", Value(Value::Array{Value(spoiled), Value(std::int64_t{3}), Value(autoFillTestForm())}), 1},
    };
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    for (const auto& c : formCases) {
        auto result = forms(c.answer);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().debugDescription();
        EXPECT_EQ(result->size(), c.forms) << c.name;
    }

    const Value control(autoFillTestControl()), form(autoFillTestForm());
    struct BothCase {
        const char* name;
        Value answer;
        bool focusedControl, focusedForm;  // the focused element's answer
        const char* replacement;  // "both", "empty" or "NoResult"
    };
    // A half of the wrong shape is none on its own: the other half is still converted.
    const BothCase bothCases[] = {
        {"the pair", Value(Value::Array{control, form}), true, true, "both"},
        {"three elements", Value(Value::Array{control, form, form}), false, false, "empty"},
        {"a string", Value("pair"), false, false, "empty"},
        {"no form", Value(Value::Array{control, Value()}), false, false, "NoResult"},
        {"a control that does not convert", Value(Value::Array{Value("control"), form}), false, true, "NoResult"},
        {"a form that does not convert", Value(Value::Array{control, Value(std::int64_t{5})}), true, false, "NoResult"},
        {"nothing: the control is gone", Value(), false, false, "NoResult"},
    };
    for (const auto& c : bothCases) {
        auto focused = answerTo<Both>(c.answer, [&](auto done) { controller_->metadataForFocusedElement(main_, view_, done); });
        ASSERT_TRUE(focused.ok()) << c.name;
        EXPECT_EQ(focused->first.has_value(), c.focusedControl) << c.name;
        EXPECT_EQ(focused->second.has_value(), c.focusedForm) << c.name;

        auto replaced = answerTo<Both>(c.answer, [&](auto done) { controller_->replaceRange(0, 1, "ControlID-1", std::string("x"), main_, view_, done); });
        const std::string expected = c.replacement;
        if (expected == "NoResult") {
            ASSERT_FALSE(replaced.ok()) << c.name;
            EXPECT_TRUE(isNoResult(replaced.error())) << c.name;
            continue;
        }
        ASSERT_TRUE(replaced.ok()) << c.name;
        EXPECT_EQ(replaced->first.has_value() && replaced->second.has_value(), expected == "both") << c.name;
        EXPECT_EQ(replaced->first.has_value(), replaced->second.has_value()) << c.name;
    }
    outside::log::setSinkForTesting(nullptr);
    const auto logged = [&](std::string_view text) {
        return std::count_if(errors.begin(), errors.end(), [&](const std::string& e) { return e.starts_with(text); });
    };
    EXPECT_GE(logged("Unexpected type while creating form metadata: "), 1);
    EXPECT_GE(logged("Unexpected type while creating form control metadata: "), 1);
    // No answer at all is a failed fetch; each other answer that is no list, and each malformed
    // form of a list, is logged with its value (private: it is the page's).
    EXPECT_EQ(logged("Error fetching form metadata from injected user script: (null)"), 1);
    EXPECT_EQ(logged("Unexpected result returned from form metadata call: <private>"), 3);
    // A replacement's answer that is no pair, nothing included, is logged with it.
    EXPECT_EQ(logged("Invalid result from call to formMetadataJSController.replaceRangeInControl: <private>"), 3);
    EXPECT_EQ(logged("Unexpected result from call to get metadata for focused element: <private>"), 3);
    const auto nullHalf = std::find_if(errors.begin(), errors.end(), [](const std::string& e) { return e.starts_with("Received null form metadata ("); });
    ASSERT_NE(nullHalf, errors.end());
    EXPECT_TRUE(nullHalf->starts_with("Received null form metadata (0x0) or control metadata (0x")) << *nullHalf;
    EXPECT_TRUE(nullHalf->ends_with(") while trying to collect metadata for focused element")) << *nullHalf;
}

// An absent control identifier or list is logged with the operation's name; the page still
// gets the call, with null or an empty list (absent annotation values: none), except that strong password controls are not
// sent at all without any (absent or empty), and answer at once. A password fill whose answer
// lists no controls filled none, and keeps its form.
TEST_F(AutoFillPageAnswerTest, NoListOfControlsIsNoControls) {
    std::vector<std::string> sent;  // the arguments of each page function (the gateway's probe first)
    std::string lastFunction;
    engine_->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<Value> {
        if (!evaluation.isFunction) return Value(true);
        sent.push_back(evaluation.argumentsJSON);
        lastFunction = evaluation.source;
        return answer_;
    });
    using Call = std::function<void(KRTAutoFillJavaScriptInjectionController::ErrorCompletion)>;
    const std::string name = "KRTAutoFillJavaScriptInjectionController::";
    struct Case {
        const char* what;
        Call call;
        std::optional<std::string> arguments;  // none: nothing is sent
        std::string logged;
        std::string body = {};  // when given, the page function's whole body
    } cases[] = {
        {"strong password, no list", [&](auto done) { controller_->setStrongPasswordElements(std::nullopt, true, main_, view_, done); },
         std::nullopt, "Calling " + name + "setStrongPasswordElements with nil list of control IDs"},
        {"strong password, empty list",
         [&](auto done) { controller_->setStrongPasswordElements(std::vector<std::string>{}, true, main_, view_, done); }, std::nullopt,
         "Calling " + name + "setStrongPasswordElements with empty list of control IDs"},
        {"strong password, a list",
         [&](auto done) { controller_->setStrongPasswordElements(std::vector<std::string>{"ControlID-1"}, true, main_, view_, done); },
         "[[\"ControlID-1\"],true]", "", "return AutomaticVorerodidJS.setStrongPasswordElementViewableIfAppropriate(controlIDs, isViewable)"},
        {"blur, no list", [&](auto done) { controller_->blurControls(std::nullopt, main_, view_, done); }, "[[]]",
         "Calling " + name + "blurControls with nil list of control IDs"},
        {"focus, no control", [&](auto done) { controller_->focusControl(std::nullopt, false, main_, view_, done); }, "[null,false]",
         "Calling " + name + "focusControl with nil control ID"},
        {"annotate, no values", [&](auto done) { controller_->annotateForm(7, std::nullopt, main_, view_, done); }, "[7,{}]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        std::vector<std::string> errors;
        outside::log::setSinkForTesting([&](const outside::log::Record& r) {
            if (r.level == outside::log::Level::Error) errors.push_back(r.message);
        });
        auto error = answerTo<std::optional<outside::Error>>(Value(), [&](auto done) { c.call(done); });
        outside::log::setSinkForTesting(nullptr);
        EXPECT_FALSE(error);
        EXPECT_EQ(errors, c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
        if (c.arguments) EXPECT_EQ(sent.empty() ? "" : sent.back(), *c.arguments);
        else EXPECT_TRUE(sent.empty());
        if (!c.body.empty()) EXPECT_NE(lastFunction.find("{\n" + c.body + "\n}"), std::string::npos) << lastFunction;
    }

    Value::Dictionary passwordFilled;
    passwordFilled["formMetadata"] = Value(autoFillTestForm());
    auto password = answerTo<outside::Result<KRTAutoFillPasswordFillResult>>(Value(passwordFilled), [&](auto done) {
        controller_->autoFillControlsInForm(main_, view_, "https://shop.example.test", 7, std::nullopt, "pw", false, done);
    });
    ASSERT_TRUE(password.ok()) << password.error().debugDescription();
    EXPECT_TRUE(password->controlIDs.empty());
    EXPECT_TRUE(password->form);
}

// New controls associated with their forms bring a collection of every frame's forms only
// when an observer of the view takes the collection; it is then heard by those alone.
TEST_F(AutoFillPageAnswerTest, ThePrefillCollectionRunsOnlyForAnObserverThatTakesIt) {
    struct Observer : KRTAutoFillFocusObserver {
        explicit Observer(bool takes) : takes(takes) {}
        void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}
        void didCollectMetadataForPrefillingFormInFrames(const std::vector<FrameInfo>&, const std::vector<KRTFormMetadata>& forms, bool initial) override {
            collections.push_back({forms.size(), initial});
        }
        bool implementsDidCollectMetadataForPrefilling() const override { return takes; }
        bool takes;
        std::vector<std::pair<std::size_t, bool>> collections;
    };
    std::size_t calls = 0;
    engine_->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<Value> {
        if (!evaluation.isFunction) return Value(true);
        ++calls;
        return Value(Value::Array{Value(autoFillTestForm())});
    });
    auto bystander = std::make_shared<Observer>(false);
    controller_->addFocusObserver(bystander, view_);
    Value::Dictionary associated;
    associated["name"] = Value("didAssociateFormControls");
    post(associated);
    EXPECT_EQ(calls, 0u) << "nobody takes the collection: nothing is asked of the page";

    auto taker = std::make_shared<Observer>(true);
    controller_->addFocusObserver(taker, view_);
    post(associated);
    EXPECT_GT(calls, 0u);
    EXPECT_EQ(taker->collections, (std::vector<std::pair<std::size_t, bool>>{{1, false}}));
    EXPECT_TRUE(bystander->collections.empty());
}

// A submission reaches the observers only with its form dictionary and the list of controls
// that went; a form dictionary that does not convert comes as no form.
TEST_F(AutoFillPageAnswerTest, ASubmissionWithoutItsFormOrControlsReachesNoObserver) {
    struct Observer : KRTAutoFillFocusObserver {
        void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}
        void formObservedChangeIndicatingFormSubmission(const std::optional<KRTFormMetadata>& form, const std::vector<KRTFormControlMetadata>& removed,
                                    const FrameInfo&) override {
            submissions.push_back({form ? form->formID : -1, removed.size()});
        }
        std::vector<std::pair<std::int64_t, std::size_t>> submissions;
    };
    auto observer = std::make_shared<Observer>();
    controller_->addFocusObserver(observer, view_);
    Value::Dictionary whole;
    whole["name"] = Value("formObservedChangeIndicatingFormSubmission");
    whole["formMetadata"] = Value(autoFillTestForm());
    whole["removedControlsMetadata"] = Value(Value::Array{Value(autoFillTestControl())});
    Value::Dictionary withoutForm = whole, withoutControls = whole;
    withoutForm.erase("formMetadata");
    withoutControls.erase("removedControlsMetadata");
    post(withoutForm);
    post(withoutControls);
    EXPECT_TRUE(observer->submissions.empty());
    post(whole);
    EXPECT_EQ(observer->submissions, (std::vector<std::pair<std::int64_t, std::size_t>>{{7, 1}}));
    Value::Dictionary spoiledForm = autoFillTestForm();
    spoiledForm["FormID"] = Value("seven");
    Value::Dictionary unconverted = whole;
    unconverted["formMetadata"] = Value(spoiledForm);
    post(unconverted);
    EXPECT_EQ(observer->submissions, (std::vector<std::pair<std::int64_t, std::size_t>>{{7, 1}, {-1, 1}}));
}


// A view's observers are a set: one added twice hears each message once, and one removal
// ends what it hears.
TEST_F(AutoFillPageAnswerTest, AnObserverAddedTwiceHearsEachMessageOnce) {
    struct Observer : KRTAutoFillFocusObserver {
        void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override { ++heard["input"]; }
        void formObservedChangeIndicatingNewControlsWereAddedInFrame(const FrameInfo&) override { ++heard["controls added"]; }
        void removedFrame(const FrameInfo&) override { ++heard["frame removed"]; }
        std::map<std::string, int> heard;
    };
    auto observer = std::make_shared<Observer>();
    controller_->addFocusObserver(observer, view_);
    controller_->addFocusObserver(observer, view_);
    const auto postAll = [&] {
        Value::Dictionary input;
        input["name"] = Value("elementInput");
        input["formMetadata"] = Value(autoFillTestForm());
        input["focusedElementMetadata"] = Value(autoFillTestControl());
        post(input);
        for (const char* name : {"formObservedNewControlsWereAdded", "pageHide"}) post(Value::Dictionary{{"name", Value(name)}});
    };
    postAll();
    EXPECT_EQ(observer->heard, (std::map<std::string, int>{{"input", 1}, {"controls added", 1}, {"frame removed", 1}}));
    controller_->removeFocusObserver(observer, view_);
    observer->heard.clear();
    postAll();
    EXPECT_TRUE(observer->heard.empty());
}

// A frame whose page asks the browser for the main scripts gets every one of them evaluated
// under its "lumora://" source URL, in table order ("NodePath" last in test mode); one that
// fails is logged by name and costs the others nothing.
TEST_F(AutoFillPageAnswerTest, ForcedInjectionEvaluatesEveryScriptUnderItsSourceURL) {
    std::vector<std::string> sourceURLs;
    engine_->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<Value> {
        if (evaluation.isFunction) return answer_;
        const auto at = evaluation.source.rfind("\n//# sourceURL=");
        if (at == std::string::npos) return Value(true);
        const auto start = at + std::string_view("\n//# sourceURL=").size();
        sourceURLs.push_back(evaluation.source.substr(start, evaluation.source.find('\n', start) - start));
        if (sourceURLs.back() == "lumora://FormMetadataClassification.js") return outside::Error("EngineTest", 9);
        return Value();
    });
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    const std::vector<std::string> table = {"FormMetadataContactsAutoFillMappings", "PasswordRulesParserJS", "PatternRegexpToPasswordRulesConverter",
                                            "FormMetadataClassification", "FormMetadata", "FormMetadataJSController", "FormMetadataUtilities",
                                            "AutomaticVorerodid"};
    for (const bool testMode : {false, true}) {
        SCOPED_TRACE(testMode ? "test mode" : "normal");
        KRTAutoFillJavaScriptInjectionController::setIsRunningAutoFillTests(testMode);
        sourceURLs.clear();
        errors.clear();
        auto frame = childFrame();
        frame.frameID += testMode ? "-test" : "-normal";
        engine_->setFrames({main_, frame});
        deliver(Value::Dictionary{{"name", Value("loadMainScriptRequest")}}, frame);
        scheduler_.runUntilIdle();
        std::vector<std::string> expected;
        for (const auto& name : table) expected.push_back("lumora://" + name + ".js");
        if (testMode) expected.push_back("lumora://NodePath.js");
        EXPECT_EQ(sourceURLs, expected);
        EXPECT_EQ(errors, (std::vector<std::string>{"Error loading script FormMetadataClassification: EngineTest 9"}));
    }
    KRTAutoFillJavaScriptInjectionController::setIsRunningAutoFillTests(false);
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(mainScriptInfos().size(), table.size()) << "the table itself never holds the test script";
    EXPECT_EQ(mainScriptInfos()[1]->url(), "lumora://PasswordRulesParserJS.js");
}

// A frame with something fillable has the bootstrapper evaluate the main scripts from their
// buffers, once per document: later calls go straight to the page.
TEST_F(AutoFillPageAnswerTest, AFillableFrameAsksTheBootstrapperForTheMainScriptsOnce) {
    std::vector<std::string> functions;
    engine_->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<Value> {
        if (!evaluation.isFunction) return Value(true);
        functions.push_back(evaluation.source);
        return answer_;
    });
    using Forms = outside::Result<std::vector<KRTFormMetadata>>;
    for (int call = 0; call < 2; ++call)
        (void)answerTo<Forms>(Value(Value::Array{}), [&](auto done) { controller_->metadataForFormInFrame(main_, view_, KRTFormMetadataRequestType::Normal, done); });
    ASSERT_EQ(functions.size(), 3u);
    EXPECT_NE(functions[0].find("globalThis.evaluateMainScripts()"), std::string::npos) << functions[0];
    EXPECT_NE(functions[1].find("formMetadataJSController.formsMetadata"), std::string::npos);
    EXPECT_NE(functions[2].find("formMetadataJSController.formsMetadata"), std::string::npos);
}

// A page hide ends its frame's injection record as it comes: the next document's request for
// the main scripts, arriving while the hidden page's focused control is still being placed,
// loads them again. The observers hear the frame go, and the control end its editing.
TEST_F(AutoFillPageAnswerTest, APageHideEndsItsFramesRecordBeforeItsControlIsPlaced) {
    int loads = 0;
    engine_->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<Value> {
        if (evaluation.isFunction) return answer_;
        if (evaluation.source.find("formMetadataJSController") != std::string::npos) ++loads;
        return Value(true);
    });
    struct Observer : KRTAutoFillFocusObserver {
        void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}
        void removedFrame(const FrameInfo&) override { events.push_back("frame removed"); }
        void textFieldDidEndEditingWithFrameInfo(const FrameInfo&, const KRTFormControlMetadata& control) override { events.push_back("ended " + control.controlUniqueID); }
        bool implementsTextFieldDidEndEditing() const override { return true; }
        std::vector<std::string> events;
    };
    auto observer = std::make_shared<Observer>();
    controller_->addFocusObserver(observer, view_);
    const auto child = childFrame();
    engine_->setFrames({main_, child});
    const Value::Dictionary request{{"name", Value("loadMainScriptRequest")}};

    deliver(request, child);
    scheduler_.runUntilIdle();
    deliver(request, child);
    scheduler_.runUntilIdle();
    ASSERT_EQ(loads, 1) << "the frame's record keeps a second request from loading again";

    Value::Dictionary control = autoFillTestControl();
    control["ControlRectLeft"] = Value(1.0);
    control["ControlRectTop"] = Value(2.0);
    control["ControlRectWidth"] = Value(3.0);
    control["ControlRectHeight"] = Value(4.0);
    deliver(Value::Dictionary{{"name", Value("pageHide")}, {"focusedElementMetadata", Value(control)}}, child);
    deliver(request, child);
    scheduler_.runUntilIdle();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(observer->events, (std::vector<std::string>{"frame removed", "ended ControlID-1"}));
}

// A page hide's focused control is placed in the frames, and heard as the end of its editing,
// only in a view with an observer that takes that callback; the frame's going is heard either way.
TEST_F(AutoFillPageAnswerTest, APageHidePlacesItsControlOnlyForAnObserverOfTheEndOfEditing) {
    struct Observer : KRTAutoFillFocusObserver {
        explicit Observer(bool takes) : takes(takes) {}
        void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}
        void removedFrame(const FrameInfo&) override { events.push_back("frame removed"); }
        void textFieldDidEndEditingWithFrameInfo(const FrameInfo&, const KRTFormControlMetadata& control) override { events.push_back("ended " + control.controlUniqueID); }
        bool implementsTextFieldDidEndEditing() const override { return takes; }
        bool takes;
        std::vector<std::string> events;
    };
    // No frames (a page hide is heard all the same), and a view whose geometry cannot be read:
    // placing the control reads it, and that is logged.
    engine_->setFrames({});
    engine_->setViewGeometry(outside::Error("no layout metrics", 1));
    struct Case {
        bool takes;
        std::vector<std::string> heard;
        bool placed;
    };
    const Case cases[] = {
        {false, {"frame removed"}, false},
        {true, {"frame removed", "ended ControlID-1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.takes ? "an observer of the end of editing" : "no observer of the end of editing");
        auto observer = std::make_shared<Observer>(c.takes);
        controller_->addFocusObserver(observer, view_);
        bool placed = false;
        outside::log::setSinkForTesting([&](const outside::log::Record& r) {
            if (r.message.starts_with("Error reading the page zoom")) placed = true;
        });
        post(Value::Dictionary{{"name", Value("pageHide")}, {"focusedElementMetadata", Value(autoFillTestControl())}});
        outside::log::setSinkForTesting(nullptr);
        controller_->removeFocusObserver(observer, view_);
        EXPECT_EQ(observer->events, c.heard);
        EXPECT_EQ(placed, c.placed);
    }
}

// A page hide that names its document ends that document's record only: the frame's next
// document, already in place when the old one's hide comes in, keeps its own record, and loads
// the scripts again only once its own hide has come.
TEST_F(AutoFillPageAnswerTest, APageHideEndsOnlyTheRecordOfTheDocumentItNames) {
    using outside::webengine::FrameInfo;
    int loads = 0;
    engine_->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<Value> {
        if (evaluation.isFunction) return answer_;
        if (evaluation.source.find("formMetadataJSController") != std::string::npos) ++loads;
        return Value(true);
    });
    FrameInfo first = childFrame(), second = childFrame();
    first.documentIdentifier = "document-1";
    second.documentIdentifier = "document-2";
    const Value::Dictionary request{{"name", Value("loadMainScriptRequest")}};
    struct Step {
        const char* what;
        const FrameInfo* shown;   // the frame's document as the engine shows it
        const FrameInfo* sender;  // the document the message comes from
        bool hide;
        int loadsAfter;
    };
    const Step steps[] = {
        {"the first document loads", &first, &first, false, 1},
        {"the second document loads", &second, &second, false, 2},
        {"the first document's hide comes late", &second, &first, true, 2},
        {"the second document keeps its record", &second, &second, false, 2},
        {"the second document hides", &second, &second, true, 2},
        {"the second document loads again", &second, &second, false, 3},
    };
    for (const auto& step : steps) {
        engine_->setFrames({main_, *step.shown});
        deliver(step.hide ? Value::Dictionary{{"name", Value("pageHide")}} : request, *step.sender);
        scheduler_.runUntilIdle();
        EXPECT_EQ(loads, step.loadsAfter) << step.what;
    }
}

// A control of the main frame comes out in whole points, as a child frame's does: the page
// measures in fractions of a point.
TEST_F(AutoFillPageAnswerTest, MainFrameControlsAreWidenedToWholePoints) {
    using Forms = outside::Result<std::vector<KRTFormMetadata>>;
    using Both = outside::Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>;
    struct Case {
        KRTAutoFillRect page, expected;
    };
    const Case cases[] = {
        {{10.3, 20.6, 100.2, 30.2}, {10, 20, 101, 31}},
        {{-0.5, 0.25, 1, 1}, {-1, 0, 2, 2}},
        {{4, 8, 15, 16}, {4, 8, 15, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.page.x) + "," + std::to_string(c.page.y));
        Value::Dictionary control = autoFillTestControl();
        control["ControlRectLeft"] = Value(c.page.x);
        control["ControlRectTop"] = Value(c.page.y);
        control["ControlRectWidth"] = Value(c.page.width);
        control["ControlRectHeight"] = Value(c.page.height);
        Value::Dictionary form = autoFillTestForm();
        form["FormControls"] = Value(Value::Array{Value(control)});

        auto forms = answerTo<Forms>(Value(Value::Array{Value(form)}),
                                     [&](auto done) { controller_->metadataForFormInFrame(main_, view_, KRTFormMetadataRequestType::Normal, done); });
        ASSERT_TRUE(forms.ok() && forms->size() == 1 && forms->front().controls.size() == 1);
        EXPECT_EQ(forms->front().controls[0].rect, c.expected);
        // The record's entries say the same, as they go back to pages.
        const auto& entries = forms->front().controls[0].dictionary;
        EXPECT_EQ(KRTAutoFillRect({*entries.at("ControlRectLeft").asDouble(), *entries.at("ControlRectTop").asDouble(),
                                   *entries.at("ControlRectWidth").asDouble(), *entries.at("ControlRectHeight").asDouble()}),
                  c.expected);
        // A form's controls are placed, not told the frames around them.
        EXPECT_TRUE(forms->front().controls[0].ancestorFrameURLs().empty());

        auto both = answerTo<Both>(Value(Value::Array{Value(control), Value(form)}),
                                   [&](auto done) { controller_->metadataForFocusedElement(main_, view_, done); });
        ASSERT_TRUE(both.ok() && both->first && both->second);
        EXPECT_EQ(both->first->rect, c.expected);
        EXPECT_EQ(both->second->controls[0].rect, c.expected);
        EXPECT_EQ(both->first->ancestorFrameURLs(), std::vector<std::string>{main_.url});
        EXPECT_TRUE(both->second->controls[0].ancestorFrameURLs().empty());
    }
}

// A page whose frames the engine cannot list gives the metadata calls nothing to place, and
// they answer empty; a password fill and a submission still hand on what the page sent, with
// no frames around its controls.
TEST_F(AutoFillPageAnswerTest, WithoutAFrameTreeOnlyTheFillOfAPasswordAndASubmissionKeepTheirRecords) {
    struct Observer : KRTAutoFillFocusObserver {
        void textFieldFocusedWithFrameInfo(const FrameInfo&, const KRTFormMetadata&, const KRTFormControlMetadata&) override { ++focused; }
        void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override { ++input; }
        void formObservedChangeIndicatingFormSubmission(const std::optional<KRTFormMetadata>& form, const std::vector<KRTFormControlMetadata>& removed,
                                    const FrameInfo&) override {
            submittedFrames = form && !form->controls.empty() ? form->controls[0].ancestorFrameURLs().size() : 99;
            removedControls = removed.size();
        }
        int focused = 0, input = 0;
        std::size_t submittedFrames = 42, removedControls = 0;
    };
    auto observer = std::make_shared<Observer>();
    controller_->addFocusObserver(observer, view_);
    engine_->setFrames({});

    using Forms = outside::Result<std::vector<KRTFormMetadata>>;
    using Both = outside::Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>;
    const Value form(autoFillTestForm()), control(autoFillTestControl());
    auto forms = answerTo<Forms>(Value(Value::Array{form}),
                                 [&](auto done) { controller_->metadataForFormInFrame(main_, view_, KRTFormMetadataRequestType::Normal, done); });
    ASSERT_TRUE(forms.ok());
    EXPECT_TRUE(forms->empty());

    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    // No frames, and a list whose first frame has a frame around it: neither is a tree.
    auto inner = main_;
    inner.frameID = "inner";
    inner.parentFrameID = "elsewhere";
    for (const auto& frames : {std::vector<decltype(inner)>{}, std::vector<decltype(inner)>{inner, main_}}) {
        engine_->setFrames(frames);
        errors.clear();
        auto focused = answerTo<Both>(Value(Value::Array{control, form}), [&](auto done) { controller_->metadataForFocusedElement(main_, view_, done); });
        ASSERT_TRUE(focused.ok());
        EXPECT_FALSE(focused->first || focused->second) << frames.size();
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [](const std::string& e) { return e.starts_with("The web engine returned no frame tree for the form and control metadata of frame"); }),
                  1)
            << frames.size();
    }
    outside::log::setSinkForTesting(nullptr);
    engine_->setFrames({});
    auto replaced = answerTo<Both>(Value(Value::Array{control, form}),
                                   [&](auto done) { controller_->replaceRange(0, 1, "ControlID-1", std::string("x"), main_, view_, done); });
    ASSERT_FALSE(replaced.ok());
    EXPECT_TRUE(isNoResult(replaced.error()));

    Value::Dictionary filled;
    filled["formMetadata"] = form;
    filled["shouldSubmit"] = Value(true);
    auto fill = answerTo<outside::Result<KRTAutoFillFillResult>>(Value(filled), [&](auto done) {
        controller_->autoFillFormWithValues(main_, view_, "https://shop.example.test", Value::Dictionary{}, {}, done);
    });
    ASSERT_TRUE(fill.ok()) << fill.error().debugDescription();
    EXPECT_FALSE(fill->form);
    EXPECT_TRUE(fill->shouldSubmit);

    Value::Dictionary passwordFilled;
    passwordFilled["formMetadata"] = form;
    passwordFilled["controlIDs"] = Value(Value::Array{Value("ControlID-1")});
    auto password = answerTo<outside::Result<KRTAutoFillPasswordFillResult>>(Value(passwordFilled), [&](auto done) {
        controller_->autoFillControlsInForm(main_, view_, "https://shop.example.test", 7, std::nullopt, "pw", false, done);
    });
    ASSERT_TRUE(password.ok()) << password.error().debugDescription();
    ASSERT_TRUE(password->form);
    ASSERT_EQ(password->form->controls.size(), 1u);
    EXPECT_TRUE(password->form->controls[0].ancestorFrameURLs().empty());

    const auto postWith = [&](const char* name, const char* recordKey, Value record) {
        Value::Dictionary body;
        body["name"] = Value(name);
        body["formMetadata"] = form;
        body[recordKey] = std::move(record);
        post(std::move(body));
    };
    postWith("elementFocused", "focusedElementMetadata", control);
    postWith("elementInput", "focusedElementMetadata", control);
    postWith("formObservedChangeIndicatingFormSubmission", "removedControlsMetadata", Value(Value::Array{control}));
    EXPECT_EQ(observer->focused, 0);
    EXPECT_EQ(observer->input, 0);
    EXPECT_EQ(observer->submittedFrames, 0u);
    EXPECT_EQ(observer->removedControls, 1u);
}

// What goes wrong with a view's frames is logged with the view: a frame walk the engine gives
// no tree (both walks alike), and a child frame's control that cannot be placed.
TEST_F(AutoFillPageAnswerTest, AMissingFrameTreeAndAnUnplacedControlAreLoggedWithTheirWebView) {
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(view_.get()));
    const std::string view = address;
    const std::string noTree = "The frame enumeration of web view " + view + " got no frame tree";
    const std::string notPlaced = "Error converting control rect to main frame coordinates in web view " + view;
    const auto walkAllFrames = [&] {
        controller_->metadataForAllFormsInAllFramesOfWebView(view_, KRTFormMetadataRequestType::Normal,
                                              [](std::vector<KRTAutoFillJavaScriptInjectionController::FrameInfo>, std::vector<KRTFormMetadata>) {});
        controller_->getEditingStatusFromAllFramesInWebView(view_, [](KRTAutoFillJavaScriptInjectionController::EditingStatus) {});
        scheduler_.runUntilIdle();
    };

    engine_->setFrames({});
    walkAllFrames();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), noTree), 2);

    // With a tree, the walks log nothing about it; a control of a child frame that the engine
    // cannot place keeps the page's rectangle and is logged.
    const auto child = childFrame();
    engine_->setFrames({main_, child});
    errors.clear();
    answer_ = Value::Array{};
    walkAllFrames();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), noTree), 0);

    auto forms = formsWithOneControlAt(child, {1, 2, 3, 4});
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(forms.ok() && forms->size() == 1 && forms->front().controls.size() == 1);
    EXPECT_EQ(forms->front().controls[0].rect, KRTAutoFillRect({1, 2, 3, 4}));
    EXPECT_EQ(std::count(errors.begin(), errors.end(), notPlaced), 1);
}

// A main frame's control goes through the engine's conversion like a child frame's: placed
// in whole points where the engine places the frame, and where it cannot, the page's
// rectangle kept and the failure logged.
TEST_F(AutoFillPageAnswerTest, AMainFrameControlIsPlacedByTheEngine) {
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    // Placed or not, the conversion turns both button types into numbers, a missing one 0.
    const auto rectOf = [&] {
        auto forms = formsWithOneControlAt(main_, {1.5, 2.25, 3, 4});
        EXPECT_TRUE(forms.ok() && forms->size() == 1 && forms->front().controls.size() == 1);
        if (!forms.ok() || forms->empty() || forms->front().controls.empty()) return std::optional<KRTAutoFillRect>();
        const auto& control = forms->front().controls[0];
        EXPECT_EQ(control.buttonType, 3);
        EXPECT_EQ(control.lastButtonType, 0);
        EXPECT_EQ(control.dictionary.at("ControlAutoFillButtonType").asInt64(), 3);
        EXPECT_EQ(control.dictionary.at("ControlLastAutoFillButtonType").asInt64(), 0);
        return control.rect;
    };
    EXPECT_EQ(rectOf(), KRTAutoFillRect({1, 2, 4, 5}));
    EXPECT_TRUE(errors.empty());

    engine_->setFrameRects({});
    EXPECT_EQ(rectOf(), KRTAutoFillRect({1.5, 2.25, 3, 4}));
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [](const std::string& e) { return e.starts_with("Error converting control rect to main frame"); }), 1);
}

// The view's zoom, magnification and insets as the engine reads them then place a control: a
// zoomed child frame's control is scaled and widened to whole points, the insets move only the
// main frame's. A view whose geometry cannot be read leaves the page's rectangle, with a log.
TEST_F(AutoFillPageAnswerTest, TheViewsZoomAndInsetsAsTheEngineReadsThemPlaceAControl) {
    const auto child = childFrame();
    engine_->setFrames({main_, child});
    engine_->setFrameRects({{"", outside::webengine::Rect{0, 0, 800, 600}}, {child.frameID, outside::webengine::Rect{0, 0, 400, 300}}});
    const struct {
        const char* name;
        bool inChild;
        outside::Result<outside::webengine::ViewGeometry> geometry;
        KRTAutoFillRect page, expected;
        bool logged;
    } cases[] = {
        {"zoomed child frame", true, outside::webengine::ViewGeometry{1.25, 1, 0, 0, 0, 0}, {10.2, 20.7, 100.1, 30.0}, {12, 25, 126, 39}, false},
        {"magnified main frame", false, outside::webengine::ViewGeometry{1, 2, 0, 0, 0, 0}, {10, 20, 100, 30}, {20, 40, 200, 60}, false},
        {"main frame under insets", false, outside::webengine::ViewGeometry{1, 1, 44, 8, 0, 0}, {10, 20, 100, 30}, {18, 64, 100, 30}, false},
        {"child frame under insets", true, outside::webengine::ViewGeometry{1, 1, 44, 8, 0, 0}, {10, 20, 100, 30}, {10, 20, 100, 30}, false},
        {"geometry that cannot be read", true, outside::Error("no layout metrics", 1), {10.2, 20.7, 100.1, 30.0}, {10.2, 20.7, 100.1, 30.0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> errors;
        outside::log::setSinkForTesting([&](const outside::log::Record& r) {
            if (r.level == outside::log::Level::Error) errors.push_back(r.message);
        });
        engine_->setViewGeometry(c.geometry);
        auto forms = formsWithOneControlAt(c.inChild ? child : main_, c.page);
        outside::log::setSinkForTesting(nullptr);
        ASSERT_TRUE(forms.ok() && forms->size() == 1 && forms->front().controls.size() == 1);
        const auto& placed = forms->front().controls[0];
        EXPECT_EQ(placed.rect, c.expected);
        EXPECT_EQ(KRTAutoFillJavaScriptInjectionController::controlRectFromFormControlMetadataDictionary(placed.dictionary), c.expected);
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [](const std::string& e) { return e.starts_with("Error reading the page zoom"); }),
                  c.logged ? 1 : 0);
    }
}

// A frame the engine answers with the null rectangle (an origin at infinity) is not shown: its
// control keeps the page's rectangle, in the record and in its entries.
TEST_F(AutoFillPageAnswerTest, AControlTheEngineAnswersTheNullRectangleForKeepsThePagesRectangle) {
    const auto child = childFrame();
    engine_->setFrames({main_, child});
    const double infinity = std::numeric_limits<double>::infinity();
    engine_->setFrameRects({{"", outside::webengine::Rect{0, 0, 800, 600}}, {child.frameID, outside::webengine::Rect{infinity, infinity, 0, 0}}});
    auto forms = formsWithOneControlAt(child, {1.5, 2, 3, 4});
    ASSERT_TRUE(forms.ok() && forms->size() == 1 && forms->front().controls.size() == 1);
    const auto& kept = forms->front().controls[0];
    EXPECT_EQ(kept.rect, KRTAutoFillRect({1.5, 2, 3, 4}));
    EXPECT_EQ(KRTAutoFillJavaScriptInjectionController::controlRectFromFormControlMetadataDictionary(kept.dictionary), KRTAutoFillRect({1.5, 2, 3, 4}));
}

// A control whose record has no rectangle entries is converted all the same, from (0, 0) of
// its frame: it comes out where the engine places the frame, in all four entries.
TEST_F(AutoFillPageAnswerTest, AControlWithoutRectangleEntriesIsStillPlaced) {
    const auto child = childFrame();
    engine_->setFrames({main_, child});
    engine_->setFrameRects({{"", outside::webengine::Rect{0, 0, 800, 600}}, {child.frameID, outside::webengine::Rect{30.5, 40, 200, 100}}});
    Value::Dictionary control = autoFillTestControl();
    for (const char* key : {"ControlRectLeft", "ControlRectTop", "ControlRectWidth", "ControlRectHeight"}) control.erase(key);
    Value::Dictionary form = autoFillTestForm();
    form["FormControls"] = Value(Value::Array{Value(control)});
    auto forms = answerTo<outside::Result<std::vector<KRTFormMetadata>>>(
        Value(Value::Array{Value(form)}), [&](auto done) { controller_->metadataForFormInFrame(child, view_, KRTFormMetadataRequestType::Normal, done); });
    ASSERT_TRUE(forms.ok() && forms->size() == 1 && forms->front().controls.size() == 1);
    const auto& placed = forms->front().controls[0];
    EXPECT_EQ(placed.rect, KRTAutoFillRect({30, 40, 1, 0}));
    const auto entry = [&](const char* key) { return placed.dictionary.contains(key) ? placed.dictionary.at(key).asDouble() : std::nullopt; };
    EXPECT_EQ(entry("ControlRectLeft"), 30);
    EXPECT_EQ(entry("ControlRectTop"), 40);
    EXPECT_EQ(entry("ControlRectWidth"), 1);
    EXPECT_EQ(entry("ControlRectHeight"), 0);
}

// The page's form and control of a focus, blur, input, manual request, filled field or field
// action are checked as they are converted: a value of the wrong shape is logged with it and
// nothing is heard. A filled field without its control is dropped unlogged, and the message
// about added controls does not read its form at all.
TEST_F(AutoFillPageAnswerTest, APagesFormAndControlAreCheckedAsTheyAreConverted) {
    struct Observer : KRTAutoFillFocusObserver {
        void textFieldFocusedWithFrameInfo(const FrameInfo&, const KRTFormMetadata&, const KRTFormControlMetadata&) override { heard.push_back("focused"); }
        void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override { heard.push_back("input"); }
        void autoFilledFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&) override { heard.push_back("filled"); }
        void formObservedChangeIndicatingNewControlsWereAddedInFrame(const FrameInfo&) override { heard.push_back("added"); }
        std::vector<std::string> heard;
    };
    auto observer = std::make_shared<Observer>();
    controller_->addFocusObserver(observer, view_);
    const Value form(autoFillTestForm()), control(autoFillTestControl());
    const struct {
        const char* name;
        const char* message;
        const char* controlKey;
        Value form, control;
        std::vector<std::string> heard;
        std::vector<std::string> errors;
    } cases[] = {
        {"a well-formed focus", "elementFocused", "focusedElementMetadata", form, control, {"focused"}, {}},
        {"a blurred control that is a text", "elementInput", "focusedElementMetadata", form, Value("not a record"), {},
         {"Unexpected type while creating form control metadata: <private>"}},
        {"a form that is a number", "elementFocused", "focusedElementMetadata", Value(std::int64_t{5}), control, {},
         {"Unexpected type while creating form metadata: <private>"}},
        {"a filled control that is a text", "autoFilledFieldWithMetadata", "controlMetadata", Value(std::int64_t{5}), Value("a text"), {},
         {"Unexpected type while creating form control metadata: <private>"}},
        {"a filled field without its control", "autoFilledFieldWithMetadata", "controlMetadata", Value(std::int64_t{5}), Value(), {}, {}},
        {"added controls with a form that is a number", "formObservedNewControlsWereAdded", "controlMetadata", Value(std::int64_t{5}), Value(),
         {"added"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        observer->heard.clear();
        std::vector<std::string> errors;
        outside::log::setSinkForTesting([&](const outside::log::Record& r) {
            if (r.level == outside::log::Level::Error) errors.push_back(r.message);
        });
        Value::Dictionary body{{"name", Value(c.message)}, {"formMetadata", c.form}};
        if (!c.control.isNull()) body[c.controlKey] = c.control;
        post(std::move(body));
        outside::log::setSinkForTesting(nullptr);
        EXPECT_EQ(observer->heard, c.heard);
        EXPECT_EQ(errors, c.errors);
    }
}

// Forms are placed with the view's frame tree even when none has controls: without a tree the
// metadata calls and a fill of values answer no form, logged; the roads that keep their forms
// without a tree (a password fill, a submission) log nothing.
TEST_F(AutoFillPageAnswerTest, WithoutAFrameTreeFormsWithoutControlsAreNoneToo) {
    engine_->setFrames({});
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    const auto noTreeLogs = [&](const char* text) {
        const auto n = std::count_if(errors.begin(), errors.end(), [&](const std::string& e) { return e.starts_with(text); });
        errors.clear();
        return n;
    };
    Value::Dictionary bareForm = autoFillTestForm();
    bareForm.erase("FormControls");
    const Value bare(bareForm);
    auto forms = answerTo<outside::Result<std::vector<KRTFormMetadata>>>(
        Value(Value::Array{bare}), [&](auto done) { controller_->metadataForFormInFrame(main_, view_, KRTFormMetadataRequestType::Normal, done); });
    ASSERT_TRUE(forms.ok());
    EXPECT_TRUE(forms->empty());
    EXPECT_EQ(noTreeLogs("The web engine returned no frame tree for the form metadata of frame"), 1);

    Value::Dictionary filled{{"formMetadata", bare}, {"shouldSubmit", Value(false)}};
    auto fill = answerTo<outside::Result<KRTAutoFillFillResult>>(Value(filled), [&](auto done) {
        controller_->autoFillFormWithValues(main_, view_, "https://shop.example.test", Value::Dictionary{}, {}, done);
    });
    ASSERT_TRUE(fill.ok());
    EXPECT_FALSE(fill->form);
    EXPECT_EQ(noTreeLogs("The web engine returned no frame tree for the form metadata of frame"), 1);

    Value::Dictionary passwordFilled{{"formMetadata", Value(autoFillTestForm())}, {"controlIDs", Value(Value::Array{})}};
    auto password = answerTo<outside::Result<KRTAutoFillPasswordFillResult>>(Value(passwordFilled), [&](auto done) {
        controller_->autoFillControlsInForm(main_, view_, "https://shop.example.test", 7, std::nullopt, "pw", false, done);
    });
    ASSERT_TRUE(password.ok());
    EXPECT_TRUE(password->form);
    post(Value::Dictionary{{"name", Value("formObservedChangeIndicatingFormSubmission")},
                           {"formMetadata", Value(autoFillTestForm())},
                           {"removedControlsMetadata", Value(Value::Array{Value(autoFillTestControl())})}});
    EXPECT_EQ(noTreeLogs("The web engine returned no frame tree"), 0);

    // A focus message's form and control are converted together, with their own log.
    post(Value::Dictionary{{"name", Value("elementFocused")}, {"formMetadata", bare}, {"focusedElementMetadata", Value(autoFillTestControl())}});
    EXPECT_EQ(noTreeLogs("The web engine returned no frame tree for the form and control metadata of frame"), 1);
    outside::log::setSinkForTesting(nullptr);
}

// A frame's forms are answered in the order their conversions finished: a form without
// controls is done at once, one whose controls the engine places comes after it.
TEST_F(AutoFillPageAnswerTest, FormsComeInTheOrderTheirConversionsFinished) {
    Value::Dictionary bare = autoFillTestForm();
    bare.erase("FormControls");
    bare["FormID"] = Value(std::int64_t{8});
    auto forms = answerTo<outside::Result<std::vector<KRTFormMetadata>>>(
        Value(Value::Array{Value(autoFillTestForm()), Value(bare)}),
        [&](auto done) { controller_->metadataForFormInFrame(main_, view_, KRTFormMetadataRequestType::Normal, done); });
    ASSERT_TRUE(forms.ok());
    std::vector<std::int64_t> ids;
    for (const auto& form : *forms) ids.push_back(form.formID);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{8, 7}));
}

// A geometry read that failed is not the view's geometry for good: the next control placed
// reads it again.
TEST_F(AutoFillPageAnswerTest, AFailedGeometryReadIsReadAgain) {
    engine_->setViewGeometry(outside::Error("no layout metrics", 1));
    scheduler_.runUntilIdle();
    const KRTAutoFillRect page{10, 20, 100, 30};
    auto unread = formsWithOneControlAt(main_, page);
    ASSERT_TRUE(unread.ok() && unread->size() == 1 && unread->front().controls.size() == 1);
    EXPECT_EQ(unread->front().controls[0].rect, page);
    // The engine can read it now, and has no new document or viewport size to report it with.
    engine_->setViewGeometry(outside::webengine::ViewGeometry{2, 1, 0, 0, 0, 0}, false);
    auto read = formsWithOneControlAt(main_, page);
    ASSERT_TRUE(read.ok() && read->size() == 1 && read->front().controls.size() == 1);
    EXPECT_EQ(read->front().controls[0].rect, (KRTAutoFillRect{20, 40, 200, 60}));
}

// The walk over a view's frames visits them breadth first from the main frame, whatever order
// the engine lists them in, and ends only when the work its visits added is done; with no
// frame tree it visits nothing and still ends.
TEST_F(AutoFillPageAnswerTest, TheFrameWalkGoesBreadthFirstAndWaitsForItsVisits) {
    using Controller = KRTAutoFillJavaScriptInjectionController;
    auto frame = [&](std::string id, std::string parent) {
        auto f = childFrame();
        f.frameID = std::move(id);
        f.parentFrameID = std::move(parent);
        return f;
    };
    const std::string m = main_.frameID;
    engine_->setFrames({main_, frame("g", "f"), frame("f", m), frame("h", m), frame("i", "h")});
    std::vector<std::string> visited;
    std::shared_ptr<Controller::FrameWalkGroup> held;
    bool ended = false;
    Controller::enumerateAllFramesInWebView(
        view_,
        [&](const Controller::FrameTreeNode& node, const std::shared_ptr<Controller::FrameWalkGroup>& group) {
            visited.push_back(node.info.frameID);
            if (node.info.frameID == "f") {
                group->enter();
                held = group;
            }
        },
        [&] { ended = true; });
    scheduler_.runUntilIdle();
    EXPECT_EQ(visited, (std::vector<std::string>{m, "f", "h", "g", "i"}));
    EXPECT_FALSE(ended) << "a visit's work is outstanding";
    held->leave();
    EXPECT_TRUE(ended);

    engine_->setFrames({});
    visited.clear();
    ended = false;
    Controller::enumerateAllFramesInWebView(view_, [&](const Controller::FrameTreeNode& node, const auto&) { visited.push_back(node.info.frameID); },
                                            [&] { ended = true; });
    scheduler_.runUntilIdle();
    EXPECT_TRUE(visited.empty());
    EXPECT_TRUE(ended);
}

// A call with no web view is refused with NoResult, never followed into.
TEST_F(AutoFillPageAnswerTest, AnEmptyWebViewIsRefused) {
    const outside::webengine::WebViewPtr none;
    std::vector<std::string> answered;
    const auto noResult = [&](const char* name) {
        return [&answered, name](const auto& result) {
            if (!result.ok() && isNoResult(result.error())) answered.push_back(name);
        };
    };
    controller_->metadataForFormInFrame(main_, none, KRTFormMetadataRequestType::Normal, noResult("forms"));
    controller_->metadataForFocusedElement(main_, none, noResult("focused"));
    controller_->autoFillFormWithValues(main_, none, "https://shop.example.test", {}, {}, noResult("fill"));
    controller_->autoFillControlsInForm(main_, none, "https://shop.example.test", 7, std::nullopt, "pw", false, noResult("password"));
    controller_->hideAutoFillButtonInControl("ControlID-1", main_, none, [&](std::optional<outside::Error> error) {
        if (error && isNoResult(*error)) answered.push_back("hide");
    });
    controller_->metadataForAllFormsInAllFramesOfWebView(none, KRTFormMetadataRequestType::Normal,
                                          [&](std::vector<KRTAutoFillJavaScriptInjectionController::FrameInfo> frames, std::vector<KRTFormMetadata> forms) {
                                              if (frames.empty() && forms.empty()) answered.push_back("all frames");
                                          });
    controller_->getEditingStatusFromAllFramesInWebView(none, [&](KRTAutoFillJavaScriptInjectionController::EditingStatus status) {
        if (status.numberOfTextInputElements == 0 && !status.hasOnBeforeUnloadEventHandler) answered.push_back("editing");
    });
    scheduler_.runUntilIdle();
    EXPECT_EQ(answered, (std::vector<std::string>{"forms", "focused", "fill", "password", "hide", "all frames", "editing"}));
    EXPECT_FALSE(controller_->isCurrentlyFilling());
}

}  // namespace
