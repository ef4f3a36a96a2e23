// Reads arbitrary bytes as marked-up text; what reads must be valid UTF-8 with every run
// inside the text, not empty, and in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/UI/InlineMarkup.h"

namespace {

template <class Runs>
void check(const Runs& runs, std::size_t size) {
    std::size_t last = 0;
    for (const auto& run : runs) {
        if (run.begin >= run.end || run.end > size || run.begin < last) std::abort();
        last = run.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = outside::ui::parseInlineMarkup(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read) return 0;
    if (!outside::ui::parseInlineMarkup(read->text)) std::abort();
    check(read->styleRuns, read->text.size());
    check(read->weightRuns, read->text.size());
    check(read->linkRuns, read->text.size());
    return 0;
}
