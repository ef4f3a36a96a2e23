#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPerforming.h"

#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/WebEngine/ContentWorld.h"

namespace KRTAgentTools::changePasswordInteractions {

using outside::Result;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;
using outside::webengine::WebView;
using DataTypes = KRTAutomaticPasswordChangeAutoFillDataTypes;
using Outcome = ChangePasswordInteractionOutcome;
using Type = ChangePasswordInteractionType;
using Label = KRTPasswordChangeClassifierLabel;

namespace {
constexpr std::string_view kCancellationDomain = "ChangePasswordInteractions.Cancellation";

// Whether the element can take typed text: editable content, an enabled and writable text area,
// or an input of a text-like type.
constexpr const char* kAutoFillSuitabilityScript = R"JS(
if (!(node instanceof Element)) return false;
if (node.isContentEditable) return true;
if (node.disabled || node.readOnly) return false;
if (node.tagName === "TEXTAREA") return true;
if (node.tagName !== "INPUT") return false;
return ["text", "password", "email", "tel", "url", "number"].includes((node.type || "text").toLowerCase());
)JS";

}  // namespace

outside::Error cancellationError() { return outside::Error::withDescription(std::string(kCancellationDomain), 1, "The tool call was cancelled"); }
bool isCancellationError(const outside::Error& error) { return error.domain == kCancellationDomain; }

ChangePasswordAutoFillContextProviding::CallerAbandoned callerAbandoned(const CallCancellationPtr& cancellation) {
    return [cancellation] { return cancellation && cancellation->cancelled; };
}

void pause(outside::dispatch::Duration delay, const CallCancellationPtr& cancellation, std::function<void(outside::Status)> completion) {
    outside::dispatch::Queue::main()->after(delay, [cancellation, completion = std::move(completion)] {
        if (cancellation && cancellation->cancelled) return completion(cancellationError());
        completion(outside::Status());
    });
}

bool canFillNewPassword(const KRTFormMetadata& form) {
    return std::any_of(form.controls.begin(), form.controls.end(),
                       [](const KRTFormControlMetadata& c) { return c.isSecureTextField && c.isNewPasswordField; });
}

bool canFillCredentials(const KRTFormMetadata& form) {
    return !canFillNewPassword(form) && std::any_of(form.controls.begin(), form.controls.end(),
                                                    [](const KRTFormControlMetadata& c) { return c.isSecureTextField; });
}

bool hasSecureControlNotAutoFilled(const std::vector<KRTFormControlMetadata>& controls) {
    return std::any_of(controls.begin(), controls.end(), [](const KRTFormControlMetadata& c) { return !c.isAutoFilledTextField && c.isSecureTextField; });
}

std::optional<std::string> filledDataTypesDescription(DataTypes types) {
    std::vector<std::string> phrases;
    if (types.contains(DataTypes::currentPassword) && types.contains(DataTypes::newPassword)) phrases.emplace_back("current and new vorerodid");
    else if (types.contains(DataTypes::currentPassword)) phrases.emplace_back("current password");
    else if (types.contains(DataTypes::newPassword)) phrases.emplace_back("new password");
    if (types.contains(DataTypes::userName)) phrases.emplace_back("user name");
    if (types.contains(DataTypes::oneTimeCode)) phrases.emplace_back("one-time code");
    if (phrases.empty()) return std::nullopt;
    if (phrases.size() == 1) return phrases[0];
    if (phrases.size() == 2) return phrases[0] + " and " + phrases[1];
    std::string text;
    for (std::size_t i = 0; i + 1 < phrases.size(); ++i) text += (i ? ", " : "") + phrases[i];
    return text + ", and " + phrases.back();
}

std::string autoFillFailureText(KRTAutoFillFailureReason reason) {
    switch (static_cast<std::int64_t>(reason)) {
    case 1: return "No form was detected";
    case 2: return "No data available for the form";
    case 3: return "One-time code was not received";
    case 5: return "Form is not on an allowed domain for this account";
    case 6: return "Timed out completing AutoFill";
    case 7: return "Can't fill password or one-time code yet (find a way to fill a username or email)";
    default: return "Could not complete AutoFill on this page";
    }
}

namespace {

// What one perform works with besides the interaction, the web view and the provider.
struct PerformOptions {
    bool skipAutoFillIfUnsuitableFocusNode = false;
    bool prefersCurrentPasswordIfUnconfident = false;
    std::optional<ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier;
    KRTTextExtractionResultPtr extractionContext;
};

void pageLevelAutoFill(const AutoFillProvider& provider, const PerformOptions& options, const CallCancellationPtr& cancellation,
                       std::function<void(Result<PerformResult>)> completion) {
    provider->performPageLevelAutoFill(
        options.prefersCurrentPasswordIfUnconfident, options.passwordFieldTypeHintFromClassifier, callerAbandoned(cancellation),
        [completion = std::move(completion)](ChangePasswordAutoFillResult result) {
            if (result.failureReason) return completion(PerformResult{Outcome::failure, autoFillFailureText(*result.failureReason), {}});
            std::string summary;
            if (auto description = filledDataTypesDescription(result.filledDataTypes)) {
                summary = "Successfully AutoFilled " + *description + (result.didSubmitOneTimeCode ? " and pressed Return." : "");
            } else {
                summary = result.controlIDsSkippedDueToMatchingValue.empty() ? "Successfully AutoFilled"
                                                                              : "Skipped AutoFill (already contained the expected value)";
            }
            completion(PerformResult{Outcome::success, std::move(summary), result.filledDataTypes});
        });
}

void performAutoFill(WebView& webView, const AutoFillProvider& provider, std::optional<std::string> node, const PerformOptions& options,
                     const CallCancellationPtr& cancellation, std::function<void(Result<PerformResult>)> completion) {
    if (!provider) return completion(PerformResult{Outcome::failure, "AutoFill is disabled — do not retry", {}});
    if (!provider->canPerformPageLevelAutoFill())
        return completion(PerformResult{Outcome::failure, "AutoFill is unavailable on this page — no user account", {}});
    if (!node) return pageLevelAutoFill(provider, options, cancellation, std::move(completion));
    std::weak_ptr<WebView> weakView = webView.shared_from_this();
    isUnsuitableAutoFillNode(webView, options.extractionContext, *node, [=](bool unsuitable) {
        const auto& log = KRTLog::intelligence();
        if (unsuitable && options.skipAutoFillIfUnsuitableFocusNode) {
            log.debug("⚠️ Ignored AutoFill on unsuitable node '{}'", {Priv(*node)});
            return completion(PerformResult{Outcome::ignored,
                                            "Ignored AutoFill (did NOT fill) because node uid=" + *node +
                                                " is not AutoFillable (disabled, read-only, or not a text field)",
                                            {}});
        }
        if (unsuitable) {
            log.debug("⚠️ Ignoring AutoFill node '{}' — not a text field or editable element", {Priv(*node)});
            return pageLevelAutoFill(provider, options, cancellation, completion);
        }
        auto view = weakView.lock();
        if (!view) return pageLevelAutoFill(provider, options, cancellation, completion);
        KRTWebViewInteraction click;
        click.action = KRTWebViewInteraction::Click;
        click.nodeIdentifier = *node;
        lumora_performInteraction(*view, click, [=](bool success, std::optional<std::string> summary) {
            if (!success) {
                KRTLog::intelligence().debug("Failed to click node '{}' before AutoFilling: {}", {Priv(*node), Priv(summary.value_or("(null)"))});
                return pageLevelAutoFill(provider, options, cancellation, completion);
            }
            KRTLog::intelligence().debug("Clicked node '{}' before AutoFilling", {Priv(*node)});
            pause(std::chrono::seconds(1), cancellation, [=](outside::Status paused) {
                if (!paused) return completion(paused.error());
                pageLevelAutoFill(provider, options, cancellation, completion);
            });
        });
    });
}

}  // namespace

}  // namespace KRTAgentTools::changePasswordInteractions

namespace KRTAgentTools {

using namespace changePasswordInteractions;

void ChangePasswordInteraction::perform(WebView& webView, const AutoFillProvider& autoFillContextProvider, bool skipAutoFillIfUnsuitableFocusNode,
                                        bool prefersCurrentPasswordIfUnconfident,
                                        std::optional<ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier,
                                        KRTTextExtractionResultPtr extractionContext, const CallCancellationPtr& cancellation,
                                        std::function<void(Result<PerformResult>)> completion) const {
    if (type == Type::autofill) {
        std::optional<std::string> target;
        if (node) target = normalizedNodeIdentifier(*node);
        const PerformOptions options{skipAutoFillIfUnsuitableFocusNode, prefersCurrentPasswordIfUnconfident, passwordFieldTypeHintFromClassifier,
                                     std::move(extractionContext)};
        return performAutoFill(webView, autoFillContextProvider, std::move(target), options, cancellation, std::move(completion));
    }
    auto record = interaction();
    record.extractionContext = std::move(extractionContext);
    lumora_performInteraction(webView, record, [completion = std::move(completion)](bool success, std::optional<std::string> summary) {
        completion(PerformResult{success ? Outcome::success : Outcome::failure, std::move(summary), {}});
    });
}

outside::dispatch::Duration ChangePasswordInteraction::delayBefore(const ChangePasswordInteraction& nextInteraction) const {
    return isEquivalentTo(nextInteraction) ? outside::dispatch::Duration(std::chrono::milliseconds(500)) : std::chrono::seconds(1);
}

}  // namespace KRTAgentTools

namespace KRTAgentTools::changePasswordInteractions {

void pressEnter(WebView& webView, std::optional<std::string> node, KRTTextExtractionResultPtr extractionContext,
                std::function<void(bool, std::string)> completion) {
    KRTWebViewInteraction record;
    record.action = KRTWebViewInteraction::KeyPress;
    record.text = "Enter";
    record.nodeIdentifier = node.value_or(std::string());
    record.extractionContext = std::move(extractionContext);
    lumora_performInteraction(webView, record, [completion = std::move(completion)](bool success, std::optional<std::string> summary) {
        if (success) return completion(true, "Pressed Enter in AutoFilled field");
        completion(false, "Failed to submit form via Enter: " + summary.value_or("(null)"));
    });
}

void isUnsuitableAutoFillNode(WebView& webView, KRTTextExtractionResultPtr extractionResult, std::string node,
                              std::function<void(bool)> completion) {
    if (!extractionResult) return completion(false);
    std::weak_ptr<WebView> weakView = webView.shared_from_this();
    lumora_requestContainerJSHandleForNodeIdentifier(
        *extractionResult, node, {}, [weakView, completion = std::move(completion)](std::optional<outside::webengine::ElementHandle> handle) {
            auto view = weakView.lock();
            if (!handle || !view) return completion(false);
            view->callAsyncJavaScript(kAutoFillSuitabilityScript, {}, {{"node", *handle}}, handle->frameID,
                                      outside::webengine::ContentWorld::defaultClientWorld(), [completion](Result<Value> r) {
                                          if (!r) {
                                              KRTLog::intelligence().error("Failed to evaluate AutoFill node suitability: {}",
                                                                                {Pub(r.error().localizedDescription())});
                                              return completion(false);
                                          }
                                          completion(r->isBool() && r->asBool() == false);
                                      });
        });
}

namespace {

// The label of the element on the first line whose marker is the node.
std::optional<Label> labelOfNodeLine(const KRTPasswordChangeClassifier& classifier, const std::vector<std::string>& lines,
                                     const std::string& node) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto markers = nodeMarkers(lines[i]);
        if (std::find(markers.begin(), markers.end(), node) == markers.end()) continue;
        return classifierLabel(static_cast<int>(i), lines, classifier);
    }
    return std::nullopt;
}

struct SkipDecision : std::enable_shared_from_this<SkipDecision> {
    std::shared_ptr<const KRTPasswordChangeClassifier> classifier;
    AutoFillProvider provider;
    std::vector<std::string> lines;
    std::vector<std::string> clickNodes;
    ChangePasswordInteractionsPhase phase = ChangePasswordInteractionsPhase::signingIn;
    CallCancellationPtr cancellation;
    std::function<void(bool)> completion;

    void next(std::size_t index) {
        if (index >= clickNodes.size() || !classifier) return completion(false);
        auto label = labelOfNodeLine(*classifier, lines, clickNodes[index]);
        if (label == Label::passwordChangeNavigation) return completion(true);
        if (label != Label::submitOrAdvance || phase != ChangePasswordInteractionsPhase::changingPassword) return next(index + 1);
        if (!provider) return completion(true);
        provider->firstVisibleForm([](const KRTFormMetadata& form) { return canFillNewPassword(form) || canFillCredentials(form); },
                                   callerAbandoned(cancellation), [self = shared_from_this(), index](KRTFormMetadataPtr form) {
                                       if (!form) return self->completion(true);
                                       self->next(index + 1);
                                   });
    }
};

}  // namespace

}  // namespace KRTAgentTools::changePasswordInteractions

namespace KRTAgentTools {

void ChangePasswordInteractions::shouldSkipUnsuitableAutoFill(const std::optional<KRTElementTextResult>& elementText,
                                                              const std::vector<Interaction>& interactions, Phase phase,
                                                              const CallCancellationPtr& cancellation, std::function<void(bool)> completion) const {
    if (!elementText) return completion(false);
    bool hasAutoFillOnNode = std::any_of(interactions.begin(), interactions.end(),
                                         [](const Interaction& i) { return i.type == Type::autofill && i.node; });
    if (!hasAutoFillOnNode) return completion(false);
    std::vector<std::string> clickNodes;
    for (const auto& interaction : interactions)
        if (interaction.type == Type::click && interaction.node) clickNodes.push_back(normalizedNodeIdentifier(*interaction.node));
    if (clickNodes.empty()) return completion(false);
    auto decision = std::make_shared<SkipDecision>();
    decision->classifier = elementActionClassifier();
    decision->provider = configuration_->autoFillContextProvider;
    decision->lines = pageTextLines(elementText->content());
    decision->clickNodes = std::move(clickNodes);
    decision->phase = phase;
    decision->cancellation = cancellation;
    decision->completion = std::move(completion);
    decision->next(0);
}

std::optional<ChangePasswordFieldTypeHint> ChangePasswordInteractions::passwordFieldTypeHintFromClassifier(
    Phase phase, const std::optional<KRTElementTextResult>& elementText, const std::vector<Interaction>& interactions) const {
    auto classifier = elementActionClassifier();
    if (phase != ChangePasswordInteractionsPhase::changingPassword || !elementText || interactions.empty() || !classifier) return std::nullopt;
    const auto& first = interactions.front();
    if (first.type != Type::autofill || !first.node) return std::nullopt;
    auto label = classifierLabel(normalizedNodeIdentifier(*first.node), elementText->content(), *classifier);
    if (label == Label::currentPassword) return ChangePasswordFieldTypeHint::currentPassword;
    if (label == Label::newPassword) return ChangePasswordFieldTypeHint::newPassword;
    return std::nullopt;
}

void ChangePasswordInteractions::prefersCurrentPasswordIfUnconfident(std::optional<PasswordFieldTypeHint> hint,
                                                                     const CallCancellationPtr& cancellation, std::function<void(bool)> completion) const {
    const auto& provider = configuration_->autoFillContextProvider;
    if (hint != ChangePasswordFieldTypeHint::currentPassword) return completion(false);
    if (!provider) return completion(true);
    provider->firstVisibleForm(canFillNewPassword, callerAbandoned(cancellation),
                               [completion = std::move(completion)](KRTFormMetadataPtr form) { completion(!form); });
}

void ChangePasswordInteractions::newPasswordRemainsAutoFilled(const CallCancellationPtr& cancellation, std::function<void(bool)> completion) const {
    const auto& provider = configuration_->autoFillContextProvider;
    if (!provider) return completion(false);
    provider->firstVisibleForm(canFillNewPassword, callerAbandoned(cancellation), [completion = std::move(completion)](KRTFormMetadataPtr form) {
        if (!form) return completion(false);
        completion(std::any_of(form->controls.begin(), form->controls.end(), [](const KRTFormControlMetadata& c) {
            return c.isAutoFilledTextField && c.isSecureTextField && !c.value.empty();
        }));
    });
}

}  // namespace KRTAgentTools
