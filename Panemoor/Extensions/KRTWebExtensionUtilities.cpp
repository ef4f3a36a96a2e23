/*
 * Gives the web extension code its shared helpers: identifiers, JSON text, storage sizes, name
 * ordering and bug report links. The name comparisons come in two kinds: the localized ones share
 * a collator built on first use and fall back to byte order when it is missing or fails, while the
 * file browser order is worked out by hand, byte by byte. The report links are built by filling a
 * KRTInternalFeedbackReport and turning it into one address. Apart from the two identifier
 * counters and the two collators, nothing is kept between calls.
 */
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"

#include <unicode/coll.h>

#include <algorithm>
#include <cctype>

#include "Outside/Base/Coding.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Log/Log.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"

namespace {

// Tabs and windows count separately, so a tab and a window can have the same number. A double
// counts whole numbers exactly up to 2^53.
double webExtensionTabIDCounter = 0;
double webExtensionWindowIDCounter = 0;

}  // namespace

std::optional<std::string> KRTWebExtensionUtilities::serializeObjectToJSON(const std::optional<outside::Value>& object) {
    if (!object) return std::nullopt;
    auto text = outside::json::encode(*object, false, false);
    if (!text) {
        // The object's text is marked private in the log and only the encoder's error is public,
        // since the object may hold an extension's data.
        lumora_webExtensionsLog().error("Error serializing {}: {}", {outside::log::Priv(object->debugDescription()),
                                                                     outside::log::Pub(text.error().localizedDescription())});
        return std::nullopt;
    }
    return std::move(*text);
}

// Counts bytes, not characters: "é" counts as 2. With key "a" and value "é",
// storageSizeForKeysAndValues gives 1 + 2 = 3.
double KRTWebExtensionUtilities::storageSizeForKeyOrValue(std::string_view text) { return static_cast<double>(text.size()); }

double KRTWebExtensionUtilities::storageSizeForKeysAndValues(const std::map<std::string, std::string, std::less<>>& entries) {
    double size = 0;
    for (const auto& [key, value] : entries) size += storageSizeForKeyOrValue(key) + storageSizeForKeyOrValue(value);
    return size;
}

double KRTWebExtensionUtilities::nextTabID() {
    // The counter moves at least once per call and then on past reserved values, so no number is
    // handed out twice, and a skipped one is never returned later.
    do ++webExtensionTabIDCounter;
    while (webExtensionTabIDCounter == KRTWebExtensionTabIDNone || webExtensionTabIDCounter == KRTWebExtensionTabIDZero ||
           webExtensionTabIDCounter == KRTWebExtensionTabIDNull);
    return webExtensionTabIDCounter;
}

double KRTWebExtensionUtilities::nextWindowID() {
    do ++webExtensionWindowIDCounter;
    while (webExtensionWindowIDCounter == KRTWebExtensionWindowIDNone || webExtensionWindowIDCounter == KRTWebExtensionWindowIDCurrent ||
           webExtensionWindowIDCounter == KRTWebExtensionWindowIDZero || webExtensionWindowIDCounter == KRTWebExtensionWindowIDNull);
    return webExtensionWindowIDCounter;
}

std::map<double, KRTWebExtensionTabPosition> KRTWebExtensionUtilities::tabIDToTabPositionDictionaryForTabs(
    const std::vector<std::shared_ptr<KRTWebExtensionTab>>& tabs) {
    std::map<double, KRTWebExtensionTabPosition> positions;
    // Null tabs are skipped, so the map can have fewer entries than the list.
    for (const auto& tab : tabs)
        if (tab) positions.insert_or_assign(tab->idForWebExtensions(), KRTWebExtensionTabPosition(*tab));
    return positions;
}

bool KRTWebExtensionUtilities::isProfileServerIDForDefaultProfile(std::string_view profileServerID) {
    return profileServerID == KRTExtensionsController::kDefaultProfileServerID;
}

namespace {
// The user's language's collator (the common rules for the C locale, which names no language:
// its collation is the byte order); for the standard comparison of names shown to users, digit
// runs compare by their value and letters without regard to case.
std::unique_ptr<icu::Collator> makeCollator(bool standard) {
    const icu::Locale& language = std::string_view(icu::Locale::getDefault().getName()) == "en_US_POSIX" ? icu::Locale::getRoot()
                                                                                                          : icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(language, status));
    // ICU setters do nothing once `status` holds a failure, so the single check at the end covers
    // creation and both attributes.
    if (U_SUCCESS(status) && standard) {
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        // Secondary strength ignores case but still tells accents apart: "a" and "A" are equal,
        // "a" and "á" are not.
        made->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
    }
    // A null collator is a valid result here; precedesWithCollator then compares bytes.
    return U_SUCCESS(status) ? std::move(made) : nullptr;
}

// True only for strictly before. Equal names give false in both directions, which sorting
// algorithms require of a comparison.
bool precedesWithCollator(const icu::Collator* collator, std::string_view a, std::string_view b) {
    if (!collator) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                             icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
    return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
}
}  // namespace

bool KRTWebExtensionUtilities::precedesInLocalizedOrder(std::string_view a, std::string_view b) {
    // Built at the first call and kept for the process, so a later change of the default locale
    // does not alter the order.
    static const std::unique_ptr<icu::Collator> collator = makeCollator(false);
    return precedesWithCollator(collator.get(), a, b);
}

bool KRTWebExtensionUtilities::precedesInLocalizedStandardOrder(std::string_view a, std::string_view b) {
    static const std::unique_ptr<icu::Collator> collator = makeCollator(true);
    return precedesWithCollator(collator.get(), a, b);
}

// Walks both names together, comparing digit runs as numbers and other bytes without case. "img9"
// comes before "img10": the letters match, then the run "9" is shorter than "10".
bool KRTWebExtensionUtilities::precedesInFileBrowserOrder(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Leading zeros do not count towards the value. The search can run to npos when only
            // zeros are left, so the start is capped at the run's end, and a run of zeros becomes
            // an empty view, lower than any other number.
            auto ai = a.find_first_not_of('0', i), bj = b.find_first_not_of('0', j);
            std::string_view da(a.data() + std::min(ai, ei), ei - std::min(ai, ei)), db(b.data() + std::min(bj, ej), ej - std::min(bj, ej));
            // Without leading zeros the longer run is the larger number, and runs of one length
            // order as text just as they do by value. Nothing is converted to an integer, so a run
            // of any length cannot overflow.
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            i = ei;
            j = ej;
            continue;
        }
        // The cast matters: std::tolower and std::isdigit are undefined for negative values, which
        // bytes above 127 are where char is signed.
        const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // At least one name has run out here. The one with nothing left comes first, so "note"
    // precedes "notes".
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    // Names that differ only in case or leading zeros are settled by their bytes: "img007" comes
    // before "img7" and "Note" before "note". Only identical names are left as equals.
    return a < b;
}

std::string KRTInternalFeedbackReport::continueInTapToSnagboardURL() const {
    std::string link(kLinkPrefix);
    char separator = '?';
    // The first field is joined with "?" and the following ones with "&". Names are fixed words
    // added as they are; values carry prompts, messages and paths, so they are percent-encoded.
    auto add = [&](std::string_view name, std::string_view value) {
        link += separator;
        link += name;
        link += '=';
        link += outside::percentEncode(value, outside::URLCharacterSet::QueryItem);
        separator = '&';
    };
    add("component", component);
    add("title", title);
    add("description", description);
    add("classification", classification);
    add("reproducibility", reproducibility);
    for (const auto& path : attachmentPaths) add("attachment", path);
    return link;
}

// Leaves attachmentPaths empty; a caller that has files to attach adds them before asking for the
// link.
KRTInternalFeedbackReport KRTInternalFeedbackReport::extensionsReport(std::string title, std::string description) {
    KRTInternalFeedbackReport report;
    report.component = std::string(KRTInternalFeedbackReport::kLumoraExtensionsAllComponent);
    report.title = std::move(title);
    report.description = std::move(description);
    report.classification = "Serious Bug";
    report.reproducibility = "Not Applicable";
    return report;
}

std::string KRTWebExtensionUtilities::tapToSnagboardURLForVimbleExtensionCreationFailureWithPrompt(std::string_view prompt,
                                                                                                 std::string_view errorMessage) {
    const std::string text(prompt);
    return KRTInternalFeedbackReport::extensionsReport("[Vimble Extensions] Error creating extension with prompt: '" + text + "'",
                                        "Extension Prompt:\n" + text + "\nError Message:\n" + std::string(errorMessage) + "\n")
        .continueInTapToSnagboardURL();
}

std::string KRTWebExtensionUtilities::tapToSnagboardURLForVimbleExtensionRefinementFailureWithPrompt(
    std::string_view prompt, const KRTWebExtensionData& existingExtension, std::string_view errorTitle, std::string_view errorMessage) {
    const std::string text(prompt);
    // The existing extension's first prompt goes in beside the refinement prompt; when it has
    // none, the line under its heading stays empty.
    auto report = KRTInternalFeedbackReport::extensionsReport("[Vimble Extensions] Error refining extension with prompt: '" + text + "'",
                                               "Refinement Prompt:\n" + text + "\nOriginal Extension Prompt:\n" +
                                                   existingExtension.vimbleExtensionPrompt().value_or("") + "\nError Title:\n" +
                                                   std::string(errorTitle) + "\nError Message:\n" + std::string(errorMessage) + "\n");
    // Only the bundle's path goes into the link, not its contents; data without an extension gives
    // a report with no attachment.
    if (existingExtension.extension()) report.attachmentPaths.push_back(existingExtension.extension()->bundleURL().string());
    return report.continueInTapToSnagboardURL();
}
