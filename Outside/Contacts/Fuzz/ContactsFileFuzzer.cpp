// The contacts file and the addresses in it are outside input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Outside/Contacts/ContactStore.h"
#include "Outside/Contacts/HandleNormalization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)outside::contacts::normalizedEmailHandle(text);
    (void)outside::contacts::normalizedPhoneHandle(text, "44");
    auto list = outside::contacts::ContactList::fromJSON(text);
    if (list) (void)list->toJSON();
    return 0;
}
