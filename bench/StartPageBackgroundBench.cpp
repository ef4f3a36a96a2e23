// The start page opened with a chosen background: the host's load path (the stored file
// opened, its header checked against the pixel cap, decoded, the window's part scaled to a
// 1440 x 900 window, its appearance computed from its luminance) beside decoding the stored
// background alone, its floor. The background is a 2560 x 1600 photograph-like picture (smooth
// gradients with grain), chosen through the host as a person would, so it is stored as the
// profile's HEIC file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "Hosts/Browser/BrowserStartPageBackground.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

namespace imaging = outside::imaging;

constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;

struct Profile {
    Profile() {
        imaging::Bitmap bitmap = imaging::Bitmap::filled(2560, 1600, 0, 0, 0, 255);
        std::srand(7);
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x) {
                std::uint8_t* p = bitmap.pixel(x, y);
                const int grain = std::rand() % 24;
                p[0] = std::uint8_t(40 + x * 150 / bitmap.width + grain);
                p[1] = std::uint8_t(60 + y * 120 / bitmap.height + grain);
                p[2] = std::uint8_t(200 - (x + y) * 120 / (bitmap.width + bitmap.height) + grain);
            }
        auto jpeg = imaging::encodeJPEG(bitmap);
        const auto picture = dir / "photo.jpg";
        std::FILE* file = std::fopen(picture.c_str(), "wb");
        std::fwrite(jpeg->data(), 1, jpeg->size(), file);
        std::fclose(file);
        // The background managers answer on the main queue, which runs until the choice is stored.
        outside::Status chosen;
        lumora::browser::chooseStartPageBackground(dir / "profile", picture, [&chosen](outside::Status status) {
            chosen = std::move(status);
            outside::dispatch::stopMain();
        });
        outside::dispatch::runMain();
        if (!chosen) std::abort();
    }
    outside::testing::TemporaryDirectory dir;
};

Profile& profile() {
    static Profile* made = new Profile();
    return *made;
}

void OpenStartPageWithBackground(benchmark::State& state) {
    const auto folder = profile().dir / "profile";
    for (auto _ : state) {
        std::optional<outside::Result<lumora::browser::StartPageBackground>> background;
        lumora::browser::loadStartPageBackground(folder, kWindowWidth, kWindowHeight,
                                                 [&background](outside::Result<lumora::browser::StartPageBackground> loaded) {
                                                     background = std::move(loaded);
                                                     outside::dispatch::stopMain();
                                                 });
        outside::dispatch::runMain();
        if (!background || !*background || !(*background)->chosen) std::abort();
        benchmark::DoNotOptimize((*background)->image);
    }
}

void FloorDecodeStoredBackground(benchmark::State& state) {
    const auto url = *outside::URL::fileURL(lumora::browser::startPageBackgroundFile(profile().dir / "profile"));
    for (auto _ : state) {
        auto source = imaging::ImageSource::withURL(url);
        auto image = source ? source->image() : nullptr;
        if (!image) std::abort();
        benchmark::DoNotOptimize(image);
    }
}

}  // namespace

BENCHMARK(OpenStartPageWithBackground)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FloorDecodeStoredBackground)->Unit(benchmark::kMillisecond)->UseRealTime();
