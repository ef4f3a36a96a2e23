// What the classification of one page answers: the elements to fill with AutoFill, those to
// click (most confident first) and those that decline or skip a step, with the sentences the
// agent's instructions are made of. Reached as KRTPasswordChangeClassifier::Prediction.
//
// Immutable values; every member may be read on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLabel.h"

struct KRTPasswordChangeClassifierPrediction {
    struct Node {
        // The node identifier, the value after "uid=" in the element text.
        std::string uid;
        // The element's line, trimmed of spaces and tabs at both ends.
        std::string text;
        KRTPasswordChangeClassifierLabel classification = KRTPasswordChangeClassifierLabel::other;
        // The model's probability for the predicted class.
        double confidence = 0;
        // Position of the element's line among the element text's lines, from 0.
        int lineIndex = 0;

        friend bool operator==(const Node&, const Node&) = default;
    };

    struct ConfidentSignInAction {
        Node autoFill;
        Node submit;

        friend bool operator==(const ConfidentSignInAction&, const ConfidentSignInAction&) = default;
    };

    KRTPasswordChangeClassifierHint hint = KRTPasswordChangeClassifierHint::signingIn;
    // In element text order.
    std::vector<Node> autoFillNodes;
    // Most confident first.
    std::vector<Node> clickNodes;
    // In element text order.
    std::vector<Node> declineOrSkipNodes;

    friend bool operator==(const KRTPasswordChangeClassifierPrediction&, const KRTPasswordChangeClassifierPrediction&) = default;

    // "AutoFill `a`, `b` and click on `c` to sign in"; nothing without AutoFill and click nodes.
    std::optional<std::string> hintText() const;
    // Whether some AutoFill node is neither autofilled nor readonly.
    bool hasFillableAutoFillNodes() const;
    // "AutoFill `a`, then click `c`", when the first click node submits or advances.
    std::optional<std::string> autoFillThenSubmitText() const;
    // The field to fill and the one element to click, when signing in is that plain.
    std::optional<ConfidentSignInAction> confidentSignInAction() const;
};
