/*
 * Finds a text to compare for an Erasquill target when its rendered text alone is a poor witness.
 * The similarity check first decides whether pixels are to be preferred; if so, a snapshot is
 * taken, cut to the target where needed, and recognised off the main queue. Work thus passes from
 * the snapshot callback to the analysis queue and then to the main queue. The completion travels
 * along by move and is called once on each path. Failures end in no text, which the similarity
 * check turns back into the rendered text.
 */
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillImageAnalysis.h"

#include <algorithm>
#include <cmath>

#include "Outside/Imaging/Image.h"

namespace imaging = outside::imaging;

// The function-local static is made once, even with concurrent first calls, and every caller
// shares that one queue.
std::shared_ptr<outside::dispatch::Queue> imageAnalysisQueue() {
    static const auto queue = outside::dispatch::Queue::makeSerial("com.zantic.Lumora.erasquill-image-analysis", outside::dispatch::QoS::Utility);
    return queue;
}

// Rendered text too short to compare makes the picture preferred whatever else the target holds.
// With long enough text, only a large replaced descendant does.
bool KRTErasquillTargetedElement::lumora_prefersImageAnalysisTextWhenCheckingSimilarity() const {
    if (!lumora_isLongEnoughToCheckSimilarity(renderedText)) return true;
    return hasLargeReplacedDescendant;
}

namespace {

// The target's part of a snapshot of the whole view, as PNG; none when it lies outside it.
std::optional<outside::Data> targetImage(const outside::Data& snapshot, const imaging::Rect& bounds, double viewWidth) {
    auto bitmap = imaging::decodeBitmap(snapshot);
    if (!bitmap || bitmap->width <= 0 || viewWidth <= 0) return std::nullopt;
    // A bitmap 780 pixels wide over a view 390 points wide gives a scale of 2. Bounds from x 10.3
    // to 100.2 then cover 20.6 to 200.4 pixels, rounded outwards to 20 and 201 so that edge pixels
    // are not lost.
    const double scale = bitmap->width / viewWidth;  // device pixels per point
    const int left = static_cast<int>(std::floor(bounds.minX() * scale)), top = static_cast<int>(std::floor(bounds.minY() * scale));
    const int right = static_cast<int>(std::ceil(bounds.maxX() * scale)), bottom = static_cast<int>(std::ceil(bounds.maxY() * scale));
    // Only the origin is clamped, and the size is measured from the clamped origin. With left at
    // -20 and right at 100, the crop starts at 0 and is 100 wide, not 120.
    const int x = std::max(0, left), y = std::max(0, top);
    auto part = imaging::cropped(*bitmap, x, y, right - x, bottom - y);
    if (part.width <= 0 || part.height <= 0) return std::nullopt;
    return imaging::encodePNG(part);
}

}  // namespace

void KRTErasquillTargetedElement::lumora_imageAnalysisTextWithCompletion(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                                         std::function<void(std::optional<std::string>)> completion,
                                                                         std::shared_ptr<imaging::TextRecognizer> recognizer) const {
    // Copied to a local because the callbacks below capture values and not `this`, so they do not
    // depend on the element outliving the snapshot.
    const auto bounds = boundsInWebView;
    // This early answer comes synchronously, before the call returns, and a failed snapshot is
    // answered straight from the snapshot callback. Only the path through recognition hops to the
    // main queue explicitly.
    if (!webView || bounds.width < kErasquillMinimumImageAnalysisSize || bounds.height < kErasquillMinimumImageAnalysisSize || !recognizer) {
        return completion(std::nullopt);
    }
    const double viewWidth = webView->frame().width;
    // The engine's picture of the element itself, in whichever frame it lies, so that nothing
    // over it is read as its text. A target the engine did not hand us (no element to name)
    // can only be read from its part of the view's picture.
    outside::webengine::SnapshotConfiguration configuration;
    const bool ofElement = handle.nodeID > 0;
    if (ofElement) configuration.element = handle;
    webView->takeSnapshot(configuration, [bounds, viewWidth, ofElement, recognizer,
                                          completion = std::move(completion)](outside::Result<outside::Data> snapshot) mutable {
        if (!snapshot) return completion(std::nullopt);
        imageAnalysisQueue()->async([snapshot = std::move(*snapshot), bounds, viewWidth, ofElement, recognizer, completion = std::move(completion)]() mutable {
            std::optional<std::string> text;
            if (auto image = ofElement ? std::optional<outside::Data>(snapshot) : targetImage(snapshot, bounds, viewWidth)) {
                if (auto lines = recognizer->recognize(*image, imaging::TextRecognitionLevel::Fast)) {
                    // From here the text is present even if no line yields a candidate. An empty
                    // string therefore means that recognition ran and read nothing, while none
                    // means that there was no image or that recognition failed.
                    text.emplace();
                    for (const auto& line : *lines) {
                        if (line.topCandidates.empty()) continue;
                        if (!text->empty()) *text += ' ';
                        *text += line.topCandidates.front();
                    }
                }
            }
            // Releases the picture's bytes before the answer is queued, so they are not held while
            // the main queue gets round to it.
            snapshot.clear();
            outside::dispatch::Queue::main()->async([text = std::move(text), completion = std::move(completion)] { completion(text); });
        });
    });
}

void KRTErasquillTargetedElement::lumora_renderedTextForCheckingSimilarityWithCompletion(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                                                         std::function<void(std::string)> completion) const {
    std::string rendered = renderedText;
    if (!lumora_prefersImageAnalysisTextWhenCheckingSimilarity()) return completion(std::move(rendered));
    lumora_imageAnalysisTextWithCompletion(webView, [rendered, completion = std::move(completion)](std::optional<std::string> text) {
        // No text and empty text are treated alike: the comparison falls back to the rendered
        // text, however short it is.
        completion(text && !text->empty() ? *text : rendered);
    });
}
