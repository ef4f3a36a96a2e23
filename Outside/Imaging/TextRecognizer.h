// Text recognition in images, by the system's OCR program (Debian's tesseract) run as a child
// process: the image goes in on its standard input, the text comes back on its standard output,
// under a time limit and an output cap. Observations are the recognised lines in reading
// order, each with its candidate strings, best first (the program gives one). A recogniser
// whose program is missing is unavailable and recognises nothing. Blocking: call it off the
// main thread. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Base/Result.h"

namespace outside::imaging {

enum class TextRecognitionLevel { Fast = 0, Accurate = 1 };

struct RecognizedTextObservation {
    std::vector<std::string> topCandidates;
};

struct TextRecognitionLimits {
    std::chrono::milliseconds timeout{20000};
    std::size_t maximumOutputBytes = 64 * 1024;
    std::size_t maximumImageBytes = 32 * 1024 * 1024;
};

class TextRecognizer {
public:
    using Limits = TextRecognitionLimits;

    // The recogniser over the system's program, made on first use.
    static std::shared_ptr<TextRecognizer> shared();
    // Over the program at an absolute path (not looked up in PATH).
    explicit TextRecognizer(std::string programPath, Limits limits = {});

    bool isAvailable() const;
    // The text in an encoded image (PNG, JPEG, ...). An image without text gives no
    // observations; an unavailable program, a time-out, a failure of the program or an image
    // over the limit an error.
    Result<std::vector<RecognizedTextObservation>> recognize(const Data& encodedImage, TextRecognitionLevel level) const;

private:
    std::string program_;
    Limits limits_;
};

}  // namespace outside::imaging
