#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierPipeline.h"

outside::Result<KRTPasswordChangeClassifierPipeline> KRTPasswordChangeClassifierPipeline::decodeJSON(std::string_view) {
    return KRTPasswordChangeClassifierPipeline{};
}
