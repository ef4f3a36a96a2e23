/*
 * Turns the node lists of one classified page into short English instructions and into a sign-in
 * decision, reading the lists without changing them. The sentences share the quoting helpers,
 * while the fill decisions look for whole words in a node's text. List order matters: the front
 * click node decides the purpose or the button named, so lists filled in another order give other
 * answers. An empty optional means that the page does not support the sentence or action asked
 * for.
 */
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierPrediction.h"

#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"

using Label = KRTPasswordChangeClassifierLabel;
using Node = KRTPasswordChangeClassifierPrediction::Node;

namespace {

const KRTPasswordChangeClassifierTokenizer::Pattern& autofilledNodePattern() {
    static const KRTPasswordChangeClassifierTokenizer::Pattern pattern(R"(\bautofilled\b)");
    return pattern;
}

const KRTPasswordChangeClassifierTokenizer::Pattern& readonlyNodePattern() {
    static const KRTPasswordChangeClassifierTokenizer::Pattern pattern(R"(\breadonly\b)");
    return pattern;
}

std::string inBackticks(const Node& node) { return "`" + node.text + "`"; }

std::string joined(const std::vector<Node>& nodes) {
    std::string out;
    for (std::size_t i = 0; i < nodes.size(); ++i) out += (i ? ", " : "") + inBackticks(nodes[i]);
    return out;
}

bool isFillable(const Node& node) { return !autofilledNodePattern().occursIn(node.text) && !readonlyNodePattern().occursIn(node.text); }

}  // namespace

// Gathers up to two parts and joins them with a space. Without fields the click part opens the
// sentence, so it starts with a capital: click nodes c and d alone give "Click on one of: c, d to"
// and the purpose.
std::optional<std::string> KRTPasswordChangeClassifierPrediction::hintText() const {
    std::vector<std::string> parts;
    if (!autoFillNodes.empty()) parts.push_back("AutoFill " + joined(autoFillNodes));
    if (clickNodes.size() == 1)
        parts.push_back((parts.empty() ? "Click on " : "and click on ") + inBackticks(clickNodes.front()));
    else if (clickNodes.size() > 1)
        parts.push_back((parts.empty() ? "Click on one of: " : "and click on one of: ") + joined(clickNodes));
    if (parts.empty()) return std::nullopt;
    // Looks at the front click node alone: when it declines or skips, the sentence speaks of the
    // dialog and the hint is not consulted.
    std::string purpose = !clickNodes.empty() && clickNodes.front().classification == Label::declineOrSkip
                              ? "continue or close the current dialog"
                              : std::string(purposePhrase(hint));
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? " " : "") + parts[i];
    return text + " to " + purpose;
}

bool KRTPasswordChangeClassifierPrediction::hasFillableAutoFillNodes() const {
    for (const auto& node : autoFillNodes)
        if (isFillable(node)) return true;
    return false;
}

std::optional<std::string> KRTPasswordChangeClassifierPrediction::autoFillThenSubmitText() const {
    const Node* field = nullptr;
    for (const auto& node : autoFillNodes)
        if (isFillable(node)) {
            field = &node;
            break;
        }
    // The pointer to the field stays null when the fields are all autofilled or readonly.
    if (!field || clickNodes.empty() || clickNodes.front().classification != Label::submitOrAdvance) return std::nullopt;
    return "AutoFill " + inBackticks(*field) + ", then click " + inBackticks(clickNodes.front());
}

std::optional<KRTPasswordChangeClassifierPrediction::ConfidentSignInAction> KRTPasswordChangeClassifierPrediction::confidentSignInAction() const {
    if (hint != KRTPasswordChangeClassifierHint::signingIn || autoFillNodes.empty()) return std::nullopt;
    int topmost = autoFillNodes.front().lineIndex;
    for (const auto& node : autoFillNodes) topmost = std::min(topmost, node.lineIndex);
    const Node* submit = nullptr;
    int submitCount = 0;
    for (const auto& node : clickNodes) {
        if (node.classification == Label::sendOneTimeCode && node.lineIndex > topmost) return std::nullopt;
        if (node.classification == Label::submitOrAdvance) {
            submit = &node;
            ++submitCount;
        }
    }
    if (submitCount != 1) return std::nullopt;
    // Falls back to the first field when all are autofilled. Unlike isFillable, this choice does
    // not look for readonly.
    const Node* field = &autoFillNodes.front();
    for (const auto& node : autoFillNodes)
        if (!autofilledNodePattern().occursIn(node.text)) {
            field = &node;
            break;
        }
    return ConfidentSignInAction{*field, *submit};
}
