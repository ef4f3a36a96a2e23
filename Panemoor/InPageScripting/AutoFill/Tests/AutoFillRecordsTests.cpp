// What the browser accepts from the AutoFill page scripts: records and messages are checked
// and typed before anything reads them, and the small pure conversions.
#include <gtest/gtest.h>

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/WebEngine/UserContentController.h"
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
    auto record = KRTAutoFillFormRecordFromValue(Value(form));
    ASSERT_TRUE(record.ok()) << record.error().debugDescription();
    EXPECT_EQ(record->formID, 7);
    EXPECT_EQ(record->formType, KRTAutoFillFormType::AutoFillableLogin);
    EXPECT_EQ(record->passwordElementID, "ControlID-1");
    ASSERT_EQ(record->controls.size(), 1u);
    EXPECT_TRUE(record->controls[0].flag("ControlIsSecureTextField"));
    EXPECT_FALSE(record->dictionary.contains("SomethingNew")) << "unknown keys are not passed on";
}

TEST(AutoFillRecords, ButtonTypesBecomeNumbersAndAMissingOneIsNone) {
    Value::Dictionary control = autoFillTestControl();
    control["ControlAutoFillButtonType"] = Value("strong-password");
    auto record = KRTAutoFillControlRecordFromValue(Value(control));
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->buttonType, 3);
    EXPECT_EQ(record->lastButtonType, 0);
    EXPECT_EQ(record->dictionary.at("ControlLastAutoFillButtonType").asInt64(), 0);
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
        {"controls not a list", [](Value::Dictionary& f) { f["FormControls"] = Value("x"); }},
        {"a flag that is not a boolean",
         [](Value::Dictionary& f) {
             auto control = autoFillTestControl();
             control["ControlLooksLikeOneTimeCodeField"] = Value("yes");
             f["FormControls"] = Value(Value::Array{Value(control)});
         }},
        {"a control without identifier",
         [](Value::Dictionary& f) {
             auto control = autoFillTestControl();
             control.erase("ControlUniqueID");
             f["FormControls"] = Value(Value::Array{Value(control)});
         }},
        {"too many controls",
         [](Value::Dictionary& f) {
             Value::Array many(KRTAutoFillMaximumControlsPerForm + 1, Value(autoFillTestControl()));
             f["FormControls"] = Value(std::move(many));
         }},
        {"a non-finite rectangle",
         [](Value::Dictionary& f) {
             auto control = autoFillTestControl();
             control["ControlRectLeft"] = Value(std::numeric_limits<double>::infinity());
             f["FormControls"] = Value(Value::Array{Value(control)});
         }},
    };
    for (const auto& c : cases) {
        Value::Dictionary form = autoFillTestForm();
        c.spoil(form);
        EXPECT_FALSE(KRTAutoFillFormRecordFromValue(Value(form)).ok()) << c.name;
    }
    EXPECT_FALSE(KRTAutoFillFormRecordsFromValue(Value("not a list")).ok());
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

    auto record = KRTAutoFillFormRecordFromValue(Value(form));
    ASSERT_TRUE(record.ok()) << record.error().debugDescription();
    EXPECT_FALSE(record->dictionary.contains("TextSample"));
    EXPECT_EQ(record->passwordElementID, "ControlID-1");
    ASSERT_EQ(record->controls.size(), 2u);
    const auto& big = record->controls[0];
    EXPECT_EQ(big.uniqueID, "ControlID-1");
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
    auto forms = KRTAutoFillFormRecordsFromValue(Value(page));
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
    ASSERT_TRUE(message->control && message->form);
    EXPECT_EQ(message->form->formID, 7);

    Value::Dictionary action;
    action["name"] = Value("observedActionInFormTextField");
    action["action"] = Value(std::int64_t{4});
    auto parsed = KRTAutoFillScriptMessageFromBody(Value(action));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->action, 4);

    struct Case {
        const char* name;
        Value body;
    };
    Value::Dictionary unknown, badAction, badControl, huge, nameless;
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
        {"control not a record", Value(badControl)},   {"over the size limit", Value(huge)}, {"no name", Value(nameless)},
    };
    for (const auto& c : cases) EXPECT_FALSE(KRTAutoFillScriptMessageFromBody(c.body).ok()) << c.name;
}

TEST(AutoFillGeometry, RectanglesAreScaledMovedAndWidenedToWholePoints) {
    KRTAutoFillViewGeometry zoomed{1.25, 1, 0, 0};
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

}  // namespace
