#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <limits>
#include <set>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/URLOriginExtras.h"
#include "Outside/Velloway/AutoFill/KRTFieldLabelPatternMatchers.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

using namespace outside;
using namespace outside::webengine;

namespace {

// An object's address as the logs show it ("%p").
std::string addressText(const void* object) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

// A page value as JSON text, for a log.
std::string autoFillPrintedValue(const Value& value) {
    auto text = outside::json::encode(value);
    return text ? *text : std::string("(unprintable)");
}

std::atomic<bool> gRunningAutoFillTests{false};

const log::Handle& autoFillInjectionLog() {
    static const log::Handle handle("com.zantic.Panemoor", "AutoFill");
    return handle;
}

// Both walks over every frame of a web view log alike when the engine gives them no tree.
void logNoFrameTreeForFrameWalk(std::uintptr_t viewAddress) {
    autoFillInjectionLog().error("The frame enumeration of web view {} got no frame tree",
                                 {log::Pub(addressText(reinterpret_cast<const void*>(viewAddress)))});
}

Error autoFillInjectionError(KRTAutoFillInjectionError code) {
    return Error(std::string(KRTAutoFillJavaScriptInjectionControllerErrorDomain), static_cast<std::int64_t>(code));
}

bool autoFillIsScriptsNotLoaded(const Error& error) {
    return error.is(KRTAutoFillJavaScriptInjectionControllerErrorDomain, static_cast<std::int64_t>(KRTAutoFillInjectionError::ScriptsNotLoaded));
}

constexpr const char* kAutoFillMainScriptNames[] = {
    "FormMetadataContactsAutoFillMappings", "PasswordRulesParserJS", "PatternRegexpToPasswordRulesConverter", "FormMetadataClassification",
    "FormMetadata", "FormMetadataJSController", "FormMetadataUtilities", "AutomaticVorerodid",
};

// True when the frame's flat tree, shadow trees included, holds a fillable input, a text area, a
// select, a form or an editable text box.
constexpr const char* kAutoFillPresenceProbe =
    "!!window.matchingElementInFlatTree(document, 'input:not(:is([type=button], [type=checkbox], [type=color], [type=file], "
    "[type=hidden], [type=image], [type=radio], [type=range], [type=reset], [type=submit])), textarea, select, form, "
    "*[contenteditable=true][role=textbox]');";

// Has the bootstrapper evaluate the main scripts from their buffers, at most once per frame.
// The engine evaluates a buffer asynchronously, so the bootstrapper answers the load's promise,
// and the body hands it back for the call to settle only once the scripts are there: the page
// call that follows would otherwise run before them.
constexpr const char* kAutoFillEvaluateMainScripts = "return globalThis.evaluateMainScripts();";

// The page's messages and the engine's submit notifications of the AutoFill world.
class AutoFillChannel : public ScriptMessageHandler, public FormSubmissionHandler {
public:
    explicit AutoFillChannel(std::weak_ptr<KRTAutoFillJavaScriptInjectionController> controller) : controller_(std::move(controller)) {}
    void didReceiveScriptMessage(const ScriptMessage& message) override {
        if (auto controller = controller_.lock()) controller->didReceiveScriptMessage(message);
    }
    void willSubmitForm(const FormSubmission& submission) override {
        if (auto controller = controller_.lock()) controller->willSubmitForm(submission);
    }

private:
    std::weak_ptr<KRTAutoFillJavaScriptInjectionController> controller_;
};

// The forms to convert of an answer that carries at most one; its converted form goes back
// with autoFillTakeForm.
std::shared_ptr<std::vector<KRTFormMetadata>> autoFillFormsOf(std::optional<KRTFormMetadata>& form) {
    auto forms = std::make_shared<std::vector<KRTFormMetadata>>();
    if (form) forms->push_back(std::move(*form));
    return forms;
}

std::optional<KRTFormMetadata> autoFillTakeForm(std::vector<KRTFormMetadata>& forms) {
    if (forms.empty()) return std::nullopt;
    return std::move(forms.front());
}

}  // namespace

KRTInjectionStatus::~KRTInjectionStatus() {
    if (!_completionHandlers.empty()) resolveCompletionHandlers(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
}

void KRTInjectionStatus::addCompletionHandler(CompletionHandler handler) { _completionHandlers.push_back(std::move(handler)); }

void KRTInjectionStatus::resolveCompletionHandlers(const std::optional<Error>& error) {
    _injectionStage = KRTInjectionStageInjected;
    auto handlers = std::move(_completionHandlers);
    _completionHandlers.clear();
    for (auto& handler : handlers) handler(error);
}

KRTAutoFillScriptInfo::KRTAutoFillScriptInfo(std::string name, std::string source, std::string data)
    : _name(std::move(name)), _url("lumora://" + _name + ".js"), _source(std::move(source)), _buffer(std::move(data)) {}

std::string KRTAutoFillOriginOf(std::string_view text) {
    auto url = URL::parse(text);
    if (!url || !url->host() || url->host()->empty()) return {};
    std::string origin = url->scheme() + "://" + *url->host();
    // As a document writes its own origin: without the scheme's default port.
    const bool defaultPort = url->port() && ((url->scheme() == "http" && *url->port() == 80) || (url->scheme() == "https" && *url->port() == 443));
    if (url->port() && !defaultPort) origin += ":" + std::to_string(*url->port());
    for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

struct KRTAutoFillJavaScriptInjectionController::State {
    // `_documentsInjectionStatus`: per web view, held weakly, its records by document.
    struct ViewRecords {
        std::weak_ptr<const WebView> view;
        InjectionStatusDictionary documents;
    };
    std::map<const WebView*, ViewRecords> documentsInjectionStatus;
    struct ViewObservers {
        std::weak_ptr<const WebView> view;
        std::vector<std::weak_ptr<KRTAutoFillFocusObserver>> observers;
    };
    std::map<const WebView*, ViewObservers> observers;
    std::set<std::weak_ptr<UserContentController>, std::owner_less<std::weak_ptr<UserContentController>>> configured;
    int filling = 0;

    // The records of views that went away, taken out: letting them go answers their callers.
    std::vector<InjectionStatusDictionary> takeRecordsOfViewsGone() {
        std::vector<InjectionStatusDictionary> gone;
        for (auto it = documentsInjectionStatus.begin(); it != documentsInjectionStatus.end();) {
            if (!it->second.view.expired()) {
                ++it;
                continue;
            }
            gone.push_back(std::move(it->second.documents));
            it = documentsInjectionStatus.erase(it);
        }
        return gone;
    }
    // Takes the records of one frame's documents out of a view's dictionary.
    InjectionStatusDictionary takeRecordsOfFrame(const WebView* view, const std::string& frameID) {
        auto it = documentsInjectionStatus.find(view);
        if (it == documentsInjectionStatus.end()) return {};
        InjectionStatusDictionary taken;
        for (auto record = it->second.documents.begin(); record != it->second.documents.end();) {
            if (!record->first.starts_with(frameID + "|")) {
                ++record;
                continue;
            }
            taken.insert(it->second.documents.extract(record++));
        }
        if (it->second.documents.empty()) documentsInjectionStatus.erase(it);
        return taken;
    }
};

KRTAutoFillJavaScriptInjectionController::KRTAutoFillJavaScriptInjectionController(std::shared_ptr<KRTUserScriptProvider> userScriptProvider,
                                                                                   ContentWorldPtr contentWorld)
    : KRTJavaScriptInjectionController(std::move(userScriptProvider), std::move(contentWorld)), state_(std::make_shared<State>()) {}

KRTAutoFillJavaScriptInjectionController::~KRTAutoFillJavaScriptInjectionController() {
    // Callers still waiting on an injection learn, once, that it will not come: the records
    // are out of the maps before they go.
    auto views = std::move(state_->documentsInjectionStatus);
    state_->documentsInjectionStatus.clear();
}

KRTAutoFillJavaScriptInjectionController::InjectionStatusDictionary&
KRTAutoFillJavaScriptInjectionController::injectionStatusDictionaryForWebView(const WebView& webView) {
    // Records of views that went away go with them; their callers are answered before this
    // view's entry is taken, should one call in again.
    state_->takeRecordsOfViewsGone();
    auto& entry = state_->documentsInjectionStatus[&webView];
    if (entry.view.expired()) entry.view = webView.shared_from_this();
    return entry.documents;
}

void KRTAutoFillJavaScriptInjectionController::removeInjectionStatus(const std::string& documentIdentifier, const WebView& webView) {
    auto it = state_->documentsInjectionStatus.find(&webView);
    if (it == state_->documentsInjectionStatus.end()) return;
    // Out of the maps before it goes, so that its callers, answered as it goes, find it gone.
    auto record = it->second.documents.extract(documentIdentifier);
    if (it->second.documents.empty()) state_->documentsInjectionStatus.erase(it);
}

void KRTAutoFillJavaScriptInjectionController::removeAllInjectionStatusForWebView(const WebView& webView) {
    auto it = state_->documentsInjectionStatus.find(&webView);
    if (it == state_->documentsInjectionStatus.end()) return;
    auto records = std::move(it->second.documents);
    state_->documentsInjectionStatus.erase(it);
}

bool KRTAutoFillJavaScriptInjectionController::isAutoFillDrivenByUIProcess() { return KRTFeatureAvailability::isAutoFillDrivenByUIProcess(); }
void KRTAutoFillJavaScriptInjectionController::setAutoFillDrivenByUIProcess(bool driven) {
    KRTFeatureAvailability::setAutoFillDrivenByUIProcess(driven);
}
bool KRTAutoFillJavaScriptInjectionController::isRunningAutoFillTests() { return gRunningAutoFillTests; }
void KRTAutoFillJavaScriptInjectionController::setIsRunningAutoFillTests(bool running) { gRunningAutoFillTests = running; }

std::shared_ptr<KRTAutoFillJavaScriptInjectionController> KRTAutoFillJavaScriptInjectionController::sharedController() {
    static const auto controller =
        std::make_shared<KRTAutoFillJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(), lumora_sharedUIContentWorld());
    return controller;
}

std::optional<std::string> KRTAutoFillJavaScriptInjectionController::configAsScriptSource() {
    // Four booleans: pretty-printed JSON, written out.
    auto defaults = Defaults::standard();
    const bool debugLogging = KRTFeatureAvailability::isInternalInstall() && defaults &&
                              defaults->boolForKey(KRTDebugAutoFillConsoleLoggingEnabledPreferenceKey);
    const std::pair<const char*, bool> entries[] = {
        {"isDebugConsoleLoggingEnabled", debugLogging},
        {"isHalvo", true},
        {"isEngineeringBuild", false},
        {"collectAllFields", KRTFeatureAvailability::shouldCollectAllFieldsForAutoFill()},
    };
    std::string json = "{\n";
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        json += std::string("  \"") + entries[i].first + "\" : " + (entries[i].second ? "true" : "false");
        json += i + 1 < std::size(entries) ? ",\n" : "\n";
    }
    json += "}";
    return "var AutoFillControllerConfig = " + json + "; 0;\n";
}

std::vector<std::string> KRTAutoFillJavaScriptInjectionController::mainScriptNames() {
    std::vector<std::string> names(std::begin(kAutoFillMainScriptNames), std::end(kAutoFillMainScriptNames));
    if (isRunningAutoFillTests()) names.emplace_back("NodePath");
    return names;
}

Result<std::string> KRTAutoFillJavaScriptInjectionController::scriptSource(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::string, std::less<>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    auto bundle = Bundle::named("Panemoor");
    if (!bundle) return bundle.error();
    auto data = bundle->dataForResource(name, "js", "AutoFillScripts");
    if (!data) return data.error();
    std::string text(data->begin(), data->end());
    cache.emplace(std::string(name), text);
    return text;
}

namespace {

// A script as its named buffer holds it: in ASCII, each character past it written as a \u
// escape of its UTF-16 units, so that reading the buffer a byte a character (Latin-1), as the
// bootstrapper does, gives the script again. The scripts have such characters only in string
// and regular expression literals and in comments, where the escape means the same.
std::string autoFillScriptBufferBytes(std::string_view source) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(source.size());
    const auto escape = [&](std::uint32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xf];
    };
    for (std::size_t i = 0; i < source.size();) {
        const auto lead = static_cast<unsigned char>(source[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::uint32_t codePoint = length == 1 ? 0xFFFD : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = i + k < source.size() ? static_cast<unsigned char>(source[i + k]) : 0;
            codePoint = (next & 0xC0) == 0x80 ? (codePoint << 6) | (next & 0x3F) : 0xFFFD;
            if (codePoint == 0xFFFD) break;
        }
        i += length;
        if (codePoint > 0xFFFF) {
            codePoint -= 0x10000;
            escape(0xD800 + (codePoint >> 10));
            escape(0xDC00 + (codePoint & 0x3FF));
        } else {
            escape(codePoint);
        }
    }
    return out;
}

}  // namespace

namespace {

std::shared_ptr<const KRTAutoFillScriptInfo> autoFillScriptInfoNamed(const std::string& name) {
    auto source = KRTAutoFillJavaScriptInjectionController::scriptSource(name);
    if (!source) {
        autoFillInjectionLog().error("The AutoFill script {} could not be read", {log::Pub(name)});
        return nullptr;
    }
    return std::make_shared<const KRTAutoFillScriptInfo>(name, *source, autoFillScriptBufferBytes(*source));
}

// The main scripts, with "NodePath" last in test mode, as the controller uses the table.
std::vector<std::shared_ptr<const KRTAutoFillScriptInfo>> autoFillScriptInfosInUse() {
    auto infos = mainScriptInfos();
    if (KRTAutoFillJavaScriptInjectionController::isRunningAutoFillTests()) {
        static const auto nodePath = autoFillScriptInfoNamed("NodePath");
        if (nodePath) infos.push_back(nodePath);
    }
    return infos;
}

}  // namespace

const std::vector<std::shared_ptr<const KRTAutoFillScriptInfo>>& mainScriptInfos() {
    static const auto infos = [] {
        std::vector<std::shared_ptr<const KRTAutoFillScriptInfo>> table;
        table.reserve(std::size(kAutoFillMainScriptNames));
        for (const char* name : kAutoFillMainScriptNames)
            if (auto info = autoFillScriptInfoNamed(name)) table.push_back(std::move(info));
        return table;
    }();
    return infos;
}

void KRTAutoFillJavaScriptInjectionController::addUserScriptsToUserContentController(const std::shared_ptr<UserContentController>& controller) {
    // Controllers that went away are forgotten, so that the set does not grow with every page.
    std::erase_if(state_->configured, [](const auto& weak) { return weak.expired(); });
    if (!state_->configured.insert(controller).second) return;
    auto config = configAsScriptSource();
    auto bootstrapper = scriptSource("AutoFillBootstrapper");
    if (!config || !bootstrapper) {
        autoFillInjectionLog().error("The AutoFill bootstrapper could not be read; AutoFill stays off in these pages");
        return;
    }
    UserScript script;
    script.source = "\"use strict;\"\n" + *config + *bootstrapper;
    script.injectionTime = UserScriptInjectionTime::AtDocumentStart;
    script.forMainFrameOnly = false;
    script.associatedURL = "AutoFillBootstrapper.js";
    script.contentWorld = contentWorld();
    controller->addUserScript(std::move(script));
    // The main scripts as named buffers of the AutoFill world, from which the bootstrapper
    // evaluates them itself when the frame first needs them. A script that cannot be read is
    // left out; the bootstrapper skips a buffer it does not find.
    for (const auto& script : autoFillScriptInfosInUse()) controller->addNamedScriptBuffer(script->name(), script->buffer(), contentWorld());
    // Each label category's compiled pattern matcher, which the page's classification reads
    // through `FormMetadataFieldPatternMatcher`.
    for (const auto& [name, automaton] : KRTFieldLabelPatternMatchers())
        controller->addNamedScriptBuffer(name, KRTFieldLabelPatternMatcherBufferBytes(automaton), contentWorld());
    // The engine draws the AutoFill button of a control the page scripts give a button type.
    controller->addAutoFillButtonWorld(contentWorld());
    auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(shared_from_this());
    auto channel = std::make_shared<AutoFillChannel>(self);
    controller->addScriptMessageHandler(channel, contentWorld(), "controller");
    // A submitted form's dictionary, which the submit handler leaves in the form element, comes
    // with the engine's submit notification.
    controller->setFormSubmissionHandler(channel, contentWorld());
}

void KRTAutoFillJavaScriptInjectionController::didCommitLoadForMainFrame(const WebView& webView) {
    // Callers waiting on the old document's injection are answered now: whatever it ends
    // with belongs to a document that is gone.
    removeAllInjectionStatusForWebView(webView);
}

void KRTAutoFillJavaScriptInjectionController::frameInfoForFrameWithHandle(const std::string& frameHandle, const WebViewPtr& webView,
                                                                           std::function<void(std::optional<FrameInfo>)> completion) {
    if (!webView) return completion(std::nullopt);
    lumora_getFrameInfoForFrameWithHandle(*webView, frameHandle, std::move(completion));
}

void KRTAutoFillJavaScriptInjectionController::addFocusObserver(const std::shared_ptr<KRTAutoFillFocusObserver>& observer,
                                                                const WebViewPtr& webView) {
    if (!webView) return;
    for (auto it = state_->observers.begin(); it != state_->observers.end();) it = it->second.view.expired() ? state_->observers.erase(it) : std::next(it);
    auto& entry = state_->observers[webView.get()];
    entry.view = webView;
    // A set: an observer added again is still told each message once.
    if (std::any_of(entry.observers.begin(), entry.observers.end(), [&](const auto& weak) { return weak.lock() == observer; })) return;
    entry.observers.push_back(observer);
}

void KRTAutoFillJavaScriptInjectionController::removeFocusObserver(const std::shared_ptr<KRTAutoFillFocusObserver>& observer,
                                                                   const WebViewPtr& webView) {
    if (!webView) return;
    auto it = state_->observers.find(webView.get());
    if (it == state_->observers.end()) return;
    std::erase_if(it->second.observers, [&](const auto& weak) { return weak.lock() == observer || weak.expired(); });
    if (it->second.observers.empty()) state_->observers.erase(it);
}

void KRTAutoFillJavaScriptInjectionController::removeAllFocusObserversForWebView(const WebViewPtr& webView) {
    if (webView) state_->observers.erase(webView.get());
}

bool KRTAutoFillJavaScriptInjectionController::isCurrentlyFilling() const { return state_->filling > 0; }

void KRTAutoFillJavaScriptInjectionController::injectMainScripts(const FrameInfo& frame, const WebViewPtr& webView,
                                                                 std::function<void()> completion) {
    // Every script's evaluation starts now, in table order (the engine runs them in that
    // order); one that fails is logged and costs the others nothing.
    const auto scripts = autoFillScriptInfosInUse();
    auto outstanding = std::make_shared<std::size_t>(scripts.size());
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    if (scripts.empty() || !webView) return (*done)();
    for (const auto& script : scripts) {
        webView->evaluateJavaScript(script->source(), script->url(), frame.frameID, lumora_sharedUIContentWorld(),
                                    [script, outstanding, done](std::optional<Error> error) {
                                        if (error)
                                            autoFillInjectionLog().error("Error loading script {}: {}",
                                                                         {log::Pub(script->name()), log::Pub(lumora_privacyPreservingDescription(*error))});
                                        // The engine answers on the main queue.
                                        if (--*outstanding == 0) (*done)();
                                    });
    }
}

void KRTAutoFillJavaScriptInjectionController::injectMainScriptsIfNeeded(const FrameInfo& frame, const WebViewPtr& webView, bool force,
                                                                         std::function<void(std::optional<Error>)> completion) {
    // Every page call comes through here: without a view there is no page to answer.
    if (!webView) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
    if (frame.url.empty()) return completion(autoFillInjectionError(KRTAutoFillInjectionError::ScriptsNotLoaded));
    // Keyed by frame and document, so that a page hide ends the record of the document it
    // names (all its frame's records when it names none).
    const std::string document = frame.frameID + "|" + frame.documentIdentifier.value_or(frame.url);
    auto& records = injectionStatusDictionaryForWebView(*webView);
    if (auto it = records.find(document); it != records.end()) {
        if (it->second->injectionStage() == KRTInjectionStageInjected) return completion(std::nullopt);
        it->second->addCompletionHandler(std::move(completion));
        return;
    }
    auto status = std::make_shared<KRTInjectionStatus>();
    status->addCompletionHandler(std::move(completion));
    records[document] = status;

    // The injection finds its record again through the view's dictionary, held weakly; a
    // record discarded meanwhile (a commit, a page hide, the controller gone) has answered its
    // callers already.
    std::weak_ptr<State> weakState = state_;
    const WebView* key = webView.get();
    std::weak_ptr<KRTInjectionStatus> weakStatus = status;
    auto resolve = [weakStatus, weakState, key, document](std::optional<Error> error, bool remove) {
        auto state = weakState.lock();
        auto status = weakStatus.lock();
        if (!state || !status) return;
        auto view = state->documentsInjectionStatus.find(key);
        if (view == state->documentsInjectionStatus.end()) return;
        auto record = view->second.documents.find(document);
        if (record == view->second.documents.end() || record->second != status) return;
        if (remove) {
            view->second.documents.erase(record);
            if (view->second.documents.empty()) state->documentsInjectionStatus.erase(view);
        }
        status->resolveCompletionHandlers(error);
    };
    if (force) return injectMainScripts(frame, webView, [resolve] { resolve(std::nullopt, false); });

    auto world = contentWorld();
    webView->evaluateJavaScript(kAutoFillPresenceProbe, frame.frameID, world,
                                [frameID = frame.frameID, world, weakView = std::weak_ptr<WebView>(webView), resolve](Result<Value> probe) {
                                    if (!probe) return resolve(probe.error(), true);
                                    if (!probe->asBool().value_or(false))
                                        return resolve(autoFillInjectionError(KRTAutoFillInjectionError::ScriptsNotLoaded), true);
                                    auto view = weakView.lock();
                                    if (!view) return resolve(autoFillInjectionError(KRTAutoFillInjectionError::NoResult), true);
                                    // The bootstrapper evaluates the main scripts from their buffers;
                                    // a frame it has served already is simply recorded injected.
                                    view->callAsyncJavaScript(kAutoFillEvaluateMainScripts, {}, frameID, world, [resolve](Result<Value> evaluated) {
                                        resolve(evaluated ? std::nullopt : std::optional<Error>(evaluated.error()), false);
                                    });
                                });
}

void KRTAutoFillJavaScriptInjectionController::loadScriptsIfNeededAndEvaluateJavaScript(const std::string& functionBody, const Value::Dictionary& arguments,
                                                                    const FrameInfo& frame, const WebViewPtr& webView, ValueCompletion completion) {
    std::weak_ptr<WebView> weakView = webView;
    auto world = contentWorld();
    injectMainScriptsIfNeeded(frame, webView, false,
                              [functionBody, arguments, frameID = frame.frameID, weakView, world, completion = std::move(completion)](std::optional<Error> error) mutable {
                                  if (error) return completion(std::move(*error));
                                  auto view = weakView.lock();
                                  if (!view) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
                                  view->callAsyncJavaScript(functionBody, arguments, frameID, world, std::move(completion));
                              });
}

void KRTAutoFillJavaScriptInjectionController::metadataForFormInFrame(const FrameInfo& frame, const WebViewPtr& webView, KRTFormMetadataRequestType requestType,
                                                                      std::function<void(Result<std::vector<KRTFormMetadata>>)> completion,
                                                                      std::optional<Value::Dictionary> hints) {
    Value::Dictionary arguments;
    arguments["requestType"] = Value(static_cast<std::int64_t>(requestType));
    arguments["formMetadataHints"] = hints ? Value(std::move(*hints)) : Value();
    std::weak_ptr<KRTJavaScriptInjectionController> weakSelf = shared_from_this();
    std::weak_ptr<WebView> weakView = webView;
    loadScriptsIfNeededAndEvaluateJavaScript("return formMetadataJSController.formsMetadata(requestType, formMetadataHints);", arguments, frame, webView,
                         [weakSelf, weakView, frame, completion = std::move(completion)](Result<Value> result) {
                             if (!result) {
                                 // A frame with nothing to fill has no forms.
                                 if (autoFillIsScriptsNotLoaded(result.error())) return completion(std::vector<KRTFormMetadata>{});
                                 autoFillInjectionLog().error("Error fetching form metadata from injected user script: {}",
                                                              {log::Pub(lumora_privacyPreservingDescription(result.error()))});
                                 return completion(result.error());
                             }
                             // No answer at all is a failed fetch without an error.
                             if (result->isNull()) {
                                 autoFillInjectionLog().error("Error fetching form metadata from injected user script: {}", {log::Pub("(null)")});
                                 return completion(std::vector<KRTFormMetadata>{});
                             }
                             // An answer of the wrong shape has no forms; a form that does not
                             // convert is left out, the frame's other forms kept.
                             // The page's values are logged private: they may hold what a person typed.
                             if (!result->isArray()) {
                                 autoFillInjectionLog().error("Unexpected result returned from form metadata call: {}", {log::Priv(autoFillPrintedValue(*result))});
                                 return completion(std::vector<KRTFormMetadata>{});
                             }
                             std::vector<Value> refused;
                             auto records = KRTFormMetadataListFromValue(*result, &refused);
                             for (const Value& element : refused)
                                 autoFillInjectionLog().error("Unexpected result returned from form metadata call: {}", {log::Priv(autoFillPrintedValue(element))});
                             auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(weakSelf.lock());
                             if (!records || !self) return completion(std::move(records));
                             auto forms = std::make_shared<std::vector<KRTFormMetadata>>(std::move(*records));
                             // Forms that cannot be placed in the page are none; the others come
                             // in the order their conversions finished.
                             self->convertInFrameTree(weakView.lock(), frame, forms, WithoutFrameTree::Drop, [forms, completion](bool placed) {
                                 if (!placed) return completion(std::vector<KRTFormMetadata>{});
                                 completion(std::move(*forms));
                             });
                         });
}

namespace {

bool autoFillFrameMayReceive(const FrameInfo& frame, const std::string& credentialOrigin) {
    const std::string wanted = KRTAutoFillOriginOf(credentialOrigin);
    std::string actual = KRTAutoFillOriginOf(frame.securityOrigin);
    if (actual.empty()) actual = KRTAutoFillOriginOf(frame.url);
    return !wanted.empty() && wanted == actual;
}

// Run before the fill in the same turn, so nothing of the page's can come in between: the
// document's own origin, its mark and where the controls are shown decide whether the values
// are handed to the fill at all. A refusal answers {refused: <error code>}.
// The frame may show another document by now than the one its record was taken from: the
// document's own origin decides, whatever the caller's record says.
constexpr const char* kAutoFillOriginGuard = "if (self.origin !== expectedOrigin) return {refused: 3};";
constexpr const char* kAutoFillFillGuard =
    "if (expectedDocumentMark !== null && globalThis.lumoraAutoFillDocumentMark !== expectedDocumentMark) return {refused: 4};"
    "if (onlyShownControls) {"
    " const de = document.documentElement;"
    " const pageWidth = Math.max(de.scrollWidth, innerWidth), pageHeight = Math.max(de.scrollHeight, innerHeight);"
    " for (const id of Object.keys(values)) {"
    "  const c = FormMetadataJS.formControlWithUniqueID(id);"
    "  if (!c || !c.isConnected || c.type === 'hidden') return {refused: 5};"
    "  if (!c.checkVisibility({opacityProperty: true, visibilityProperty: true, contentVisibilityAuto: true})) return {refused: 5};"
    "  const r = c.getBoundingClientRect();"
    "  if (r.width < 4 || r.height < 4) return {refused: 5};"
    "  const left = r.left + scrollX, top = r.top + scrollY;"
    "  if (left + r.width <= 0 || top + r.height <= 0 || left >= pageWidth || top >= pageHeight) return {refused: 5};"
    " }"
    "}";

// The error of a fill the page refused ({refused: <code>}), or none.
std::optional<Error> autoFillRefusal(const Value& answer) {
    const Value* refused = answer.find("refused");
    if (!refused) return std::nullopt;
    const std::int64_t code = refused->asInt64().value_or(static_cast<std::int64_t>(KRTAutoFillInjectionError::NoResult));
    autoFillInjectionLog().error("The page refused a fill: {}", {log::Pub(std::to_string(code))});
    return autoFillInjectionError(static_cast<KRTAutoFillInjectionError>(code));
}

// The form of a fill's answer ("formMetadata"), or none. The values are in the page
// by then: a form that does not convert only leaves the form out, and the fill stands as
// done (reporting it failed would have the caller offer a fill the page already took).
std::optional<KRTFormMetadata> autoFillFilledForm(const Value& answer) {
    const Value* form = answer.find("formMetadata");
    if (!form || form->isNull()) return std::nullopt;
    auto record = KRTFormMetadataFromValue(*form);
    if (record) return std::move(*record);
    autoFillInjectionLog().error("Unexpected form metadata returned from a fill: {}", {log::Pub(record.error().localizedDescription())});
    return std::nullopt;
}

}  // namespace

void KRTAutoFillJavaScriptInjectionController::documentMark(const FrameInfo& frame, const WebViewPtr& webView,
                                                            std::function<void(Result<std::string>)> completion) {
    if (!webView) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
    webView->evaluateJavaScript(
        "globalThis.lumoraAutoFillDocumentMark || (globalThis.lumoraAutoFillDocumentMark ="
        " Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join(''))",
        frame.frameID, contentWorld(), [completion = std::move(completion)](Result<Value> mark) {
            if (!mark) return completion(mark.error());
            if (!mark->asString()) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
            completion(*mark->asString());
        });
}

void KRTAutoFillJavaScriptInjectionController::autoFillFormWithValues(const FrameInfo& frame, const WebViewPtr& webView,
                                                                      const std::string& credentialOrigin, const Value::Dictionary& values,
                                                                      const FillOptions& options,
                                                                      std::function<void(Result<KRTAutoFillFillResult>)> completion) {
    if (!autoFillFrameMayReceive(frame, credentialOrigin)) {
        autoFillInjectionLog().error("Refused to fill a frame whose origin is not the credential's");
        return completion(autoFillInjectionError(KRTAutoFillInjectionError::CrossOriginFrame));
    }
    Value::Dictionary arguments;
    arguments["values"] = Value(values);
    arguments["setAutoFilled"] = Value(true);
    arguments["controlIDToFocus"] = options.fieldToFocus ? Value(*options.fieldToFocus) : Value();
    arguments["shouldUnfocusControlAfterAutoFilling"] = Value(std::int64_t{options.focusFieldAfterFilling ? 0 : 1});
    Value::Array obscure;
    for (const auto& id : options.fieldsToObscure) obscure.emplace_back(id);
    arguments["controlsToObscure"] = Value(std::move(obscure));
    arguments["shouldSubmit"] = Value(options.shouldSubmit);
    arguments["expectedOrigin"] = Value(KRTAutoFillOriginOf(credentialOrigin));
    arguments["expectedDocumentMark"] = options.documentMark ? Value(*options.documentMark) : Value();
    arguments["onlyShownControls"] = Value(options.onlyShownControls);
    ++state_->filling;
    std::weak_ptr<State> weakState = state_;
    loadScriptsIfNeededAndEvaluateJavaScript(
        std::string(kAutoFillOriginGuard) + kAutoFillFillGuard +
        "let controlToFocus = controlIDToFocus ? FormMetadataJS.formControlWithUniqueID(controlIDToFocus) : undefined;"
        "return await FormMetadataJS.autoFillControlsByID(    values,    undefined,    setAutoFilled,    controlToFocus,    "
        "shouldUnfocusControlAfterAutoFilling,    controlsToObscure,    undefined,    shouldSubmit);",
        arguments, frame, webView,
        [weakState, weakSelf = std::weak_ptr<KRTJavaScriptInjectionController>(shared_from_this()), weakView = std::weak_ptr<WebView>(webView),
         frame, completion = std::move(completion)](Result<Value> result) {
            if (auto state = weakState.lock()) --state->filling;
            if (!result) {
                if (!autoFillIsScriptsNotLoaded(result.error()))
                    autoFillInjectionLog().error("Error autofilling form: {}", {log::Pub(lumora_privacyPreservingDescription(result.error()))});
                return completion(result.error());
            }
            if (auto refusal = autoFillRefusal(*result)) return completion(std::move(*refusal));
            auto fill = std::make_shared<KRTAutoFillFillResult>();
            fill->form = autoFillFilledForm(*result);
            if (const Value* submit = result->find("shouldSubmit")) fill->shouldSubmit = submit->asBool().value_or(false);
            auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(weakSelf.lock());
            if (!self) return completion(std::move(*fill));
            // A form that cannot be placed in the page is left out; whether to submit stands.
            auto forms = autoFillFormsOf(fill->form);
            self->convertInFrameTree(weakView.lock(), frame, forms, WithoutFrameTree::Drop, [fill, forms, completion](bool placed) {
                fill->form = placed ? autoFillTakeForm(*forms) : std::nullopt;
                completion(std::move(*fill));
            });
        });
}

void KRTAutoFillJavaScriptInjectionController::autoFillFieldsWithOneTimeCode(const FrameInfo& frame, const WebViewPtr& webView, const std::string& siteOrigin,
                                                                             const std::string& oneTimeCode, bool shouldSubmit,
                                                                             std::function<void(Result<KRTAutoFillOneTimeCodeResult>)> completion) {
    if (!autoFillFrameMayReceive(frame, siteOrigin)) {
        autoFillInjectionLog().error("Refused to fill a one-time code into a frame of another origin");
        return completion(autoFillInjectionError(KRTAutoFillInjectionError::CrossOriginFrame));
    }
    Value::Dictionary arguments;
    arguments["oneTimeCode"] = Value(oneTimeCode);
    arguments["shouldSubmit"] = Value(shouldSubmit);
    arguments["expectedOrigin"] = Value(KRTAutoFillOriginOf(siteOrigin));
    ++state_->filling;
    std::weak_ptr<State> weakState = state_;
    loadScriptsIfNeededAndEvaluateJavaScript(std::string(kAutoFillOriginGuard) + "return await FormMetadataJS.autoFillOneTimeCodeFieldsWithValue(oneTimeCode, shouldSubmit);",
                         arguments, frame, webView,
                         [weakState, completion = std::move(completion)](Result<Value> result) {
                             if (auto state = weakState.lock()) --state->filling;
                             if (!result) {
                                 if (!autoFillIsScriptsNotLoaded(result.error()))
                                     autoFillInjectionLog().error("Error while filling one-time code: {}", {log::Pub(lumora_privacyPreservingDescription(result.error()))});
                                 return completion(result.error());
                             }
                             if (auto refusal = autoFillRefusal(*result)) return completion(std::move(*refusal));
                             KRTAutoFillOneTimeCodeResult out;
                             const Value* value = result->find("value");
                             if (!value || !value->asString()) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
                             out.value = *value->asString();
                             if (const Value* v = result->find("shouldSubmit")) out.shouldSubmit = v->asBool().value_or(false);
                             if (const Value* v = result->find("codeAppearsToHaveBeenFilledInItsEntirety"))
                                 out.codeAppearsToHaveBeenFilledInItsEntirety = v->asBool().value_or(false);
                             completion(std::move(out));
                         });
}

void KRTAutoFillJavaScriptInjectionController::autoFillControlsInForm(const FrameInfo& frame, const WebViewPtr& webView,
                                                                      const std::string& credentialOrigin, std::int64_t formID,
                                                                      std::optional<std::string> controlID, const std::string& password,
                                                                      bool shouldBlur, std::function<void(Result<KRTAutoFillPasswordFillResult>)> completion) {
    if (!autoFillFrameMayReceive(frame, credentialOrigin)) {
        autoFillInjectionLog().error("Refused to fill a generated password into a frame of another origin");
        return completion(autoFillInjectionError(KRTAutoFillInjectionError::CrossOriginFrame));
    }
    Value::Dictionary arguments;
    arguments["formID"] = Value(formID);
    arguments["controlID"] = controlID ? Value(*controlID) : Value();
    arguments["password"] = Value(password);
    arguments["shouldBlur"] = Value(shouldBlur);
    arguments["expectedOrigin"] = Value(KRTAutoFillOriginOf(credentialOrigin));
    // The fill guard stays down: the page holds the focus moves of this fill itself, and what
    // the person does meanwhile is reported.
    loadScriptsIfNeededAndEvaluateJavaScript(std::string(kAutoFillOriginGuard) +
                             "return await formMetadataJSController.fillFormWithPassword(formID, controlID, password, shouldBlur);",
                         arguments, frame, webView,
                         [weakSelf = std::weak_ptr<KRTJavaScriptInjectionController>(shared_from_this()),
                          weakView = std::weak_ptr<WebView>(webView), frame, completion = std::move(completion)](Result<Value> result) {
                             if (!result) {
                                 if (!autoFillIsScriptsNotLoaded(result.error()))
                                     autoFillInjectionLog().error("Error while filling password into form: {}", {log::Pub(lumora_privacyPreservingDescription(result.error()))});
                                 return completion(result.error());
                             }
                             if (auto refusal = autoFillRefusal(*result)) return completion(std::move(*refusal));
                             // Without a list of the controls filled, none were.
                             const Value* ids = result->find("controlIDs");
                             auto out = std::make_shared<KRTAutoFillPasswordFillResult>();
                             if (ids && ids->asArray())
                                 for (const Value& id : *ids->asArray())
                                     if (id.asString()) out->controlIDs.push_back(*id.asString());
                             out->form = autoFillFilledForm(*result);
                             auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(weakSelf.lock());
                             if (!self) return completion(std::move(*out));
                             auto forms = autoFillFormsOf(out->form);
                             self->convertInFrameTree(weakView.lock(), frame, forms, WithoutFrameTree::Keep, [out, forms, completion](bool) {
                                 out->form = autoFillTakeForm(*forms);
                                 completion(std::move(*out));
                             });
                         });
}

std::optional<KRTAutoFillJavaScriptInjectionController::FrameTreeNode> KRTAutoFillJavaScriptInjectionController::frameTreeFromFrames(
    const std::vector<FrameInfo>& frames) {
    // This engine answers a request for a view's frames with a flat list, each frame naming its
    // parent, and has no tree of its own to give: the tree is made of that list.
    // The tree starts at the main frame, which has no frame around it: a list whose first frame
    // has one is malformed.
    if (frames.empty() || !frames.front().parentFrameID.empty()) return std::nullopt;
    std::vector<bool> placed(frames.size(), false);
    placed[0] = true;
    std::function<void(FrameTreeNode&)> grow = [&](FrameTreeNode& node) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (placed[i] || frames[i].parentFrameID != node.info.frameID) continue;
            placed[i] = true;
            node.childFrames.push_back({frames[i], {}});
        }
        for (auto& child : node.childFrames) grow(child);
    };
    FrameTreeNode root{frames.front(), {}};
    grow(root);
    return root;
}

bool KRTAutoFillJavaScriptInjectionController::ancestorFramesOfFrame(const FrameInfo& frame, const FrameTreeNode& node,
                                                                     std::vector<FrameInfo>& ancestorFrames) {
    if (node.info.frameID == frame.frameID) {
        ancestorFrames.push_back(node.info);
        return true;
    }
    for (const auto& child : node.childFrames) {
        if (ancestorFramesOfFrame(frame, child, ancestorFrames)) {
            ancestorFrames.push_back(node.info);
            return true;
        }
    }
    return false;
}

std::vector<std::string> KRTAutoFillJavaScriptInjectionController::ancestorFrameURLs(const std::vector<FrameInfo>& frames,
                                                                                  const std::string& frameID) {
    // No frame is found in a malformed list: it makes no tree.
    auto tree = frameTreeFromFrames(frames);
    if (!tree) return {};
    KRTMutableFormControlMetadata metadata;
    FrameInfo frame;
    frame.frameID = frameID;
    addAncestorFrameURLsToFormControlMetadata(metadata, frame, std::make_shared<const FrameTreeNode>(std::move(*tree)));
    return metadata.ancestorFrameURLs();
}

void KRTAutoFillJavaScriptInjectionController::enumerateAllFramesInWebView(
    const WebViewPtr& webView, std::function<void(const FrameTreeNode& node, const std::shared_ptr<FrameWalkGroup>& group)> block,
    std::function<void()> completion) {
    auto group = std::make_shared<FrameWalkGroup>(std::move(completion));
    if (!webView) return group->leave();
    webView->frames([group, block = std::move(block), viewAddress = reinterpret_cast<std::uintptr_t>(webView.get())](Result<std::vector<FrameInfo>> frames) {
        // A tree always has its main frame: an empty list is no tree either.
        const auto tree = frames ? frameTreeFromFrames(*frames) : std::nullopt;
        if (!tree) {
            logNoFrameTreeForFrameWalk(viewAddress);
            return group->leave();
        }
        // Breadth first from the main frame: take the first node, queue its children, visit it.
        std::vector<const FrameTreeNode*> queue{&*tree};
        for (std::size_t next = 0; next < queue.size(); ++next) {
            const FrameTreeNode& node = *queue[next];
            for (const auto& child : node.childFrames) queue.push_back(&child);
            block(node, group);
        }
        group->leave();
    });
}

// The engine moves the rectangle from its frame's coordinates into the view's; then it is scaled
// by the view's page zoom and magnification as they are then, moved by the insets (the main
// frame's only) and widened to whole points.
void KRTAutoFillJavaScriptInjectionController::convertControlBoundingRect(KRTAutoFillRect rect, const FrameInfo& frame, const WebViewPtr& webView,
                                                                          std::function<void(Result<KRTAutoFillRect>)> completion) {
    std::weak_ptr<outside::webengine::WebView> weakView = webView;
    webView->convertRectToView({rect.x, rect.y, rect.width, rect.height}, frame.frameID,
                               [frame, weakView, viewAddress = addressText(webView.get()), completion = std::move(completion)](Result<Rect> inView) {
        if (!inView) {
            autoFillInjectionLog().error("Error converting control rect to main frame coordinates in web view {}", {log::Pub(viewAddress)});
            return completion(inView.error());
        }
        const KRTAutoFillRect converted{inView->x, inView->y, inView->width, inView->height};
        const auto place = [converted, frame, weakView, viewAddress, completion]() {
            auto view = weakView.lock();
            if (!view) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
            // This engine reads a view's zoom and insets from the page process, and that read
            // can fail, where a view that keeps them at hand cannot. A view whose zoom and insets
            // cannot be read cannot be placed in: taking it as shown as it is would put a zoomed
            // page's control in the wrong place (a wrong result). It fails as a failed
            // conversion does, and the page's values stay.
            auto shown = view->knownViewGeometry();
            if (shown && !*shown) {
                autoFillInjectionLog().error("Error reading the page zoom and content insets of web view {}: {}",
                                             {log::Pub(viewAddress), log::Pub(lumora_privacyPreservingDescription(shown->error()))});
                return completion(shown->error());
            }
            completion(KRTAutoFillIntegralRect(applyBasicUITransformsToRect(converted, frame, view)));
        };
        auto view = weakView.lock();
        if (!view) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
        if (auto known = view->knownViewGeometry(); known && *known) return place();
        // The engine has not told the view its geometry yet (its first document is still on
        // the way), or the last read of it failed: the view reads it again, and keeps it from
        // then on. A failed read is never taken as the view's geometry for good.
        view->viewGeometry([place](Result<outside::webengine::ViewGeometry>) { place(); });
    });
}

KRTAutoFillRect KRTAutoFillJavaScriptInjectionController::applyBasicUITransformsToRect(KRTAutoFillRect rect, const FrameInfo& frame,
                                                                                      const WebViewPtr& webView) {
    auto shown = webView ? webView->knownViewGeometry() : std::nullopt;
    if (!shown || !*shown) return rect;
    return KRTAutoFillScaledRect(rect, frame.isMainFrame,
                                 KRTAutoFillViewGeometry{(*shown)->pageZoom, (*shown)->magnification, (*shown)->obscuredTop, (*shown)->obscuredLeft});
}

namespace {

bool autoFillIsMainFrame(const KRTAutoFillJavaScriptInjectionController::FrameInfo& frame,
                         const std::shared_ptr<const KRTAutoFillJavaScriptInjectionController::FrameTreeNode>& mainFrame) {
    return mainFrame ? mainFrame->info.frameID == frame.frameID : frame.isMainFrame || frame.parentFrameID.empty();
}

// The engine answers the null rectangle (an origin at infinity) for a frame it cannot show.
bool autoFillIsNullRect(const KRTAutoFillRect& rect) { return !std::isfinite(rect.x) || !std::isfinite(rect.y); }

// The page's form or control to convert: none for a missing or null value, and none, logged, for
// a value that is not a dictionary or a dictionary that fails the checks of what a page may send.
template <typename Metadata>
std::optional<Metadata> autoFillMetadataToConvert(const Value* value, const char* what, Result<Metadata> (*read)(const Value&)) {
    if (!value || value->isNull()) return std::nullopt;
    if (!value->isDictionary()) {
        autoFillInjectionLog().error("Unexpected type while creating {}: {}", {log::Pub(what), log::Priv(autoFillPrintedValue(*value))});
        return std::nullopt;
    }
    auto record = read(*value);
    if (!record) {
        autoFillInjectionLog().error("{}", {log::Pub(record.error().localizedDescription())});
        return std::nullopt;
    }
    return std::move(*record);
}

}  // namespace

namespace {

std::int64_t autoFillRecordButtonType(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(std::string(key));
    return it != d.end() && it->second.asString() ? autoFillButtonTypeForJSValue(*it->second.asString()) : 0;
}

const std::string_view kRectKeys[] = {KRTFormMetadataControlRectLeftKey, KRTFormMetadataControlRectTopKey, KRTFormMetadataControlRectWidthKey,
                                      KRTFormMetadataControlRectHeightKey};

}  // namespace

KRTAutoFillRect KRTAutoFillJavaScriptInjectionController::controlRectFromFormControlMetadataDictionary(const Value::Dictionary& control) {
    double rect[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        if (auto it = control.find(std::string(kRectKeys[i])); it != control.end()) rect[i] = it->second.asDouble().value_or(0);
    return {rect[0], rect[1], rect[2], rect[3]};
}

void KRTAutoFillJavaScriptInjectionController::populateFormControlMetadataDictionary(Value::Dictionary& control, KRTAutoFillRect rect) {
    const double values[] = {rect.x, rect.y, rect.width, rect.height};
    for (int i = 0; i < 4; ++i) control[std::string(kRectKeys[i])] = Value(values[i]);
}

void KRTAutoFillJavaScriptInjectionController::replaceAutoFillButtonTypeStringsWithEnumValues(Value::Dictionary& control) {
    for (const char* key : {"ControlAutoFillButtonType", "ControlLastAutoFillButtonType"}) control[key] = Value(autoFillRecordButtonType(control, key));
}

void KRTAutoFillJavaScriptInjectionController::convertFormControlMetadataInfos(Value::Dictionary control, const FrameInfo& frameContainingControl,
                                                                              const FrameTreeNodePtr& mainFrame, const WebViewPtr& webView,
                                                                              std::function<void(Value::Dictionary)> completion) {
    // `control` is the copy. Without the view nothing can be placed: the page's values stay.
    if (!webView) {
        replaceAutoFillButtonTypeStringsWithEnumValues(control);
        return completion(std::move(control));
    }
    auto converted = std::make_shared<Value::Dictionary>(std::move(control));
    // A control without rectangle entries is converted all the same: a missing number reads
    // as 0.
    FrameInfo frame = frameContainingControl;
    frame.isMainFrame = autoFillIsMainFrame(frameContainingControl, mainFrame);
    convertControlBoundingRect(controlRectFromFormControlMetadataDictionary(*converted), frame, webView,
                               [converted, completion = std::move(completion)](Result<KRTAutoFillRect> inView) {
                                   // A frame the engine cannot place (an error, or a success
                                   // with the null rectangle) keeps the page's values: the null
                                   // rectangle written back would put the control nowhere.
                                   if (inView && !autoFillIsNullRect(*inView)) populateFormControlMetadataDictionary(*converted, *inView);
                                   // Both button-type entries become numbers (0 when missing), placed or not.
                                   replaceAutoFillButtonTypeStringsWithEnumValues(*converted);
                                   completion(std::move(*converted));
                               });
}

void KRTAutoFillJavaScriptInjectionController::addAncestorFrameURLsToFormControlMetadata(KRTMutableFormControlMetadata& metadata,
                                                                                        const FrameInfo& frameContainingControl, const FrameTreeNodePtr& mainFrame) {
    // The search starts at the main frame node; a frame no longer in the tree has none around it.
    std::vector<FrameInfo> ancestors;
    if (mainFrame && !ancestorFramesOfFrame(frameContainingControl, *mainFrame, ancestors)) ancestors.clear();
    std::vector<std::string> urls;
    urls.reserve(ancestors.size());
    for (const auto& frame : ancestors) urls.push_back(frame.url);
    metadata.setAncestorFrameURLs(std::move(urls));
}

void KRTAutoFillJavaScriptInjectionController::processControlDictionaries(std::vector<Value::Dictionary> controls,
                                                                         const FrameInfo& frameContainingControl, const FrameTreeNodePtr& mainFrame,
                                                                         const WebViewPtr& webView, Value::Dictionary formDictionary,
                                                                         std::function<void(KRTFormMetadata)> completion) {
    struct Gather {
        Value::Dictionary formDictionary;
        Value::Array converted;
        std::size_t outstanding = 0;
        std::function<void(KRTFormMetadata)> completion;
    };
    auto gather = std::make_shared<Gather>();
    gather->formDictionary = std::move(formDictionary);
    gather->outstanding = controls.size();
    gather->converted.reserve(controls.size());
    gather->completion = std::move(completion);
    const auto finish = [gather] {
        // A copy of the form's dictionary with its controls replaced by the converted ones, and
        // the form made anew from it. The form's entries passed their checks already, and the
        // converted list is no longer than the page's: the form passes them again.
        Value::Dictionary form = std::move(gather->formDictionary);
        form[std::string(KRTFormMetadataFormControlsKey)] = Value(std::move(gather->converted));
        auto made = KRTFormMetadata::initWithDictionary(form);
        gather->completion(made ? std::move(*made) : KRTFormMetadata());
    };
    if (controls.empty()) return finish();
    // All at once; each joins the list as its conversion finishes, and the whole list then
    // replaces the form's.
    for (auto& control : controls)
        convertFormControlMetadataInfos(std::move(control), frameContainingControl, mainFrame, webView, [gather, finish](Value::Dictionary converted) {
            gather->converted.emplace_back(std::move(converted));
            if (--gather->outstanding == 0) finish();
        });
}

void KRTAutoFillJavaScriptInjectionController::formMetadataFromJavaScriptDictionary(const Value* form, const FrameInfo& frameContainingForm,
                                                                                   const FrameTreeNodePtr& mainFrame, const WebViewPtr& webView,
                                                                                   std::function<void(std::optional<KRTFormMetadata>)> completion) {
    // The page's dictionary is checked first (made into form metadata), and only what passed
    // is converted: its controls' checked dictionaries and its own.
    auto checked = autoFillMetadataToConvert(form, "form metadata", &KRTFormMetadataFromValue);
    if (!checked || checked->controls.empty()) return completion(std::move(checked));
    // A form's controls are placed only; the frames around a control are the control
    // metadata's alone.
    std::vector<Value::Dictionary> controls;
    controls.reserve(checked->controls.size());
    for (auto& control : checked->controls) controls.push_back(std::move(control.dictionary));
    processControlDictionaries(std::move(controls), frameContainingForm, mainFrame, webView, std::move(checked->dictionary),
                               [completion = std::move(completion)](KRTFormMetadata converted) { completion(std::move(converted)); });
}

void KRTAutoFillJavaScriptInjectionController::formControlMetadataFromJavaScriptDictionary(
    const Value* control, const FrameInfo& frameContainingControl, const FrameTreeNodePtr& mainFrame, const WebViewPtr& webView,
    std::function<void(std::optional<KRTFormControlMetadata>)> completion) {
    // Checked first, as a form is; the checked dictionary is what is converted.
    auto checked = autoFillMetadataToConvert(control, "form control metadata", &KRTFormControlMetadataFromValue);
    if (!checked) return completion(std::nullopt);
    convertFormControlMetadataInfos(std::move(checked->dictionary), frameContainingControl, mainFrame, webView,
                                    [frameContainingControl, mainFrame, completion = std::move(completion)](Value::Dictionary converted) {
                                        // Made from the converted dictionary, which passed its checks as the
                                        // page's did, with the frames around the control.
                                        auto metadata = KRTMutableFormControlMetadata::initWithDictionary(converted);
                                        if (!metadata) return completion(std::nullopt);
                                        addAncestorFrameURLsToFormControlMetadata(*metadata, frameContainingControl, mainFrame);
                                        completion(KRTFormControlMetadata(std::move(*metadata)));
                                    });
}

void KRTAutoFillJavaScriptInjectionController::formMetadataAndControlMetadataFromJavaScriptDictionary(
    const Value* form, const Value* control, const FrameInfo& frame, const WebViewPtr& webView,
    std::function<void(std::optional<KRTFormMetadata>, std::optional<KRTFormControlMetadata>)> completion) {
    if (!webView) return completion(std::nullopt, std::nullopt);
    std::weak_ptr<outside::webengine::WebView> weakView = webView;
    // The page's values, held until the conversions have run.
    auto values = std::make_shared<std::pair<Value, Value>>(form ? *form : Value(), control ? *control : Value());
    webView->frames([values, weakView, frame, completion = std::move(completion),
                     address = reinterpret_cast<std::uintptr_t>(this)](Result<std::vector<FrameInfo>> frames) mutable {
        // A tree always has its main frame: an empty list is no tree either.
        auto tree = frames ? frameTreeFromFrames(*frames) : std::nullopt;
        if (!tree) {
            autoFillInjectionLog().error("The web engine returned no frame tree for the form and control metadata of frame {} (controller {})",
                                         {log::Pub(frame.frameID), log::Pub(addressText(reinterpret_cast<const void*>(address)))});
            return completion(std::nullopt, std::nullopt);
        }
        const FrameTreeNodePtr mainFrame = std::make_shared<const FrameTreeNode>(std::move(*tree));
        auto view = weakView.lock();
        formMetadataFromJavaScriptDictionary(&values->first, frame, mainFrame, view,
                                             [values, weakView, frame, mainFrame, completion = std::move(completion)](std::optional<KRTFormMetadata> form) mutable {
            auto shared = std::make_shared<std::optional<KRTFormMetadata>>(std::move(form));
            formControlMetadataFromJavaScriptDictionary(&values->second, frame, mainFrame, weakView.lock(),
                                                        [shared, completion = std::move(completion)](std::optional<KRTFormControlMetadata> control) {
                                                            completion(std::move(*shared), std::move(control));
                                                        });
        });
    });
}

void KRTAutoFillJavaScriptInjectionController::convertInFrameTree(const WebViewPtr& webView, const FrameInfo& frame,
                                                                  std::shared_ptr<std::vector<KRTFormMetadata>> forms, WithoutFrameTree withoutTree,
                                                                  std::function<void(bool placed)> then,
                                                                  std::shared_ptr<std::vector<KRTFormControlMetadata>> controls) {
    if (!controls) controls = std::make_shared<std::vector<KRTFormControlMetadata>>();
    // A view gone while the page answered places nothing: the answer that needs a frame tree
    // has none.
    if (!webView) return then(withoutTree != WithoutFrameTree::Drop);
    std::weak_ptr<outside::webengine::WebView> weakView = webView;
    webView->frames([forms, controls, weakView, frame, withoutTree, then = std::move(then),
                     address = reinterpret_cast<std::uintptr_t>(this)](Result<std::vector<FrameInfo>> frames) {
        // A tree always has its main frame: an empty list is no tree either.
        auto tree = frames ? frameTreeFromFrames(*frames) : std::nullopt;
        if (!tree && withoutTree == WithoutFrameTree::Drop) {
            autoFillInjectionLog().error("The web engine returned no frame tree for the form metadata of frame {} (controller {})",
                                         {log::Pub(frame.frameID), log::Pub(addressText(reinterpret_cast<const void*>(address)))});
            return then(false);
        }
        // Without the tree the controls are kept with no frames around them.
        const FrameTreeNodePtr mainFrame = tree ? std::make_shared<const FrameTreeNode>(std::move(*tree)) : nullptr;
        auto view = weakView.lock();
        // Every form and every control is converted at once, each from its dictionary as the
        // page's values are; each that converts joins its list as its conversion finishes, and
        // the lists then replace what was given.
        struct Gather {
            std::vector<KRTFormMetadata> forms;
            std::vector<KRTFormControlMetadata> controls;
            std::size_t outstanding = 1;
        };
        auto gather = std::make_shared<Gather>();
        gather->outstanding += forms->size() + controls->size();
        const auto finished = [gather, forms, controls, then] {
            if (--gather->outstanding != 0) return;
            *forms = std::move(gather->forms);
            *controls = std::move(gather->controls);
            then(true);
        };
        for (const auto& form : *forms) {
            const Value dictionary = KRTFormMetadataValue(form);
            formMetadataFromJavaScriptDictionary(&dictionary, frame, mainFrame, view, [gather, finished](std::optional<KRTFormMetadata> converted) {
                if (converted) gather->forms.push_back(std::move(*converted));
                finished();
            });
        }
        for (const auto& control : *controls) {
            const Value dictionary(control.dictionary);
            formControlMetadataFromJavaScriptDictionary(&dictionary, frame, mainFrame, view,
                                                        [gather, finished](std::optional<KRTFormControlMetadata> converted) {
                                                            if (converted) gather->controls.push_back(std::move(*converted));
                                                            finished();
                                                        });
        }
        finished();
    });
}

template <typename Call>
void KRTAutoFillJavaScriptInjectionController::notifyObservers(const ScriptMessage& message, Call call) {
    auto view = message.webView.lock();
    if (!view) return;
    auto it = state_->observers.find(view.get());
    // An entry is found by the view's address: one left by a view that went away, whose
    // address a new view now has, is not this view's.
    if (it == state_->observers.end() || it->second.view.lock() != view) return;
    // A snapshot: an observer may add or remove others while it is told.
    auto snapshot = it->second.observers;
    for (const auto& weak : snapshot)
        if (auto observer = weak.lock()) call(*observer);
}

bool KRTAutoFillJavaScriptInjectionController::anyObserver(const ScriptMessage& message,
                                                           const std::function<bool(const KRTAutoFillFocusObserver&)>& implements) const {
    auto view = message.webView.lock();
    if (!view) return false;
    auto it = state_->observers.find(view.get());
    if (it == state_->observers.end() || it->second.view.lock() != view) return false;
    return std::any_of(it->second.observers.begin(), it->second.observers.end(), [&](const auto& weak) {
        auto observer = weak.lock();
        return observer && implements(*observer);
    });
}

namespace {

void logIgnoredWhileFilling(KRTAutoFillScriptMessageKind kind) {
    const char* handler = kind == KRTAutoFillScriptMessageKind::ElementFocused   ? "_handleControlFocusedMessage"
                          : kind == KRTAutoFillScriptMessageKind::ElementBlurred ? "_handleControlBlurredMessage"
                                                                                 : "_handleControlInputMessage";
    autoFillInjectionLog().notice("Ignoring {} because filling is in progress", {log::Pub(handler)});
}

}  // namespace

void KRTAutoFillJavaScriptInjectionController::didReceiveScriptMessage(const ScriptMessage& message) {
    if (!message.world || message.world->name() != contentWorld()->name()) return;
    auto parsed = KRTAutoFillScriptMessageFromBody(message.body);
    if (!parsed) {
        if (parsed.error().is(KRTAutoFillRecordErrorDomain, KRTAutoFillScriptMessageUnknownNameErrorCode))
            autoFillInjectionLog().error("Received unknown message from AutoFill injected user script: {}", {log::Pub(message.name)});
        else if (auto value = parsed.error().userInfo.find(std::string(KRTAutoFillScriptMessageUnexpectedValueKey)); value != parsed.error().userInfo.end())
            autoFillInjectionLog().error("{}: {}", {log::Pub(parsed.error().localizedDescription()),
                                                    log::Priv(autoFillPrintedValue(value->second))});
        else
            // The checks on what a page may post (a body too large, too many removed controls)
            // refuse more than the message table does: such a refusal says why.
            autoFillInjectionLog().error("Ignored an AutoFill script message: {}", {log::Pub(parsed.error().localizedDescription())});
        return;
    }
    for (const auto& leftOut : parsed->leftOut) {
        if (auto value = leftOut.userInfo.find(std::string(KRTAutoFillScriptMessageUnexpectedValueKey)); value != leftOut.userInfo.end())
            autoFillInjectionLog().error("{}: {}", {log::Pub(leftOut.localizedDescription()), log::Priv(autoFillPrintedValue(value->second))});
        else
            autoFillInjectionLog().error("Left out of an AutoFill script message: {}", {log::Pub(leftOut.localizedDescription())});
    }
    handleMessage(message, std::move(*parsed));
}

void KRTAutoFillJavaScriptInjectionController::willSubmitForm(const FormSubmission& submission) {
    if (!submission.world || submission.world->name() != contentWorld()->name()) return;
    // Nothing was left in the form element (no logical form uses it): nothing to report.
    if (submission.userInfo.isNull()) return;
    if (!submission.userInfo.isDictionary()) {
        autoFillInjectionLog().error("Unexpected type while creating form metadata: {}", {log::Priv(autoFillPrintedValue(submission.userInfo))});
        return;
    }
    auto form = KRTFormMetadataFromValue(submission.userInfo);
    if (!form) {
        autoFillInjectionLog().error("Ignored a form submission: {}", {log::Pub(form.error().localizedDescription())});
        return;
    }
    KRTAutoFillScriptMessage parsed{KRTAutoFillScriptMessageKind::FormSubmitted, std::nullopt, std::move(*form), {}, std::nullopt, Value(), Value(), {}};
    handleMessage(ScriptMessage{"", submission.userInfo, submission.world, submission.frameInfo, submission.webView}, std::move(parsed));
}

void KRTAutoFillJavaScriptInjectionController::handleMessage(const ScriptMessage& message, KRTAutoFillScriptMessage received) {
    auto* parsed = &received;
    auto view = message.webView.lock();
    if (!view) return;
    // The fill guard holds for messages as they arrive: those a fill causes come in while it
    // runs, and are answered only after the frames have been looked up.
    using Kind = KRTAutoFillScriptMessageKind;
    if (isCurrentlyFilling() && (parsed->kind == Kind::ElementFocused || parsed->kind == Kind::ElementBlurred || parsed->kind == Kind::ElementInput))
        return logIgnoredWhileFilling(parsed->kind);
    if (parsed->kind == Kind::PageHide) {
        // The frame's document is gone: its observers hear so, and its injection record ends
        // at once, without waiting for the focused control to be placed, so that a request of
        // the frame's next document probes and injects again rather than finding the old one.
        // The control that lost its focus is told about afterwards, when no fill runs.
        notifyObservers(message, [&](KRTAutoFillFocusObserver& o) { o.removedFrame(message.frameInfo); });
        // The message names the document that posted it: that document's record ends. A
        // message that names none (an engine that does not tell documents apart) ends all the
        // frame's records; a later document's record, should one be there already, is made
        // again by its next call (the scripts refuse to load twice).
        if (message.frameInfo.documentIdentifier)
            removeInjectionStatus(message.frameInfo.frameID + "|" + *message.frameInfo.documentIdentifier, *view);
        else
            state_->takeRecordsOfFrame(view.get(), message.frameInfo.frameID);
        if (!parsed->control || isCurrentlyFilling() ||
            !anyObserver(message, [](const KRTAutoFillFocusObserver& o) { return o.implementsTextFieldDidEndEditing(); }))
            return;
    }
    std::weak_ptr<KRTJavaScriptInjectionController> weakSelf = shared_from_this();
    const auto dispatchLater = [weakSelf, message](const std::shared_ptr<KRTAutoFillScriptMessage>& converted) {
        if (auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(weakSelf.lock())) self->dispatchMessage(message, *converted);
    };
    switch (parsed->kind) {
    case Kind::AutoFilledFieldWithMetadata:
        // The filled control is what the message is about: without it there is nothing to hear.
        if (parsed->controlValue.isNull()) return;
        if (!parsed->controlValue.isDictionary()) {
            autoFillInjectionLog().error("Unexpected type while creating form control metadata: {}", {log::Priv(autoFillPrintedValue(parsed->controlValue))});
            return;
        }
        [[fallthrough]];
    case Kind::ElementFocused:
    case Kind::ElementBlurred:
    case Kind::ElementInput:
    case Kind::ManualAutoFillRequest:
    case Kind::ObservedActionInFormTextField: {
        // The form, then the control, each checked and placed in the page with one frame tree.
        auto shared = std::make_shared<KRTAutoFillScriptMessage>(std::move(*parsed));
        formMetadataAndControlMetadataFromJavaScriptDictionary(
            &shared->formValue, &shared->controlValue, message.frameInfo, view,
            [shared, dispatchLater](std::optional<KRTFormMetadata> form, std::optional<KRTFormControlMetadata> control) {
                shared->form = std::move(form);
                shared->control = std::move(control);
                dispatchLater(shared);
            });
        return;
    }
    case Kind::PageHide:
    case Kind::FormObservedChangeIndicatingFormSubmission:
    case Kind::FormSubmitted: {
        // Heard even when the frames cannot be listed: the controls then have no frames around
        // them. A submission's form and removed controls are converted all at once, the
        // controls heard in the order their conversions finished.
        auto shared = std::make_shared<KRTAutoFillScriptMessage>(std::move(*parsed));
        auto forms = autoFillFormsOf(shared->form);
        auto controls = std::make_shared<std::vector<KRTFormControlMetadata>>(std::move(shared->removedControls));
        if (shared->control) controls->push_back(std::move(*shared->control));
        convertInFrameTree(
            view, message.frameInfo, forms, WithoutFrameTree::Keep,
            [shared, forms, controls, dispatchLater](bool) {
                shared->form = autoFillTakeForm(*forms);
                shared->control.reset();
                shared->removedControls.clear();
                if (shared->kind == KRTAutoFillScriptMessageKind::PageHide) {
                    if (!controls->empty()) shared->control = std::move(controls->front());
                } else {
                    shared->removedControls = std::move(*controls);
                }
                dispatchLater(shared);
            },
            controls);
        return;
    }
    default:
        break;
    }
    dispatchMessage(message, *parsed);
}

void KRTAutoFillJavaScriptInjectionController::dispatchMessage(const ScriptMessage& message, const KRTAutoFillScriptMessage& m) {
    auto view = message.webView.lock();
    if (!view) return;
    const FrameInfo& frame = message.frameInfo;
    const bool both = m.control && m.form;
    using Kind = KRTAutoFillScriptMessageKind;
    // What a focus, blur, input or manual request was about, written whether or not both
    // records came. The records hold the page's values: they are private data.
    const auto debugLog = [&](const char* what) {
        autoFillInjectionLog().debug("{} {} {} controlMetadata:{} formMetadata:{}",
                                     {log::Pub(what), log::Pub(addressText(view.get())), log::Priv(frame.url),
                                      log::Priv(m.control ? autoFillPrintedValue(Value(m.control->dictionary)) : std::string("(null)")),
                                      log::Priv(m.form ? autoFillPrintedValue(KRTFormMetadataValue(*m.form)) : std::string("(null)"))});
    };
    switch (m.kind) {
    case Kind::LoadMainScriptRequest: {
        // The record is keyed by the frame's document, which the message does not carry.
        std::weak_ptr<KRTJavaScriptInjectionController> weakSelf = shared_from_this();
        std::weak_ptr<WebView> weakView = view;
        view->frames([weakSelf, weakView, frameID = frame.frameID](Result<std::vector<FrameInfo>> frames) {
            auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(weakSelf.lock());
            auto view = weakView.lock();
            if (!self || !view || !frames) return;
            for (const auto& f : *frames)
                if (f.frameID == frameID) return self->injectMainScriptsIfNeeded(f, view, true, [](std::optional<Error>) {});
        });
        return;
    }
    case Kind::ElementFocused:
        debugLog("Control Focused");
        if (both) notifyObservers(message, [&](KRTAutoFillFocusObserver& o) { o.textFieldFocusedWithFrameInfo(frame, *m.form, *m.control); });
        return;
    case Kind::ElementBlurred:
        debugLog("Control Blurred");
        if (both)
            notifyObservers(message, [&](KRTAutoFillFocusObserver& o) {
                o.textFieldBlurredWithFrameInfo(frame, *m.form, *m.control);
                if (!isCurrentlyFilling() && o.implementsTextFieldDidEndEditing()) o.textFieldDidEndEditingWithFrameInfo(frame, *m.control);
            });
        return;
    case Kind::ElementInput:
        debugLog("Control Input");
        if (both) notifyObservers(message, [&](KRTAutoFillFocusObserver& o) { o.textDidChangeInTextFieldWithMetadata(*m.control, *m.form, frame); });
        return;
    case Kind::ManualAutoFillRequest:
        debugLog("Manual AutoFill Request");
        if (both) notifyObservers(message, [&](KRTAutoFillFocusObserver& o) { o.manualAutoFillRequestForControl(*m.control, *m.form, frame); });
        return;
    case Kind::AutoFilledFieldWithMetadata:
        if (both) notifyObservers(message, [&](KRTAutoFillFocusObserver& o) { o.autoFilledFieldWithMetadata(*m.control, *m.form); });
        return;
    case Kind::ObservedActionInFormTextField:
        if (both) notifyObservers(message, [&](KRTAutoFillFocusObserver& o) { o.performActionInFormTextFieldWithMetadata(*m.control, *m.form, frame, *m.action); });
        return;
    case Kind::FormObservedNewControlsWereAdded:
        notifyObservers(message, [&](KRTAutoFillFocusObserver& o) { o.formObservedChangeIndicatingNewControlsWereAddedInFrame(frame); });
        return;
    case Kind::FormObservedChangeIndicatingFormSubmission:
        notifyObservers(message, [&](KRTAutoFillFocusObserver& o) { o.formObservedChangeIndicatingFormSubmission(m.form, m.removedControls, frame); });
        return;
    case Kind::FormSubmitted:
        if (m.form) notifyObservers(message, [&](KRTAutoFillFocusObserver& o) { o.formSubmitted(*m.form, frame); });
        return;
    case Kind::PageHide:
        // The frame and its record were dealt with as the message came; what is left is the
        // control that lost its focus.
        if (m.control)
            notifyObservers(message, [&](KRTAutoFillFocusObserver& o) {
                if (o.implementsTextFieldDidEndEditing()) o.textFieldDidEndEditingWithFrameInfo(frame, *m.control);
            });
        return;
    case Kind::DidAssociateFormControls: {
        if (!anyObserver(message, [](const KRTAutoFillFocusObserver& o) { return o.implementsDidCollectMetadataForPrefilling(); })) return;
        std::weak_ptr<KRTJavaScriptInjectionController> weakSelf = shared_from_this();
        metadataForAllFormsInAllFramesOfWebView(view, KRTFormMetadataRequestType::PreFill,
                                                [weakSelf, message](std::vector<FrameInfo> frames, std::vector<KRTFormMetadata> forms) {
                                                    auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(weakSelf.lock());
                                                    if (self)
                                                        self->notifyObservers(message, [&](KRTAutoFillFocusObserver& o) {
                                                            if (o.implementsDidCollectMetadataForPrefilling()) o.didCollectMetadataForPrefillingFormInFrames(frames, forms, false);
                                                        });
                                                });
        return;
    }
    }
}

std::vector<FrameInfo> KRTAutoFillJavaScriptInjectionController::framesReadForAllForms(const std::vector<FrameInfo>& frames) {
    auto top = std::find_if(frames.begin(), frames.end(), [](const FrameInfo& f) { return f.isMainFrame; });
    if (top == frames.end()) return {};
    // A frame's origin is its document's: an empty frame shares its parent's, a sandboxed one has none.
    const auto originOf = [](const FrameInfo& f) { return URL::parse(f.securityOrigin.empty() ? f.url : f.securityOrigin); };
    const auto topURL = URL::parse(top->url);
    const auto topOrigin = originOf(*top);
    std::vector<FrameInfo> read;
    for (const auto& frame : frames) {
        bool same = &frame == &*top;
        if (!same) {
            const auto url = URL::parse(frame.url);
            const auto origin = originOf(frame);
            same = (topURL && url && topURL->scheme() == "file" && url->scheme() == "file") ||
                   (topOrigin && origin && lumora_hasSameOriginAsURL(*origin, *topOrigin, true));
        }
        if (same) read.push_back(frame);
    }
    return read;
}

void KRTAutoFillJavaScriptInjectionController::metadataForAllFormsInAllFramesOfWebView(
    const WebViewPtr& webView, KRTFormMetadataRequestType requestType,
    std::function<void(std::vector<FrameInfo>, std::vector<KRTFormMetadata>)> completion, std::optional<Value::Dictionary> hints) {
    if (!webView) return completion({}, {});
    std::weak_ptr<KRTJavaScriptInjectionController> weakSelf = shared_from_this();
    std::weak_ptr<WebView> weakView = webView;
    struct Gather {
        std::optional<FrameInfo> top;
        std::vector<FrameInfo> frames;
        std::vector<KRTFormMetadata> forms;
    };
    auto gather = std::make_shared<Gather>();
    enumerateAllFramesInWebView(
        webView,
        [weakSelf, weakView, gather, requestType, hints = std::move(hints)](const FrameTreeNode& treeNode, const std::shared_ptr<FrameWalkGroup>& group) {
            const FrameInfo& node = treeNode.info;
            // The walk is breadth first: the main frame comes before every frame it holds.
            if (!gather->top && node.isMainFrame) gather->top = node;
            if (!gather->top) return;
            // Another frame is read when it is kept beside the top frame.
            if (node.frameID != gather->top->frameID && framesReadForAllForms({*gather->top, node}).size() != 2) return;
            auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(weakSelf.lock());
            auto view = weakView.lock();
            if (!self || !view) return;
            group->enter();
            self->metadataForFormInFrame(node, view, requestType, [gather, node, group](Result<std::vector<KRTFormMetadata>> forms) {
                if (forms)
                    for (auto& form : *forms) {
                        gather->frames.push_back(node);
                        gather->forms.push_back(std::move(form));
                    }
                group->leave();
            }, hints);
        },
        [gather, completion = std::move(completion)] { completion(std::move(gather->frames), std::move(gather->forms)); });
}

namespace {

Value autoFillIDList(const std::vector<std::string>& ids) {
    Value::Array list;
    for (const auto& id : ids) list.emplace_back(id);
    return Value(std::move(list));
}

std::string autoFillMethodName(const char* function) { return std::string("KRTAutoFillJavaScriptInjectionController::") + function; }

// A control identifier as the page gets it: null when there is none, which is logged with the
// operation's name (the call still goes out).
Value autoFillControlIDArgument(const std::optional<std::string>& controlID, const char* function) {
    if (controlID) return Value(*controlID);
    autoFillInjectionLog().error("Calling {} with nil control ID", {log::Pub(autoFillMethodName(function))});
    return Value();
}

// A list of control identifiers as the page gets it: an empty list when there is none, which
// is logged with the operation's name.
Value autoFillControlIDsArgument(const std::optional<std::vector<std::string>>& controlIDs, const char* function) {
    if (controlIDs) return autoFillIDList(*controlIDs);
    autoFillInjectionLog().error("Calling {} with nil list of control IDs", {log::Pub(autoFillMethodName(function))});
    return Value(Value::Array{});
}

// How a log names an identifier that may be absent.
std::string autoFillLoggedID(const std::optional<std::string>& controlID) { return controlID.value_or("(null)"); }

}  // namespace

void KRTAutoFillJavaScriptInjectionController::controlAndFormOperation(const std::string& functionBody, const Value::Dictionary& arguments,
                                                                       const FrameInfo& frame, const WebViewPtr& webView,
                                                                       std::function<void(Result<ControlAndForm>)> completion,
                                                                       ControlAndFormCall call) {
    std::weak_ptr<KRTJavaScriptInjectionController> weakSelf = shared_from_this();
    std::weak_ptr<WebView> weakView = webView;
    loadScriptsIfNeededAndEvaluateJavaScript(functionBody, arguments, frame, webView,
                         [weakSelf, weakView, frame, call = std::move(call), completion = std::move(completion)](Result<Value> result) {
        // What the logs name: the focused element, or the control asked for.
        const std::string what = call.forControl ? "control " + autoFillLoggedID(call.controlID) : std::string("focused element");
        std::optional<Error> error;
        if (!result) {
            if (autoFillIsScriptsNotLoaded(result.error())) return completion(ControlAndForm{});
            if (!call.replacement) {
                autoFillInjectionLog().error("Error fetching metadata for {}: {}", {log::Pub(what), log::Pub(lumora_privacyPreservingDescription(result.error()))});
                return completion(result.error());
            }
            // A replacement's failure is reported with the range; its answer is then looked at
            // as missing.
            autoFillInjectionLog().error("Error replacing range {} of value in control {}: {}",
                                         {log::Pub(*call.replacement), log::Pub(autoFillLoggedID(call.controlID)), log::Pub(lumora_privacyPreservingDescription(result.error()))});
            error = result.error();
        }
        const Value::Array* pair = result ? result->asArray() : nullptr;
        if (!pair || pair->size() != 2) {
            // The answer is the page's values, logged private: they may hold what a person typed.
            const std::string answer = result ? autoFillPrintedValue(*result) : std::string("(null)");
            if (call.replacement) autoFillInjectionLog().error("Invalid result from call to formMetadataJSController.replaceRangeInControl: {}", {log::Priv(answer)});
            else autoFillInjectionLog().error("Unexpected result from call to get metadata for {}: {}", {log::Pub(what), log::Priv(answer)});
            if (error) return completion(std::move(*error));
            // The page answers nothing for a control it no longer has: no range was replaced,
            // which is a failure and not two empty records.
            if (call.replacement && result && result->isNull()) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
            return completion(ControlAndForm{});
        }
        // After a replacement the control and its form must both be there; the other calls
        // answer a missing one with nothing.
        auto missing = [&] {
            if (call.replacement) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
            completion(ControlAndForm{});
        };
        if ((*pair)[0].isNull() || (*pair)[1].isNull()) {
            // The dictionaries by address, as the page's answer holds them: none is 0x0.
            const auto address = [](const Value& v) { return v.isNull() ? std::string("0x0") : addressText(&v); };
            if (!call.replacement)
                autoFillInjectionLog().error("Received null form metadata ({}) or control metadata ({}) while trying to collect metadata for {}",
                                             {log::Pub(address((*pair)[1])), log::Pub(address((*pair)[0])), log::Pub(what)});
            return missing();
        }
        auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(weakSelf.lock());
        auto view = weakView.lock();
        if (!self || !view) return completion(ControlAndForm{});
        // The form first, then the control, with one frame tree; a half of the wrong shape is
        // none on its own (logged with the page's value) and the other half kept.
        self->formMetadataAndControlMetadataFromJavaScriptDictionary(
            &(*pair)[1], &(*pair)[0], frame, view,
            [completion, replacement = call.replacement.has_value()](std::optional<KRTFormMetadata> form, std::optional<KRTFormControlMetadata> control) {
                if (replacement && (!form || !control)) return completion(autoFillInjectionError(KRTAutoFillInjectionError::NoResult));
                completion(ControlAndForm{std::move(control), std::move(form)});
            });
    });
}

void KRTAutoFillJavaScriptInjectionController::metadataForFocusedElement(const FrameInfo& frame, const WebViewPtr& webView,
                                                                         std::function<void(Result<ControlAndForm>)> completion) {
    controlAndFormOperation("return formMetadataJSController.getMetadataForFocusedElement();", {}, frame, webView, std::move(completion), {});
}

void KRTAutoFillJavaScriptInjectionController::metadataForControl(const std::optional<std::string>& controlID, const FrameInfo& frame,
                                                                  const WebViewPtr& webView, std::function<void(Result<ControlAndForm>)> completion) {
    Value::Dictionary arguments;
    arguments["controlID"] = autoFillControlIDArgument(controlID, __func__);
    controlAndFormOperation("return formMetadataJSController.getMetadataForControl(controlID);", arguments, frame, webView, std::move(completion),
                            {true, controlID, std::nullopt});
}

void KRTAutoFillJavaScriptInjectionController::replaceRange(std::int64_t location, std::int64_t length, const std::optional<std::string>& controlID,
                                                            const std::optional<std::string>& replacement, const FrameInfo& frame,
                                                            const WebViewPtr& webView, std::function<void(Result<ControlAndForm>)> completion) {
    Value::Dictionary arguments;
    arguments["controlID"] = autoFillControlIDArgument(controlID, __func__);
    arguments["rangeLocation"] = Value(location);
    arguments["rangeLength"] = Value(length);
    arguments["replacementString"] = replacement ? Value(*replacement) : Value();
    arguments["selectionStart"] = Value(location);
    controlAndFormOperation(
        "return formMetadataJSController.replaceRangeInControl(controlID, rangeLocation, rangeLength, replacementString, selectionStart);",
        arguments, frame, webView, std::move(completion),
        {true, controlID, "{" + std::to_string(location) + ", " + std::to_string(length) + "}"});
}

void KRTAutoFillJavaScriptInjectionController::getEditingStatusFromAllFramesInWebView(const WebViewPtr& webView, std::function<void(EditingStatus)> completion) {
    if (!webView) return completion(EditingStatus{});
    std::weak_ptr<KRTJavaScriptInjectionController> weakSelf = shared_from_this();
    std::weak_ptr<WebView> weakView = webView;
    auto status = std::make_shared<EditingStatus>();
    enumerateAllFramesInWebView(
        webView,
        [weakSelf, weakView, status](const FrameTreeNode& node, const std::shared_ptr<FrameWalkGroup>& group) {
            const FrameInfo& frame = node.info;
            auto self = std::static_pointer_cast<KRTAutoFillJavaScriptInjectionController>(weakSelf.lock());
            auto view = weakView.lock();
            if (!self || !view) return;
            group->enter();
            self->loadScriptsIfNeededAndEvaluateJavaScript("return formMetadataJSController.textEditingStatus();", {}, frame, view,
                                       [status, group, frameID = frame.frameID, viewAddress = addressText(view.get())](Result<Value> result) {
                if (!result) {
                    if (!autoFillIsScriptsNotLoaded(result.error()))
                        autoFillInjectionLog().error("Error getting visible elements count from frame {} in web view {}: {}",
                                                     {log::Pub(frameID), log::Pub(viewAddress), log::Pub(lumora_privacyPreservingDescription(result.error()))});
                } else if (!result->asDictionary()) {
                    autoFillInjectionLog().error("Unexpected result returned from visible non-empty controls call: {}", {log::Pub(typeName(result->type()))});
                } else {
                    auto count = [&](const char* key) {
                        const Value* v = result->find(key);
                        return v ? std::max<std::int64_t>(v->asInt64().value_or(0), 0) : 0;
                    };
                    status->numberOfTextInputElements += count("numberOfTextInputElements");
                    status->numberOfTextAreaElements += count("numberOfTextAreaElements");
                    if (const Value* v = result->find("hasOnBeforeUnloadEventHandler"); v && v->asBool().value_or(false))
                        status->hasOnBeforeUnloadEventHandler = true;
                }
                group->leave();
            });
        },
        [status, completion = std::move(completion)] { completion(*status); });
}

void KRTAutoFillJavaScriptInjectionController::test_findBestIndexToFillSelectControl(const Value& selectElementInfo,
                                                                                    const std::vector<std::string>& synonyms,
                                                                                    const WebViewPtr& webView, const FrameInfo& frame,
                                                                                    std::function<void(std::optional<std::int64_t>)> completion) {
    Value::Dictionary arguments;
    arguments["selectElementInfo"] = selectElementInfo;
    arguments["synonyms"] = autoFillIDList(synonyms);
    std::weak_ptr<WebView> weakView = webView;
    auto world = contentWorld();
    injectMainScriptsIfNeeded(frame, webView, true, [weakView, world, arguments, frameID = frame.frameID, completion = std::move(completion)](std::optional<Error> error) mutable {
        auto view = weakView.lock();
        if (error || !view) return completion(std::nullopt);
        view->callAsyncJavaScript("return FormMetadataUtilitiesJS.bestIndexToFillSelectControl(selectElementInfo, synonyms)", arguments, frameID,
                                  world, [completion = std::move(completion)](Result<Value> result) {
                                      auto index = result ? result->asInt64() : std::nullopt;
                                      completion(index && *index >= 0 ? index : std::nullopt);
                                  });
    });
}

void KRTAutoFillJavaScriptInjectionController::test_classifyFormMetadata(const KRTFormMetadata& form, const WebViewPtr& webView,
                                                                         const FrameInfo& frame,
                                                                         std::function<void(std::optional<KRTFormMetadata>)> completion) {
    Value formData = KRTFormMetadataValue(form);
    (*formData.asDictionary())["RequestType"] = Value(static_cast<std::int64_t>(KRTFormMetadataRequestType::Testing));
    Value::Dictionary arguments;
    arguments["formData"] = std::move(formData);
    std::weak_ptr<WebView> weakView = webView;
    injectMainScriptsIfNeeded(frame, webView, true, [weakView, arguments, frameID = frame.frameID, completion = std::move(completion)](std::optional<Error> error) mutable {
        auto view = weakView.lock();
        if (error || !view) return completion(std::nullopt);
        view->callAsyncJavaScript("return FormMetadataClassificationJS.classify(formData)", arguments, frameID, lumora_sharedUIContentWorld(),
                                  [completion = std::move(completion)](Result<Value> result) {
                                      if (!result) return completion(std::nullopt);
                                      auto classified = KRTFormMetadataFromValue(*result);
                                      completion(classified ? std::optional(std::move(*classified)) : std::nullopt);
                                  });
    });
}

void KRTAutoFillJavaScriptInjectionController::errorOnlyOperation(const std::string& functionBody, const Value::Dictionary& arguments,
                                                                  const char* logText, const FrameInfo& frame, const WebViewPtr& webView,
                                                                  ErrorCompletion completion) {
    errorOnlyOperation(functionBody, arguments, frame, webView, std::move(completion),
                       [logText](const std::string& error) { autoFillInjectionLog().error(logText, {log::Pub(error)}); });
}

void KRTAutoFillJavaScriptInjectionController::errorOnlyOperation(const std::string& functionBody, const Value::Dictionary& arguments,
                                                                  const FrameInfo& frame, const WebViewPtr& webView, ErrorCompletion completion,
                                                                  std::function<void(const std::string& error)> logFailure) {
    loadScriptsIfNeededAndEvaluateJavaScript(functionBody, arguments, frame, webView, [logFailure = std::move(logFailure), completion = std::move(completion)](Result<Value> result) {
        if (result) return completion(std::nullopt);
        if (!autoFillIsScriptsNotLoaded(result.error())) logFailure(lumora_privacyPreservingDescription(result.error()));
        completion(result.error());
    });
}

void KRTAutoFillJavaScriptInjectionController::showAutoFillButtonOfType(KRTAutoFillButtonType type, const std::optional<std::string>& controlID, const FrameInfo& frame,
                                                                        const WebViewPtr& webView, ErrorCompletion completion) {
    static const char* const names[] = {"none", "credentials", "contacts", "strong-password", "credit-card", "loading"};
    const auto raw = static_cast<std::int64_t>(type);
    Value::Dictionary arguments;
    arguments["controlID"] = autoFillControlIDArgument(controlID, __func__);
    arguments["buttonType"] = Value(raw >= 1 && raw <= 5 ? names[raw] : "none");
    errorOnlyOperation("return formMetadataJSController.showAutoFillButtonInControl(controlID, buttonType);", arguments,
                       "Error while showing AutoFill button: {}", frame, webView, std::move(completion));
}

void KRTAutoFillJavaScriptInjectionController::hideAutoFillButtonInControl(const std::optional<std::string>& controlID, const FrameInfo& frame, const WebViewPtr& webView,
                                                                           ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["controlID"] = autoFillControlIDArgument(controlID, __func__);
    errorOnlyOperation("return formMetadataJSController.hideAutoFillButtonInControl(controlID);", arguments,
                       "Error while hiding AutoFill button: {}", frame, webView, std::move(completion));
}

void KRTAutoFillJavaScriptInjectionController::setAutoFillAvailable(bool available, const std::optional<std::string>& controlID, const FrameInfo& frame,
                                                                    const WebViewPtr& webView, ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["controlID"] = autoFillControlIDArgument(controlID, __func__);
    arguments["isAutofillAvailable"] = Value(available);
    errorOnlyOperation("return formMetadataJSController.setAutofillAvailable(controlID, isAutofillAvailable);", arguments, frame, webView,
                       std::move(completion), [controlID](const std::string& error) {
                           autoFillInjectionLog().error("Error while setting AutoFill button enabled in {}: {}", {log::Pub(autoFillLoggedID(controlID)), log::Pub(error)});
                       });
}

void KRTAutoFillJavaScriptInjectionController::disableSpellCheckInControl(const std::optional<std::string>& controlID, const FrameInfo& frame, const WebViewPtr& webView,
                                                                          ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["controlID"] = autoFillControlIDArgument(controlID, __func__);
    errorOnlyOperation("return FormMetadataJS.disableSpellCheckInFieldIfNeeded(controlID)", arguments, "Error disabling spell check on control: {}",
                       frame, webView, std::move(completion));
}

void KRTAutoFillJavaScriptInjectionController::blurControls(const std::optional<std::vector<std::string>>& controlIDs, const FrameInfo& frame,
                                                            const WebViewPtr& webView, ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["controlIDs"] = autoFillControlIDsArgument(controlIDs, __func__);
    errorOnlyOperation("formMetadataJSController.blurControls(controlIDs);", arguments, "Error blurring controls: {}", frame, webView,
                       std::move(completion));
}

void KRTAutoFillJavaScriptInjectionController::clearControls(const std::optional<std::vector<std::string>>& controlIDs, const FrameInfo& frame,
                                                             const WebViewPtr& webView, ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["controlIDs"] = autoFillControlIDsArgument(controlIDs, __func__);
    errorOnlyOperation("formMetadataJSController.clearControls(controlIDs);", arguments, "Error clearing controls: {}", frame, webView,
                       std::move(completion));
}

void KRTAutoFillJavaScriptInjectionController::clearAndResetAutoFillStatusOfControls(const std::optional<std::vector<std::string>>& controlIDs, const FrameInfo& frame,
                                                                                     const WebViewPtr& webView, ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["controlIDs"] = autoFillControlIDsArgument(controlIDs, __func__);
    errorOnlyOperation("formMetadataJSController.setControlsAsAutoFilled(controlIDs, false);formMetadataJSController.clearControls(controlIDs);",
                       arguments, frame, webView, std::move(completion), [controlIDs](const std::string& error) {
                           std::string ids = controlIDs ? std::string() : std::string("(null)");
                           for (const auto& id : controlIDs.value_or(std::vector<std::string>{})) ids += (ids.empty() ? "" : ", ") + id;
                           autoFillInjectionLog().error("Error clearing and reseting AutoFill status of controls: {} controls={}", {log::Pub(error), log::Pub(ids)});
                       });
}

void KRTAutoFillJavaScriptInjectionController::setControls(const std::optional<std::vector<std::string>>& controlIDs, bool autoFilled,
                                                           const FrameInfo& frame, const WebViewPtr& webView, ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["controlIDs"] = autoFillControlIDsArgument(controlIDs, __func__);
    arguments["isAutoFilled"] = Value(autoFilled);
    errorOnlyOperation("formMetadataJSController.setControlsAsAutoFilled(controlIDs, isAutoFilled);", arguments,
                       "Error setting controls as autofilled: {}", frame, webView, std::move(completion));
}

void KRTAutoFillJavaScriptInjectionController::annotateForm(std::int64_t formID, const std::optional<Value::Dictionary>& values,
                                                            const FrameInfo& frame, const WebViewPtr& webView, ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["formID"] = Value(formID);
    arguments["values"] = Value(values.value_or(Value::Dictionary{}));
    errorOnlyOperation("formMetadataJSController.annotateForm(formID, values);", arguments, frame, webView, std::move(completion),
                       [formID](const std::string& error) {
                           // The form identifier alone, without a letter after it: a doubled conversion
                           // letter ("%ldd") would print form 7 as "7d", an identifier no form has.
                           autoFillInjectionLog().error("Error annotating form {}: {}", {log::Pub(std::to_string(formID)), log::Pub(error)});
                       });
}

void KRTAutoFillJavaScriptInjectionController::focusControl(const std::optional<std::string>& controlID, bool forStreamlinedLogin, const FrameInfo& frame,
                                                            const WebViewPtr& webView, ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["controlID"] = autoFillControlIDArgument(controlID, __func__);
    arguments["isForStreamlinedLogin"] = Value(forStreamlinedLogin);
    errorOnlyOperation("formMetadataJSController.focusControl(controlID, isForStreamlinedLogin);", arguments,
                       "Error while focusing control for AutoFill: {}", frame, webView, std::move(completion));
}

void KRTAutoFillJavaScriptInjectionController::selectRange(std::int64_t location, std::int64_t length, const std::optional<std::string>& controlID,
                                                           const FrameInfo& frame, const WebViewPtr& webView, ErrorCompletion completion) {
    Value::Dictionary arguments;
    arguments["controlID"] = autoFillControlIDArgument(controlID, __func__);
    arguments["rangeLocation"] = Value(location);
    arguments["rangeLength"] = Value(length);
    errorOnlyOperation("formMetadataJSController.selectRangeInControl(controlID, rangeLocation, rangeLength);", arguments, frame, webView,
                       std::move(completion), [controlID](const std::string& error) {
                           autoFillInjectionLog().error("Error selecting range in control {}: {}", {log::Pub(autoFillLoggedID(controlID)), log::Pub(error)});
                       });
}

void KRTAutoFillJavaScriptInjectionController::setStrongPasswordElements(const std::optional<std::vector<std::string>>& controlIDs, bool viewable,
                                                                         const FrameInfo& frame, const WebViewPtr& webView,
                                                                         ErrorCompletion completion) {
    // Nothing is sent without identifiers.
    if (!controlIDs || controlIDs->empty()) {
        autoFillInjectionLog().error(controlIDs ? "Calling {} with empty list of control IDs" : "Calling {} with nil list of control IDs",
                                     {log::Pub(autoFillMethodName(__func__))});
        return completion(std::nullopt);
    }
    Value::Dictionary arguments;
    arguments["controlIDs"] = autoFillIDList(*controlIDs);
    arguments["isViewable"] = Value(viewable);
    errorOnlyOperation("return AutomaticVorerodidJS.setStrongPasswordElementViewableIfAppropriate(controlIDs, isViewable)", arguments,
                       "Error setting strong vorerodid visible: {}", frame, webView, std::move(completion));
}

void KRTAutoFillJavaScriptInjectionController::startObservingDynamicallyAddedControlsInFrame(const FrameInfo& frame, const WebViewPtr& webView) {
    loadScriptsIfNeededAndEvaluateJavaScript("FormMetadataJS.startObservingDynamicallyAddedControls()", {}, frame, webView, [](Result<Value> result) {
        if (!result) autoFillInjectionLog().error("Failed to start observing changes to DOM: {}", {log::Pub(lumora_privacyPreservingDescription(result.error()))});
    });
}
