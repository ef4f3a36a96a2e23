#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPreparation.h"


#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"

namespace KRTAgentTools {

using Type = ChangePasswordInteractionType;

bool ChangePasswordInteraction::isRedundant(const ChangePasswordInteraction& other) const {
    if (purpose != other.purpose || type != other.type) return false;
    if (type == Type::click) return (!node && !text) || didFallbackToTextFromPurpose;
    return didFallbackToTextFromPurpose;
}

bool ChangePasswordInteraction::isEquivalentTo(const ChangePasswordInteraction& other) const {
    return type == other.type && node == other.node && text == other.text;
}

std::shared_ptr<const KRTPasswordChangeClassifier> ChangePasswordInteractions::elementActionClassifier() const {
    return changePasswordInteractions::elementActionClassifier(configuration_->usesElementActionClassifier);
}

void ChangePasswordInteractions::isSubmitOrNavigationTarget(std::string node, std::string pageText, std::optional<KRTPasswordChangeClassifierHint> hint,
                                                            std::function<void(bool)> completion) const {
    auto classifier = elementActionClassifier();
    if (!classifier) return completion(false);
    // The hint goes to the classifier as it is, absent too (the classifier then predicts nothing).
    classifier->classifyElementText(std::move(pageText), hint, {}, nullptr,
                                    [node = std::move(node), completion = std::move(completion)](std::optional<KRTPasswordChangeClassifier::Prediction> p) {
                                        if (!p) return completion(false);
                                        for (const auto& click : p->clickNodes) {
                                            if (click.uid != node) continue;
                                            return completion(click.classification == KRTPasswordChangeClassifierLabel::passwordChangeNavigation ||
                                                              click.classification == KRTPasswordChangeClassifierLabel::submitOrAdvance);
                                        }
                                        completion(false);
                                    });
}

std::set<std::string> ChangePasswordInteractions::nodeIDs(const std::set<std::string>& matchingClickedSignatures, std::string_view inElementText) {
    return changePasswordInteractions::recentlyClickedNodeIdentifiers(matchingClickedSignatures, inElementText);
}

}  // namespace KRTAgentTools

namespace KRTAgentTools::changePasswordInteractions {

namespace {

// The classifier's own node-marker pattern, so the tool reads a page text's markers as it does.
const KRTPasswordChangeClassifierTokenizer::Pattern& nodeIdentifierCapturePattern() { return KRTPasswordChangeClassifier::nodeIdentifierCapturePattern(); }

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmedWithoutMarkers(const std::string& line) {
    std::string text = nodeIdentifierCapturePattern().replacingMatches(line, "");
    auto first = std::find_if_not(text.begin(), text.end(), isWhiteSpace);
    auto last = std::find_if_not(text.rbegin(), text.rend(), isWhiteSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

std::size_t leadingWhiteSpace(const std::string& line) {
    return static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), isWhiteSpace) - line.begin());
}

}  // namespace

std::vector<Interaction> coalescedInteractions(const std::vector<Interaction>& interactions) {
    if (interactions.empty()) return {};
    const auto& log = KRTLog::intelligence();
    std::vector<Interaction> kept;
    for (std::size_t i = 0; i < interactions.size(); ++i) {
        bool redundant = (i > 0 && interactions[i].isRedundant(interactions[i - 1])) ||
                         (i + 1 < interactions.size() && interactions[i].isRedundant(interactions[i + 1]));
        if (!redundant) kept.push_back(interactions[i]);
    }
    std::vector<Interaction> merged;
    for (std::size_t i = 0; i < kept.size();) {
        std::size_t end = i;
        while (end < kept.size() && kept[end].type == Type::autofill) ++end;
        if (end - i < 2) {
            merged.push_back(kept[i]);
            ++i;
            continue;
        }
        log.debug("Coalescing {} consecutive AutoFill interactions into one", {outside::log::Pub(std::to_string(end - i))});
        Interaction autofill{kept[i].purpose, Type::autofill, std::nullopt, kept[i].text, false};
        for (std::size_t j = i; j < end && !autofill.node; ++j) autofill.node = kept[j].node;
        merged.push_back(std::move(autofill));
        i = end;
    }
    std::vector<Interaction> result;
    for (auto& interaction : merged) {
        if (interaction.type == Type::scroll && !result.empty() && result.back().type == Type::scroll && result.back().node == interaction.node &&
            result.back().text == interaction.text) {
            log.debug("Coalescing consecutive scroll interactions");
            continue;
        }
        result.push_back(std::move(interaction));
    }
    if (result.size() > 1 && result.back().type == Type::scroll) {
        log.debug("Skipping trailing scroll interaction");
        result.pop_back();
    }
    return result;
}

std::optional<Interaction> lastClick(const std::vector<Interaction>& interactions) {
    for (auto it = interactions.rbegin(); it != interactions.rend(); ++it)
        if (it->type == Type::click) return *it;
    return std::nullopt;
}

std::vector<std::string> clickTargets(const std::vector<Interaction>& interactions) {
    std::vector<std::string> targets;
    for (const auto& interaction : interactions) {
        if (interaction.type != Type::click) continue;
        if (interaction.node) targets.push_back(*interaction.node);
        else if (interaction.text) targets.push_back(*interaction.text);
    }
    return targets;
}

std::vector<std::string> nodeMarkers(std::string_view line) {
    std::vector<std::string> markers;
    for (const auto& match : nodeIdentifierCapturePattern().matches(line))
        if (match.capture) markers.emplace_back(match.capture->in(line));
    return markers;
}

std::vector<std::string> pageTextLines(std::string_view pageText) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = pageText.find('\n', start)) != std::string_view::npos; start = at + 1)
        lines.emplace_back(pageText.substr(start, at - start));
    lines.emplace_back(pageText.substr(start));
    return lines;
}

std::optional<std::string> elementSignature(std::size_t lineIndex, const std::vector<std::string>& lines) {
    if (lineIndex >= lines.size()) return std::nullopt;
    const auto& line = lines[lineIndex];
    if (auto own = trimmedWithoutMarkers(line); !own.empty()) return own;
    const auto base = leadingWhiteSpace(line);
    std::vector<std::string> parts;
    for (std::size_t i = lineIndex + 1; i < lines.size() && parts.size() < 4; ++i) {
        if (leadingWhiteSpace(lines[i]) == lines[i].size()) continue;
        if (leadingWhiteSpace(lines[i]) <= base) break;
        if (auto part = trimmedWithoutMarkers(lines[i]); !part.empty()) parts.push_back(std::move(part));
    }
    if (parts.empty()) return std::nullopt;
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : " | ") + part;
    return joined;
}

std::optional<std::string> elementSignature(std::string_view node, std::string_view pageText) {
    auto lines = pageTextLines(pageText);
    const std::string marker = "uid=" + std::string(node);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(marker) != std::string::npos) return elementSignature(i, lines);
    return std::nullopt;
}

std::set<std::string> recentlyClickedNodeIdentifiers(const std::set<std::string>& signatures, std::string_view pageText) {
    if (signatures.empty()) return {};
    std::set<std::string> identifiers;
    auto lines = pageTextLines(pageText);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto markers = nodeMarkers(lines[i]);
        if (markers.empty()) continue;
        if (auto signature = elementSignature(i, lines); signature && signatures.count(*signature)) identifiers.insert(markers.front());
    }
    return identifiers;
}

std::shared_ptr<const KRTPasswordChangeClassifier> elementActionClassifier(bool usesElementActionClassifier) {
    if (!usesElementActionClassifier && KRTFeatureAvailability::isInternalInstall()) return nullptr;
    return KRTPasswordChangeClassifier::shared();
}

namespace {

// Whether `node` is a link to exactly the document being shown (origin, path without trailing
// slashes, query and fragment); a bare "#" link is not.
constexpr const char* kSamePageLinkScript = R"JS(
if (!node || node.tagName !== "A") return false;
const href = node.getAttribute("href");
if (href === null || href === "#") return false;
let link, page;
try { link = new URL(node.href); page = new URL(document.location.href); } catch (e) { return false; }
const path = (p) => p.replace(/\/+$/, "");
return link.origin === page.origin && path(link.pathname) === path(page.pathname) && link.search === page.search && link.hash === page.hash;
)JS";

}  // namespace

KRTPasswordChangeClassifier::ShouldSkipNode samePageLinkFilter(KRTTextExtractionResultPtr extractionResult,
                                                               std::weak_ptr<outside::webengine::WebView> webView) {
    return [extractionResult, webView](const KRTPasswordChangeClassifier::Prediction::Node& node, std::function<void(bool)> answer) {
        if (!extractionResult) return answer(false);
        lumora_requestContainerJSHandleForNodeIdentifier(
            *extractionResult, node.uid, {}, [webView, node, answer](std::optional<outside::webengine::ElementHandle> handle) {
                auto view = webView.lock();
                if (!handle || !view) return answer(false);
                view->callAsyncJavaScript(kSamePageLinkScript, {}, {{"node", *handle}}, handle->frameID,
                                          outside::webengine::ContentWorld::defaultClientWorld(), [node, answer](outside::Result<outside::Value> r) {
                                              if (!r) {
                                                  KRTLog::intelligence().error("Failed to evaluate same-page link filter: {}",
                                                                                    {outside::log::Pub(r.error().localizedDescription())});
                                                  return answer(false);
                                              }
                                              if (!r->isBool() || r->asBool() != true) return answer(false);
                                              KRTLog::intelligence().debug("Skipping same-page link uid={} -> \u201c{}\u201d",
                                                                                {outside::log::Priv(node.uid), outside::log::Priv(node.text)});
                                              answer(true);
                                          });
            });
    };
}

KRTPasswordChangeClassifier::NodeResolver pageNodeResolver(KRTTextExtractionResultPtr extractionResult,
                                                           std::weak_ptr<outside::webengine::WebView> webView) {
    return [extractionResult, webView](const KRTPasswordChangeClassifier::Prediction::Node& node, std::function<void(bool)> found) {
        if (!extractionResult || webView.expired()) return found(false);
        lumora_requestContainerJSHandleForNodeIdentifier(*extractionResult, node.uid, {}, [webView, found](std::optional<outside::webengine::ElementHandle> handle) {
            found(handle.has_value() && !webView.expired());
        });
    };
}

}  // namespace KRTAgentTools::changePasswordInteractions
