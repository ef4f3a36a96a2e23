// The browser's start page background. So far: the appearance queries and the analysis and
// post-processing of a newly chosen image (luminance, appearance, threshold by the colour
// kernel, orientation), with the process-wide kernel, image-processing context and the
// hardware on which post-processing is skipped.
//
// The appearance queries run on the main thread; analysis and normalisation on the manager's
// internal queue. The kernel, the context and the skip flag are made once and read-only after.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/UI/Appearance.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTCGImage.h"

// The threshold colour kernel "lumora_threshold", computed on the processor: one sample of the
// input and the numbers min, max and multiplier give one colour per pixel. The pixel keeps its
// hue and alpha; its Rec. 709 luminance is brought into [min, max x multiplier].
struct KRTStartPageBackgroundThresholdKernel {
    std::string name;
    outside::imaging::Bitmap apply(const outside::imaging::Bitmap& input, double minValue, double maxValue, double multiplier) const;
};

// How processed images are rendered: no high-quality downsampling, 8-bit RGBA in device RGB.
struct KRTStartPageBackgroundProcessingContext {
    bool highQualityDownsample = false;
    std::string_view workingFormat = "RGBA8";
    std::string_view outputColorSpace = KRTColorSpaceDeviceRGB;
};

// Whether the application's interface is dark: its appearance is one of the dark, vibrant
// dark, high-contrast dark or high-contrast vibrant dark appearances.
bool isDarkSystemAppearance();

class KRTStartPageBackgroundManager {
public:
    using AppearancePtr = std::shared_ptr<const outside::ui::Appearance>;

    static AppearancePtr appearanceForLuminance(double luminance);
    // None for false; for true the global background's appearance, vibrant dark without one.
    AppearancePtr appearanceIfImageExists(bool imageExists) const;
    AppearancePtr appearanceForImage(const KRTCGImage& image) const { return appearanceIfImageExists(static_cast<bool>(image)); }

    // The image as it is shown: copied when post-processing is skipped, as it came in the PQ
    // colour space, else thresholded for a bright or a dark image. `appearanceName` is always
    // set; `luminance` (when given) is left alone when post-processing is skipped. A
    // precomputed luminance of exactly 0 is recomputed from the thumbnail, or the image.
    static KRTCGImage analyzeImageAndThresholdIfNecessary(const KRTCGImage& image, const KRTCGImage& thumbnail, double precomputedLuminance,
                                                          std::string& appearanceName, double* luminance);
    // Empty without a kernel.
    static KRTCGImage thresholdImage(const KRTCGImage& image, double minValue, double maxValue, double multiplier);
    // The image turned upright by its "Orientation" property (1 to 8, 1 when absent), unless
    // post-processing is skipped.
    static KRTCGImage normalizeImage(const KRTCGImage& image, const outside::Value::Dictionary& properties);
    // `newImage` when it has pixels, else `oldImage`.
    static KRTCGImage assignImage(const KRTCGImage& newImage, const KRTCGImage& oldImage);
    static bool _isColorSpaceIncompatibleForThresholdingInImage(const KRTCGImage& image);

    static const KRTStartPageBackgroundThresholdKernel* ciColorKernel();
    static const KRTStartPageBackgroundProcessingContext& ciContext();
    // Decided once from the hardware model.
    static bool shouldSkipPostProcessing();
    // The machines on which post-processing is skipped; `model` as the system names it.
    static bool isPostProcessingSkippedForHardwareModel(std::string_view model);
    // Tests stand in another answer for shouldSkipPostProcessing (none: the machine's).
    static void setShouldSkipPostProcessingForTesting(std::optional<bool> skip);

private:
    AppearancePtr _appearance;  // main thread
};
