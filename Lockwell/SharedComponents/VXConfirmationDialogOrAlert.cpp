#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"

std::optional<VXConfirmationDialogOrAlertPresentation> VXConfirmationDialogOrAlertPresentationFromRawValue(std::string_view raw) {
    if (raw == "alert") return VXConfirmationDialogOrAlertPresentation::alert;
    if (raw == "confirmationDialog") return VXConfirmationDialogOrAlertPresentation::confirmationDialog;
    return std::nullopt;
}

std::string_view VXConfirmationDialogOrAlertPresentationRawValue(VXConfirmationDialogOrAlertPresentation presentation) {
    return presentation == VXConfirmationDialogOrAlertPresentation::confirmationDialog ? "confirmationDialog" : "alert";
}
