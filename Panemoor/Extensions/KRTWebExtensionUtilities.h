// Small helpers the web extension code shares: compact JSON text, the storage size of keys and
// values, the process's tab and window identifiers handed to extensions, a map of tabs to
// their positions, whether a profile is the default one, and links to internal bug reports of
// generated extensions.
//
// The identifier counters have no lock: ask for identifiers from one thread (the main queue).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"

class KRTWebExtensionData;

// An internal bug report prepared for the feedback tool: filled in here, finished by a person
// in the tool that its link opens. Nothing is sent from here.
struct KRTInternalFeedbackReport {
    // The component every extensions report goes to.
    static constexpr std::string_view kLumoraExtensionsAllComponent = "Lumora Extensions (All)";
    // The feedback tool's links: "lumora-internal-feedback:new-report?" with the fields as
    // percent-encoded query items, in the order below, one "attachment" item per path.
    static constexpr std::string_view kLinkPrefix = "lumora-internal-feedback:new-report";

    std::string component;
    std::string title;
    std::string description;
    std::string classification;
    std::string reproducibility;
    std::vector<std::string> attachmentPaths;

    // A report to the extensions component, a serious bug whose reproducibility does not apply.
    static KRTInternalFeedbackReport extensionsReport(std::string title, std::string description);
    std::string continueInTapToSnagboardURL() const;
};

class KRTWebExtensionUtilities {
public:
    // Compact JSON (no added whitespace); nothing for an absent object or one JSON cannot hold
    // (logged, without the object's contents).
    static std::optional<std::string> serializeObjectToJSON(const std::optional<outside::Value>& object);
    // The bytes of the text's UTF-8 encoding.
    static double storageSizeForKeyOrValue(std::string_view text);
    static double storageSizeForKeysAndValues(const std::map<std::string, std::string, std::less<>>& entries);
    // The next identifier, never one of the reserved values; the first of a process is 1.
    static double nextTabID();
    static double nextWindowID();
    // Each tab's identifier to its position; of tabs with one identifier the last one counts.
    static std::map<double, KRTWebExtensionTabPosition> tabIDToTabPositionDictionaryForTabs(
        const std::vector<std::shared_ptr<KRTWebExtensionTab>>& tabs);
    static bool isProfileServerIDForDefaultProfile(std::string_view profileServerID);
    // The order a file browser lists names in: letters without regard to case, runs of digits
    // by their value.
    static bool precedesInFileBrowserOrder(std::string_view a, std::string_view b);
    // The order of the user's language for names (its collation); byte order without a collator.
    static bool precedesInLocalizedOrder(std::string_view a, std::string_view b);
    // The locale-aware standard comparison for names shown to users: the user's language's
    // order, digit runs by their value, letters without regard to case.
    static bool precedesInLocalizedStandardOrder(std::string_view a, std::string_view b);
    // Links to internal bug reports of a generated extension that could not be made or refined;
    // the refinement report names the extension's first prompt and attaches its bundle's path.
    static std::string tapToSnagboardURLForVimbleExtensionCreationFailureWithPrompt(std::string_view prompt, std::string_view errorMessage);
    static std::string tapToSnagboardURLForVimbleExtensionRefinementFailureWithPrompt(std::string_view prompt,
                                                                                      const KRTWebExtensionData& existingExtension,
                                                                                      std::string_view errorTitle, std::string_view errorMessage);
    // Content filtering of the system never keeps extensions away here.
    static bool webContentFilteringRestrictsExtensions() { return false; }
};
