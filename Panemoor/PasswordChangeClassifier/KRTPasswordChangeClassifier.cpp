#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifier.h"

KRTPasswordChangeClassifier::KRTPasswordChangeClassifier(std::shared_ptr<const outside::mlmodel::Model> model,
                                                         KRTPasswordChangeClassifierPipeline pipeline, std::vector<float> idf)
    : model_(std::move(model)), pipeline_(std::move(pipeline)) {
    (void)idf;
}

outside::Result<std::shared_ptr<const KRTPasswordChangeClassifier>> KRTPasswordChangeClassifier::load(const outside::Bundle& bundle) {
    (void)bundle;
    return outside::Error(std::string(KRTPasswordChangeClassifierLoadErrorDomain), static_cast<std::int64_t>(LoadError::missingResource));
}

std::shared_ptr<const KRTPasswordChangeClassifier> KRTPasswordChangeClassifier::shared() { return nullptr; }

std::vector<std::string> KRTPasswordChangeClassifier::lines(std::string_view) { return {}; }
std::vector<std::pair<std::string, int>> KRTPasswordChangeClassifier::nodeLines(const std::vector<std::string>&) { return {}; }

std::optional<KRTPasswordChangeClassifierLabel> KRTPasswordChangeClassifier::classification(std::string_view, std::string_view) const {
    return std::nullopt;
}

std::vector<KRTPasswordChangeClassifier::Prediction::Node> KRTPasswordChangeClassifier::clickNodes(std::string_view, KRTPasswordChangeClassifierHint,
                                                                                               const std::set<std::string>&) const {
    return {};
}

void KRTPasswordChangeClassifier::classifyElementText(std::string, KRTPasswordChangeClassifierHint, std::set<std::string>, ShouldSkipNode,
                                                      ClassifyCompletion completion) const {
    completion(std::nullopt);
}

int KRTPasswordChangeClassifier::ngramMinimum(std::string_view) const { return 1; }
int KRTPasswordChangeClassifier::ngramMaximum(std::string_view) const { return 1; }

outside::mlmodel::MultiArray KRTPasswordChangeClassifier::modelInput(const KRTPasswordChangeClassifierLineFeatures&) const {
    return *outside::mlmodel::MultiArray::zeros({1, 0});
}

std::optional<std::pair<KRTPasswordChangeClassifierLabel, double>> KRTPasswordChangeClassifier::predictLabel(int,
                                                                                                           const std::vector<std::string>&) const {
    return std::nullopt;
}
