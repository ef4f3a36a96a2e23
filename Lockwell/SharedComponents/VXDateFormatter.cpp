#include "Lockwell/SharedComponents/VXDateFormatter.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <vector>

#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

namespace {

UDateFormatStyle icuStyle(VXDateFormatter::Style style, bool relative) {
    UDateFormatStyle s = UDAT_NONE;
    switch (style) {
        case VXDateFormatter::Style::none: return UDAT_NONE;
        case VXDateFormatter::Style::shortStyle: s = UDAT_SHORT; break;
        case VXDateFormatter::Style::medium: s = UDAT_MEDIUM; break;
        case VXDateFormatter::Style::longStyle: s = UDAT_LONG; break;
    }
    return relative ? static_cast<UDateFormatStyle>(s | UDAT_RELATIVE) : s;
}

std::vector<UChar> utf16(const std::string& text) {
    std::vector<UChar> out(text.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.c_str(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

struct VXDateFormatter::Impl {
    UDateFormat* format = nullptr;
};

VXDateFormatter::VXDateFormatter(Style dateStyle, Style timeStyle, bool relative, std::string locale, std::string timeZone, Context context)
    : impl_(std::make_unique<Impl>()),
      dateStyle_(dateStyle),
      timeStyle_(timeStyle),
      relative_(relative),
      locale_(std::move(locale)),
      timeZone_(std::move(timeZone)),
      context_(context) {
    open();
}

void VXDateFormatter::open() {
    if (impl_->format) udat_close(impl_->format);
    impl_->format = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    const auto zone = utf16(timeZone_);
    UDateFormat* format = udat_open(icuStyle(timeStyle_, false), icuStyle(dateStyle_, relative_), locale_.empty() ? nullptr : locale_.c_str(),
                                    zone.empty() ? nullptr : zone.data(), zone.empty() ? -1 : static_cast<int32_t>(zone.size()),
                                    nullptr, -1, &status);
    if (U_FAILURE(status)) return;
    impl_->format = format;
    // Formatted dates are shown on their own (a row, a label): in the dynamic context they
    // start with a capital, "Today".
    if (context_ == Context::dynamic) udat_setContext(impl_->format, UDISPCTX_CAPITALIZATION_FOR_STANDALONE, &status);
}

template <class T>
T VXDateFormatter::read(const T VXDateFormatter::*field) const {
    std::lock_guard lock(mutex_);
    return this->*field;
}

template <class T>
void VXDateFormatter::reopenWith(T VXDateFormatter::*field, T value) {
    std::lock_guard lock(mutex_);
    if (this->*field == value) return;
    this->*field = value;
    open();
}

bool VXDateFormatter::doesRelativeDateFormatting() const { return read(&VXDateFormatter::relative_); }
void VXDateFormatter::setDoesRelativeDateFormatting(bool relative) { reopenWith(&VXDateFormatter::relative_, relative); }
VXDateFormatter::Style VXDateFormatter::dateStyle() const { return read(&VXDateFormatter::dateStyle_); }
void VXDateFormatter::setDateStyle(Style style) { reopenWith(&VXDateFormatter::dateStyle_, style); }

VXDateFormatter::~VXDateFormatter() {
    if (impl_->format) udat_close(impl_->format);
}

std::string VXDateFormatter::format(outside::Date date) const {
    std::lock_guard lock(mutex_);
    if (!impl_->format) return date.iso8601();
    const UDate millis = date.unixSeconds() * 1000.0;
    std::vector<UChar> buffer(128);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = udat_format(impl_->format, millis, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = udat_format(impl_->format, millis, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, &status);
    }
    if (U_FAILURE(status)) return date.iso8601();
    std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, buffer.data(), length, &status);
    if (U_FAILURE(status)) return date.iso8601();
    out.resize(static_cast<std::size_t>(written));
    return out;
}

VXDateFormatter& VXDateFormatter::sharedDateFormatter() {
    const Style style = KRTFeatureAvailability::isVitrelleEnabled() ? Style::medium : Style::shortStyle;
    static VXDateFormatter formatter(style, Style::none, false);
    // The design generation is the platform's and stays as it is for a process; a switch of
    // the flag (as tests make) is followed.
    formatter.setDateStyle(style);
    return formatter;
}

const VXDateFormatter& VXDateFormatter::relativeMediumDateFormatter() {
    static const VXDateFormatter formatter(Style::medium, Style::none, true);
    return formatter;
}

const VXDateFormatter& VXDateFormatter::shortTimeFormatter() {
    static const VXDateFormatter formatter(Style::none, Style::shortStyle, false, {}, {}, Context::standard);
    return formatter;
}
