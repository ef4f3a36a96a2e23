/*
 * Judges and adjusts a chosen background image so that the start page's content can be read on it.
 * The analysis takes or measures a luminance, derives the appearance name from it and picks the
 * limits that the threshold kernel then applies pixel by pixel. Turning an image upright and
 * thresholding it both heed one process-wide skip decision, made from the hardware model unless a
 * test overrides it. Processed results are labelled with the colour space of the shared context.
 */
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"

namespace im = outside::imaging;
namespace ui = outside::ui;

namespace {

constexpr double kDefaultDarkImageMultiplier = 0.9;
// Where this system names the machine's model.
constexpr const char* kHardwareModelFile = "/sys/devices/virtual/dmi/id/product_name";
// Older laptops, all-in-ones and a tower whose graphics make post-processing too slow.
constexpr std::array<std::string_view, 8> kSkippedHardwareModels = {
    "zantic-laptop-2013", "zantic-laptop-2014", "zantic-laptop-2015",
    "zantic-allinone-2012", "zantic-allinone-2013", "zantic-allinone-2014", "zantic-allinone-2015",
    "zantic-tower-2013",
};

// -1: the machine decides; 0 or 1: a test's answer.
std::atomic<int>& skipOverride() {
    static std::atomic<int> value{-1};
    return value;
}

// The weights add up to 1, so white has luminance 1 and a grey has its own channel value.
double luminanceOf(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

std::uint8_t channel(double value) { return std::uint8_t(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5); }

}  // namespace

im::Bitmap KRTStartPageBackgroundThresholdKernel::apply(const im::Bitmap& input, double minValue, double maxValue, double multiplier) const {
    im::Bitmap out = input;
    // The upper limit is never below the lower one, because std::clamp is undefined for crossed
    // bounds. With 0.0, 0.7 and 0.9 the range is 0 to 0.63.
    const double low = minValue, high = std::max(minValue, maxValue * multiplier);
    for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
        const double r = out.rgba[i] / 255.0, g = out.rgba[i + 1] / 255.0, b = out.rgba[i + 2] / 255.0;
        const double y = luminanceOf(r, g, b);
        const double target = std::clamp(y, low, high);
        // Pixels already in range keep their exact bytes.
        if (target == y) continue;
        // Black has no hue to scale and would mean a division by zero, so it becomes a grey of the
        // target luminance: 0.05 gives 13 in each channel.
        if (y <= 0) {
            out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = channel(target);
            continue;
        }
        // One factor for all three channels keeps their ratio. White under a limit of 0.63 is
        // scaled to 161 in each channel; the alpha byte is never written.
        const double scale = target / y;
        out.rgba[i] = channel(r * scale);
        out.rgba[i + 1] = channel(g * scale);
        out.rgba[i + 2] = channel(b * scale);
    }
    return out;
}

bool isDarkSystemAppearance() {
    return ui::Appearance::applicationEffectiveAppearance()
        ->bestMatchFromAppearancesWithNames({ui::kAppearanceNameDark, ui::kAppearanceNameVibrantDark, ui::kAppearanceNameHighContrastDark,
                                             ui::kAppearanceNameHighContrastVibrantDark})
        .has_value();
}

KRTStartPageBackgroundManager::AppearancePtr KRTStartPageBackgroundManager::appearanceForLuminance(double luminance) {
    return backgroundimages::appearanceForLuminance(luminance);
}

KRTStartPageBackgroundManager::AppearancePtr KRTStartPageBackgroundManager::appearanceIfImageExists(bool imageExists) const {
    if (!imageExists) return nullptr;
    std::lock_guard guard(_imageLock);
    return _appearance ? _appearance : ui::Appearance::named(ui::kAppearanceNameVibrantDark);
}

KRTCGImage KRTStartPageBackgroundManager::analyzeImageAndThresholdIfNecessary(const KRTCGImage& image, const KRTCGImage& thumbnail,
                                                                              double precomputedLuminance, std::string& appearanceName,
                                                                              double* luminance) {
    if (!image) {
        appearanceName = ui::kAppearanceNameVibrantLight;
        return {};
    }
    double l = precomputedLuminance;
    if (l == 0) {
        // The thumbnail is preferred for measuring, as it has fewer pixels to average.
        const KRTCGImage& measured = thumbnail ? thumbnail : image;
        auto picture = measured.image();
        l = KRTComputeAverageLuminance(picture.get());
    }
    // Set before the early returns below, so that callers get an appearance even when the pixels
    // stay as they are.
    appearanceName = backgroundimages::appearanceNameForLuminance(l);
    if (shouldSkipPostProcessing()) return image.copy();
    if (luminance) *luminance = l;
    if (_isColorSpaceIncompatibleForThresholdingInImage(image)) return image;
    // A bright image only has its darkest pixels lifted, to a luminance of 0.05; its upper limit
    // stays 1.
    if (appearanceName == ui::kAppearanceNameVibrantLight) return thresholdImage(image, 0.05, 1.0, 1.0);
    // A dark image has its highlights lowered. A setting of 0 means the default 0.9 and a ceiling
    // of 0.63; a setting of 0.5 would give 0.35.
    const double setting = backgroundimages::luminanceThresholdSetting();
    return thresholdImage(image, 0.0, 0.7, setting != 0 ? setting : kDefaultDarkImageMultiplier);
}

KRTCGImage KRTStartPageBackgroundManager::thresholdImage(const KRTCGImage& image, double minValue, double maxValue, double multiplier) {
    const auto* kernel = ciColorKernel();
    // The image is checked before its bitmap is dereferenced; an empty result tells the caller
    // that nothing was thresholded.
    if (!kernel || !image) return {};
    return KRTCGImage(kernel->apply(*image.bitmap(), minValue, maxValue, multiplier), std::string(ciContext().outputColorSpace));
}

KRTCGImage KRTStartPageBackgroundManager::normalizeImage(const KRTCGImage& image, const outside::Value::Dictionary& properties) {
    std::int64_t orientation = 1;
    // A value that cannot be read as an integer counts as 1, the same as a missing one.
    if (auto it = properties.find("Orientation"); it != properties.end()) orientation = it->second.asInt64().value_or(1);
    // 1 is already upright and values outside 1 to 8 name no orientation, so in these cases the
    // image comes back unchanged, with its own colour space.
    if (orientation == 1 || orientation < 1 || orientation > 8 || shouldSkipPostProcessing() || !image) return image;
    im::Bitmap upright = im::uprightBitmap(*image.bitmap(), int(orientation));
    return KRTCGImage(std::move(upright), std::string(ciContext().outputColorSpace));
}

KRTCGImage KRTStartPageBackgroundManager::assignImage(const KRTCGImage& newImage, const KRTCGImage& oldImage) {
    return newImage.width() != 0 && newImage.height() != 0 ? newImage : oldImage;
}

bool KRTStartPageBackgroundManager::_isColorSpaceIncompatibleForThresholdingInImage(const KRTCGImage& image) {
    // PQ spreads its values along a different, high dynamic range curve, so limits such as 0.05
    // and 0.7 would not mean the same brightness there.
    return image.colorSpaceName() == KRTColorSpaceITUR2100PQ;
}

const KRTStartPageBackgroundThresholdKernel* KRTStartPageBackgroundManager::ciColorKernel() {
    // Computed on the processor: nothing to load, so it is always there.
    static const KRTStartPageBackgroundThresholdKernel kernel{"lumora_threshold"};
    return &kernel;
}

const KRTStartPageBackgroundProcessingContext& KRTStartPageBackgroundManager::ciContext() {
    static const KRTStartPageBackgroundProcessingContext context;
    return context;
}

bool KRTStartPageBackgroundManager::isPostProcessingSkippedForHardwareModel(std::string_view model) {
    // The whole name must match, case included.
    return std::find(kSkippedHardwareModels.begin(), kSkippedHardwareModels.end(), model) != kSkippedHardwareModels.end();
}

bool KRTStartPageBackgroundManager::shouldSkipPostProcessing() {
    // Looked at on each call and ahead of the stored answer, so a test can switch it even after
    // the machine's model has been read.
    if (const int forced = skipOverride().load(); forced >= 0) return forced == 1;
    // Runs once; the static's initialisation is thread-safe. A missing or unreadable file gives
    // false, so post-processing stays on for unknown machines.
    static const bool skip = [] {
        // Holds up to 31 characters, more than the longest listed model name; a longer name is cut
        // and matches none.
        char model[32] = {};
        std::FILE* file = std::fopen(kHardwareModelFile, "r");
        if (!file) return false;
        const bool read = std::fgets(model, sizeof model, file) != nullptr;
        std::fclose(file);
        if (!read) return false;
        // fgets keeps the line's newline, which would defeat the exact comparison.
        model[std::strcspn(model, "\n")] = '\0';
        return isPostProcessingSkippedForHardwareModel(model);
    }();
    return skip;
}

void KRTStartPageBackgroundManager::setShouldSkipPostProcessingForTesting(std::optional<bool> skip) {
    skipOverride().store(skip ? (*skip ? 1 : 0) : -1);
}
