#include "LumoraBookmarksSync/DatabaseDownloader/SkyledgerDumpFormatters.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

struct SkyledgerDateFormatter::Impl {
    UDateFormat* format = nullptr;
};

namespace {

std::u16string utf16(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    return U_SUCCESS(status) ? out : std::u16string();
}

std::string utf8(const UChar* text, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    u_strToUTF8(nullptr, 0, &size, text, length, &status);
    std::string out(static_cast<std::size_t>(size), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), size, nullptr, text, length, &status);
    return U_SUCCESS(status) ? out : std::string();
}

}  // namespace

SkyledgerDateFormatter::SkyledgerDateFormatter(std::string dateFormat, std::string locale)
    : dateFormat_(std::move(dateFormat)), locale_(std::move(locale)), impl_(std::make_unique<Impl>()) {
    const std::u16string pattern = utf16(dateFormat_);
    UErrorCode status = U_ZERO_ERROR;
    // No time zone named: the process's current one.
    impl_->format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale_.c_str(), nullptr, 0, reinterpret_cast<const UChar*>(pattern.data()),
                              static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) impl_->format = nullptr;
}

SkyledgerDateFormatter::~SkyledgerDateFormatter() {
    if (impl_->format) udat_close(impl_->format);
}

std::string SkyledgerDateFormatter::stringFromDate(outside::Date date) const {
    std::lock_guard lock(mutex_);
    if (!impl_->format) return {};
    const UDate millis = date.unixSeconds() * 1000.0;
    // Measured first, then written at its length.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(impl_->format, millis, nullptr, 0, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    udat_format(impl_->format, millis, reinterpret_cast<UChar*>(text.data()), length, nullptr, &status);
    return U_SUCCESS(status) ? utf8(reinterpret_cast<const UChar*>(text.data()), length) : std::string();
}

std::string SkyledgerPersonNameFormatter::stringFromPersonNameComponents(const QSUserIdentity& identity) const {
    // A record server identity names a person by given and family name only; the long style
    // writes both, in that order, either left out when empty.
    std::string text = identity.givenName;
    if (!identity.familyName.empty()) text += (text.empty() ? "" : " ") + identity.familyName;
    return text;
}
