// ICU on first use (OnFirstUse.h). Of ICU the commands call a few C functions, only to search
// the accounts and to trim and lower the case of texts some commands never meet; loading ICU at
// start (with the C++ runtime it brings) cost more than showing an account does. A function the
// commands come to call that is not here links ICU again, which the test of what the program
// loads catches.
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/uvernum.h>

#include "OnFirstUse.h"

namespace {

void* icuLibrary() {
    static void* const library = lumora_passwords::openLibrary("libicuuc.so." LUMORA_TEXT_OF(U_ICU_VERSION_MAJOR_NUM));
    return library;
}

}  // namespace

#define LUMORA_CALL_ICU(function, ...) LUMORA_CALL_ON_FIRST_USE(icuLibrary, function, __VA_ARGS__)

U_CAPI UBool U_EXPORT2 u_isUWhiteSpace(UChar32 c) { LUMORA_CALL_ICU(u_isUWhiteSpace, c); }

U_CAPI UChar* U_EXPORT2 u_strFromUTF8WithSub(UChar* dest, int32_t destCapacity, int32_t* pDestLength, const char* src,
                                             int32_t srcLength, UChar32 subchar, int32_t* pNumSubstitutions, UErrorCode* pErrorCode) {
    LUMORA_CALL_ICU(u_strFromUTF8WithSub, dest, destCapacity, pDestLength, src, srcLength, subchar, pNumSubstitutions, pErrorCode);
}

U_CAPI char* U_EXPORT2 u_strToUTF8WithSub(char* dest, int32_t destCapacity, int32_t* pDestLength, const UChar* src,
                                          int32_t srcLength, UChar32 subchar, int32_t* pNumSubstitutions, UErrorCode* pErrorCode) {
    LUMORA_CALL_ICU(u_strToUTF8WithSub, dest, destCapacity, pDestLength, src, srcLength, subchar, pNumSubstitutions, pErrorCode);
}

U_CAPI int32_t U_EXPORT2 u_strToLower(UChar* dest, int32_t destCapacity, const UChar* src, int32_t srcLength, const char* locale,
                                      UErrorCode* pErrorCode) {
    LUMORA_CALL_ICU(u_strToLower, dest, destCapacity, src, srcLength, locale, pErrorCode);
}

U_CAPI const UNormalizer2* U_EXPORT2 unorm2_getNFCInstance(UErrorCode* pErrorCode) { LUMORA_CALL_ICU(unorm2_getNFCInstance, pErrorCode); }

U_CAPI int32_t U_EXPORT2 unorm2_normalize(const UNormalizer2* norm2, const UChar* src, int32_t length, UChar* dest, int32_t capacity,
                                          UErrorCode* pErrorCode) {
    LUMORA_CALL_ICU(unorm2_normalize, norm2, src, length, dest, capacity, pErrorCode);
}

U_CAPI UText* U_EXPORT2 utext_openUTF8(UText* ut, const char* s, int64_t length, UErrorCode* status) {
    LUMORA_CALL_ICU(utext_openUTF8, ut, s, length, status);
}

U_CAPI UText* U_EXPORT2 utext_close(UText* ut) { LUMORA_CALL_ICU(utext_close, ut); }

U_CAPI UBreakIterator* U_EXPORT2 ubrk_open(UBreakIteratorType type, const char* locale, const UChar* text, int32_t textLength,
                                           UErrorCode* status) {
    LUMORA_CALL_ICU(ubrk_open, type, locale, text, textLength, status);
}

U_CAPI void U_EXPORT2 ubrk_setUText(UBreakIterator* bi, UText* text, UErrorCode* status) {
    LUMORA_CALL_ICU(ubrk_setUText, bi, text, status);
}

U_CAPI int32_t U_EXPORT2 ubrk_first(UBreakIterator* bi) { LUMORA_CALL_ICU(ubrk_first, bi); }

U_CAPI int32_t U_EXPORT2 ubrk_next(UBreakIterator* bi) { LUMORA_CALL_ICU(ubrk_next, bi); }

U_CAPI void U_EXPORT2 ubrk_close(UBreakIterator* bi) { LUMORA_CALL_ICU(ubrk_close, bi); }
