/*
 * Builds the "Expiring" label anew from each context its timeline view supplies, and puts one
 * spoken sentence in place of the label's parts. The progress drawn and the seconds spoken come
 * from the same context, so they describe the same moment.
 */
#include "Lockwell/WiFiAndCodes/VXVerificationCodeCountdownView.h"

#include <algorithm>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXProgressView.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineView.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

// The clamp has to come before the cast: -1 converted directly would be read out as
// 18446744073709551615, whereas here it becomes 0. A context with 12 seconds left gives "12
// seconds remaining".
std::string CodeCountdownAccessibilityRepresentation::spokenText(const VXVerificationCodeTimelineContext& context) {
    // The count is unsigned in the table; the context keeps it within the period.
    return VXLocalizedCountString("%lu seconds remaining", static_cast<std::uint64_t>(std::max<std::int64_t>(context.secondsRemaining, 0)));
}

// Ignoring the children keeps the label's text and progress indicator from being read separately
// beside the sentence.
Element CodeCountdownAccessibilityRepresentation::apply(Element content) const {
    return content.style("accessibilityElement", std::string("ignore")).accessibilityLabel(spokenText(context));
}

Element VXVerificationCodeCountdownView::body(Context&) const {
    return VXVerificationCodeTimelineView{totpGenerator,
                                          [](const VXVerificationCodeTimelineContext& context) {
                                              Element label = Label(Text(KRTLookUpLocalizedString("Expiring")),
                                                                    Element(VXProgressView{context.progress}).accessibilityIdentifier("CountdownProgress"))
                                                                  .accessibilityIdentifier("ExpiringCountdown");
                                              return CodeCountdownAccessibilityRepresentation{context}.apply(label);
                                          },
                                          true};
}
