// The sheet program's answer reaches the agent from another process: decoding any bytes must
// never crash, and what decodes must survive a round trip unchanged (the same holds for the
// questions the sheet program reads).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Keyminder/AgentSheetPresenter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto answer = outside::keyminder::decodeSheetAnswer(text)) {
        auto again = outside::keyminder::decodeSheetAnswer(outside::keyminder::encodeSheetAnswer(*answer));
        if (!again || !(*again == *answer)) std::abort();
    }
    if (auto question = outside::keyminder::decodeSheetQuestion(text)) {
        auto again = outside::keyminder::decodeSheetQuestion(outside::keyminder::encodeSheetQuestion(*question));
        if (!again || !(*again == *question)) std::abort();
    }
    return 0;
}
