// Text recognition by the system's OCR program, up to what needs a page with text (the web
// engine's tests read rendered text).
#include <gtest/gtest.h>

#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/TextRecognizer.h"

namespace outside::imaging {
namespace {

// Needs the real program, so it skips where none is installed. A blank page must succeed with an
// empty list, while text bytes and empty input must fail: callers can tell "no text" from "no
// image".
TEST(TextRecognizer, ABlankImageHasNoTextAndWhatIsNoImageFails) {
    auto recognizer = TextRecognizer::shared();
    if (!recognizer->isAvailable()) GTEST_SKIP() << "no text recogniser installed";
    auto blank = recognizer->recognize(*encodePNG(Bitmap::filled(200, 100, 255, 255, 255)), TextRecognitionLevel::Fast);
    ASSERT_TRUE(blank.ok()) << blank.error().localizedDescription();
    EXPECT_TRUE(blank->empty());
    EXPECT_FALSE(recognizer->recognize(Data{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, TextRecognitionLevel::Fast).ok());
    EXPECT_FALSE(recognizer->recognize({}, TextRecognitionLevel::Fast).ok());
}

// Runs with or without the program installed. The last recogniser fails either way, as unavailable
// or because of its limit.
TEST(TextRecognizer, AMissingProgramOrAnOversizedImageGivesAnError) {
    const Data image = *encodePNG(Bitmap::filled(40, 40, 255, 255, 255));
    TextRecognizer missing("/nonexistent/ocr");
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_FALSE(missing.recognize(image, TextRecognitionLevel::Fast).ok());
    EXPECT_FALSE(TextRecognizer("tesseract").isAvailable()) << "a program is never looked up in PATH";
    TextRecognitionLimits tiny;
    // A PNG's signature and header chunk alone take more than 16 bytes, so any encoded image is
    // over this limit.
    tiny.maximumImageBytes = 16;
    TextRecognizer small("/usr/bin/tesseract", tiny);
    EXPECT_FALSE(small.recognize(image, TextRecognitionLevel::Fast).ok());
}

}  // namespace
}  // namespace outside::imaging
