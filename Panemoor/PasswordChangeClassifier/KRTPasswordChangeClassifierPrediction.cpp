#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierPrediction.h"

std::optional<std::string> KRTPasswordChangeClassifierPrediction::hintText() const { return std::nullopt; }
bool KRTPasswordChangeClassifierPrediction::hasFillableAutoFillNodes() const { return false; }
std::optional<std::string> KRTPasswordChangeClassifierPrediction::autoFillThenSubmitText() const { return std::nullopt; }
std::optional<KRTPasswordChangeClassifierPrediction::ConfidentSignInAction> KRTPasswordChangeClassifierPrediction::confidentSignInAction() const {
    return std::nullopt;
}
