// Filling one credit card into a form whose controls are spread over several frames of a page
// (the number in one frame, the expiry and security code in others): which forms of the page
// take part, in which order, and which value goes into which control.
//
// A form takes part only when its frame's document has the origin of the page or of the frame
// where filling started (a leading "www." ignored), or when both are local files. Filling
// starts at the originating form and runs forwards, then backwards, in reading order; each
// direction stops at the first form that has nothing to fill, lies in a frame already filled,
// or asks for a kind of card datum another filled form already takes. So at most one form per
// frame is filled, and the filled forms are neighbours around the originating one.
//
// Main queue: call from it; every completion runs on it. Nothing survives a call: each call
// reads the page afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/AsyncStream.h"
#include "Outside/Velloway/AutoFill/KRTCreditCardData.h"
#include "Outside/Velloway/AutoFill/KRTFormsMetadataProvider.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/WebView/KRTAutoFillControlHandle.h"
#include "Panemoor/WebViewHelpers/WebView/KRTAutoFillFrameAssociatedFormMetadata.h"

// The index of a form that is not in a list.
inline constexpr std::int64_t KRTFormIndexNotFound = std::numeric_limits<std::int64_t>::max();

using KRTFormAndFrame = std::pair<std::optional<std::string>, KRTFormMetadataPtr>;

// Every (frame handle, form) the provider knows, then the end. The stream ends after the
// provider's form count of pairs, at once when it has none, and also when its enumeration
// delivered fewer: nobody waits for a form that will never come.
outside::AsyncStream<KRTFormAndFrame> formsAndFrames(const KRTFormsMetadataProvider& provider);

// The forms of the page that may be filled together with `form` (started in the frame
// `frameHandle`), in reading order, and the index of `form` among them (KRTFormIndexNotFound
// when the originating frame, the page's URL or the frame's URL is unknown, or the form is not
// among them).
void orderedFormsMetadataForCrossFrameFilling(
    const outside::webengine::WebViewPtr& webView, const std::string& frameHandle, const KRTFormMetadataPtr& form,
    const std::shared_ptr<const KRTFormsMetadataProvider>& provider,
    std::function<void(std::vector<KRTAutoFillFrameAssociatedFormMetadata>, std::int64_t originatingIndex)> completion);

struct KRTCreditCardControlValuesForFilling {
    // One entry per filled form, in reading order.
    std::vector<KRTAutoFillValuesForFilling> controlValues;
    // The raw KRTSingleCreditCardDataType of every typed control of the filled forms.
    std::map<KRTAutoFillControlHandle, std::int64_t> dataTypes;
    std::optional<KRTAutoFillControlHandle> controlToFocus;
};

void creditCardControlValuesForFilling(const outside::webengine::WebViewPtr& webView, const std::string& frameHandle,
                                       const KRTFormMetadataPtr& form,
                                       const std::shared_ptr<const KRTFormsMetadataProvider>& provider,
                                       const KRTCreditCardData& creditCardData,
                                       std::function<void(KRTCreditCardControlValuesForFilling)> completion);

// The same, started as a task of its own on the main queue; the completion handler may be
// empty, and the work then runs without a report.
void getCreditCardControlValuesForFillingInWebView(
    const outside::webengine::WebViewPtr& webView, const std::string& frameHandle, const KRTFormMetadataPtr& form,
    const std::shared_ptr<const KRTFormsMetadataProvider>& provider, const KRTCreditCardData& creditCardData,
    std::function<void(std::vector<KRTAutoFillValuesForFilling>, std::map<KRTAutoFillControlHandle, std::int64_t>,
                       std::optional<KRTAutoFillControlHandle>)>
        completionHandler);
