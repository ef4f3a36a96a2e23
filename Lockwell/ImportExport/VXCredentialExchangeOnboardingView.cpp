/*
 * Drives the export sheet, a stack of three pages: a start page, the choice of a destination app,
 * and a confirmation that names some of the items. The view states decide which page shows: a
 * passed authentication sets the first flag, and exported data, asked of the controller's delegate
 * if not there yet, leads to the second. The confirmation texts are worked out from the data, the
 * chosen application identifier and the fraud targets, which load in the background and only
 * improve the choice of names. Launching hands a fresh token to the delegate and the destination
 * app, then closes the sheet.
 */
#include "Lockwell/ImportExport/VXCredentialExchangeOnboardingView.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingContents.h"

#include <unicode/coll.h>

#include <algorithm>

#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Lockwell/ImportExport/VXCredentialExchangeViewController.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Lockwell/SetupFlows/VXOnboardingButtons.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Lockwell/ImportExport/VXImportableItemDisplayName.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/UI/Transaction.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

using namespace outside::ui;
using outside::log::Priv;
using outside::log::Pub;
using View = VXCredentialExchangeOnboardingView;

namespace {

// Fills the "%@" places of a localised format in order.
std::string fill(std::string format, std::initializer_list<std::string> values) {
    // The search resumes behind the inserted value, so an app or item whose own name contains "%@"
    // is not filled a second time. Values beyond the last place are dropped, and places beyond the
    // last value stay as they are.
    std::size_t from = 0;
    for (const auto& value : values) {
        const auto at = format.find("%@", from);
        if (at == std::string::npos) break;
        format.replace(at, 2, value);
        from = at + value.size();
    }
    return format;
}

// Translations may spell the count in different ways, so three spellings are tried; each is three
// characters long, hence the fixed length. The first occurrence of each spelling is replaced, and
// a text with none comes back unchanged.
std::string replaceCount(std::string text, std::uint64_t count) {
    for (const char* placeholder : {"%lu", "%ld", "%zu"})
        if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, 3, std::to_string(count));
    return text;
}

// An address without a host, such as a bare "example.com" read as a path, is looked up by its
// whole text instead. The result is the form compared with the fraud target lists.
std::optional<std::string> targetOf(const outside::URL& url) {
    auto host = url.percentEncodedHost();
    return lumora_highLevelDomainForPasswordManager(host && !host->empty() ? *host : url.absoluteString());
}

}  // namespace

// ---- Destinations ------------------------------------------------------------------------

namespace {
// An application identifier is turned into a bundle identifier, and the app is the registry's
// record of that bundle identifier (placeholders not allowed). On this desktop an unsigned
// app's application identifier is its bundle identifier alone ("org.example.App", the
// password manager's own among them): splitting off a team prefix would cut it to
// "example.App", so that the app the destination list offers could never be opened. So an
// identifier that the registry knows as an app's own gives that app's bundle identifier whole;
// any other is taken apart by lumora_bundleIdentifierFromApplicationIdentifier.
std::optional<std::string> bundleIdentifierOf(const std::string& applicationIdentifier) {
    const auto registry = outside::desktop::ApplicationRegistry::shared();
    if (auto known = registry->recordForApplicationIdentifier(applicationIdentifier, false)) return known->bundleIdentifier;
    auto split = lumora_bundleIdentifierFromApplicationIdentifier(applicationIdentifier);
    if (!split) return std::nullopt;
    return std::move(split).value();
}

// Empty when the identifier gives no bundle identifier or the registry has no record for it.
// Nothing is logged here, so each caller decides whether a miss is worth an entry and how much of
// the identifier it shows.
std::optional<outside::desktop::BundleRecord> recordOf(const std::string& applicationIdentifier) {
    auto bundleIdentifier = bundleIdentifierOf(applicationIdentifier);
    if (!bundleIdentifier) return std::nullopt;
    return outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier(*bundleIdentifier, false);
}
}  // namespace

// The logging variant of recordOf, used by the rows and by the app's name. Both are worked out
// while drawing, so an app that goes missing is logged again at each redraw.
std::optional<outside::desktop::BundleRecord> View::applicationRecord(const std::string& applicationIdentifier) {
    auto record = recordOf(applicationIdentifier);
    if (!record) KRTLog::authorization().error("Couldn't find application record for {}", {Pub(applicationIdentifier)});
    return record;
}

// Turns one extension into an entry of the destination list, or into nothing if any check fails.
// The entry stands for the app that contains the extension, not for the extension: its id is the
// app's application identifier, which later becomes the selection and is looked up again to open
// the app.
std::optional<View::DestinationCandidate> View::destinationCandidate(const outside::desktop::ExtensionPtr& extension) const {
    if (!extension) return std::nullopt;
    auto record = xj_applicationRecordForContainingApp(*extension);
    if (!record) return std::nullopt;
    const std::string applicationID = record->applicationIdentifier();
    // The id serves as the row's tag and as the key for later lookups, so an app without one
    // cannot be offered.
    if (applicationID.empty()) return std::nullopt;
    if (!XJCredentialProviderExtensionManager::sharedManager()->extensionSupportsCredentialExchange(*extension)) return std::nullopt;
    // The app that exports is not offered as its own destination.
    if (record->bundleIdentifier == exporterBundleID) return std::nullopt;
    DestinationCandidate candidate;
    candidate.id = applicationID;
    candidate.credentialProvider = HZCredentialProvider::thirdParty(extension, record->bundleIdentifier, record->localizedName);
    candidate.containingBundleIdentifier = record->bundleIdentifier;
    candidate.containingAppName = record->localizedName;
    candidate.icon = HZCredentialRequestIconGenerator::image(hz_icon(candidate.credentialProvider), {HZCredentialRequestIconGenerator::cellIconSize, HZCredentialRequestIconGenerator::cellIconSize});
    candidate.displayName = hz_displayName(candidate.credentialProvider);
    return candidate;
}

// Orders names as a reader expects rather than by bytes. Secondary strength ignores case but not
// accents, and numeric collation puts "App 2" before "App 10". The sort is stable, so names that
// compare equal keep the order in which they were found.
void View::sortByDisplayName(std::vector<DestinationCandidate>& candidates) {
    UErrorCode status = U_ZERO_ERROR;
    // A process without a locale of its own (the POSIX one) orders by code point; the
    // person's order is then the root collation's.
    const icu::Locale& locale = std::string_view(icu::Locale::getDefault().getName()) == "en_US_POSIX" ? icu::Locale::getRoot()
                                                                                                      : icu::Locale::getDefault();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_SUCCESS(status)) {
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    // Checked again because setting the attribute can fail after the collator was made. Without a
    // usable collator the names are compared byte by byte, so the list is still ordered.
    const bool collate = U_SUCCESS(status) && collator;
    std::stable_sort(candidates.begin(), candidates.end(), [&](const DestinationCandidate& a, const DestinationCandidate& b) {
        if (!collate) return a.displayName < b.displayName;
        // Each comparison gets a fresh status: ICU calls do nothing when handed a status that
        // already holds an error, so sharing one would let a single failure spoil the comparisons
        // after it.
        UErrorCode compared = U_ZERO_ERROR;
        return collator->compareUTF8(a.displayName, b.displayName, compared) == UCOL_LESS;
    });
}

std::vector<View::DestinationCandidate> View::destinationCandidates() const {
    std::vector<DestinationCandidate> candidates;
    // The manager's cached set, or the registry's answer when it has none yet. The manager
    // gives no set when the platform lists no extension at all, and answers an empty list
    // then: without one, nothing is offered, the password manager app neither.
    const auto extensions = XJCredentialProviderExtensionManager::sharedManager()->extensionsSync();
    if (extensions.empty()) return candidates;
    for (const auto& extension : extensions)
        if (auto candidate = destinationCandidate(extension)) candidates.push_back(std::move(*candidate));
    // The password manager app does not come out of the extension loop, so it is added by hand, if
    // it is installed and is not itself the exporter. Its credentialProvider keeps the default
    // value, from which the icon and the name are taken.
    if (exporterBundleID != KRTTallykeepAppBundleIdentifier && KRTFeatureAvailability::isTallykeepAppInstalled()) {
        DestinationCandidate app;
        app.id = std::string(KRTTallykeepAppApplicationIdentifier);
        app.icon = HZCredentialRequestIconGenerator::image(hz_icon(app.credentialProvider), {HZCredentialRequestIconGenerator::cellIconSize, HZCredentialRequestIconGenerator::cellIconSize});
        app.displayName = hz_displayName(app.credentialProvider);
        candidates.push_back(std::move(app));
    }
    // Sorting comes last so that the app added by hand takes its place among the others by name.
    sortByDisplayName(candidates);
    return candidates;
}

// A candidate whose app the registry no longer finds gets no row, since it could not be opened
// later either.
std::optional<View::CandidateRow> View::candidateRow(const DestinationCandidate& candidate) const {
    auto record = applicationRecord(candidate.id);
    if (!record) return std::nullopt;
    return CandidateRow{candidate, std::move(*record)};
}

Element View::CandidateRow::body(Context&) const {
    std::vector<Element> parts;
    if (candidate.icon) parts.push_back(*candidate.icon);
    parts.push_back(Text(applicationRecord.localizedName));
    // Icon and name are combined into one accessibility element, so a screen reader treats the row
    // as a single choice.
    Element row = HStack(std::move(parts), std::nullopt, VerticalAlignment::center).style("accessibilityElement", std::string("combine"));
    // The separator starts where the icon does: at the row's leading edge.
    if (candidate.icon) row = std::move(row).style("listRowSeparatorLeading", std::string("rowLeading"));
    return row;
}

// ---- Confirmation ------------------------------------------------------------------------

void View::loadFraudTargets() const {
    // Without a manager the fraud targets stay unset, and itemNamesToMention falls back to the
    // first items of the export.
    if (!topFraudTargetsManager) return;
    topFraudTargetsManager->getTopFraudTargetsWithCompletionHandler([fraudTargets = fraudTargets](KRTPasswordWarningTopFraudTargets targets) {
        FraudTargets loaded;
        // Three lists share the top rank and count as 10 in fraudTargetScore; the general list
        // below counts as 5. A domain in both is scored as high priority because that set is asked
        // first.
        for (const auto* list : {&targets.highPriorityFraudTargets, &targets.emailProviderFraudTargets, &targets.financialFraudTargets})
            loaded.highPriorityTargets.insert(list->begin(), list->end());
        loaded.otherTargets.insert(targets.fraudTargets.begin(), targets.fraudTargets.end());
        // The state is written on the main queue whichever queue the answer arrives on. The
        // closure holds the state and not the view. Setting it redraws the sheet, so a
        // confirmation already showing may change the names it mentions.
        outside::dispatch::Queue::main()->async([fraudTargets, loaded = std::move(loaded)] { fraudTargets.set(loaded); });
    });
}

// Ranks an item by how attractive its accounts are to fraudsters: 10, 5, or 1 when neither list
// knows it. The first credential or address that hits a list decides, in the order of the export:
// a password for a site in the general list followed by a passkey for a high-priority one gives 5.
int View::fraudTargetScore(const HZImportableItem& item, const FraudTargets& targets) {
    auto scoreOf = [&](const std::optional<std::string>& target) -> int {
        if (!target) return 0;
        if (targets.highPriorityTargets.count(*target)) return 10;
        if (targets.otherTargets.count(*target)) return 5;
        return 0;
    };
    for (const auto& credential : item.credentials) {
        if (std::holds_alternative<HZImportableCredential::BasicAuthentication>(credential.value)) {
            // A password without a scope has no address to compare, so the next credential is
            // tried.
            if (!item.scope) continue;
            for (const auto& url : item.scope->urls)
                if (int score = scoreOf(targetOf(url))) return score;
        } else if (const auto* passkey = std::get_if<HZImportableCredential::Passkey>(&credential.value)) {
            // A passkey already names its domain, so the relying party identifier is compared as
            // it is, without going through targetOf.
            if (int score = scoreOf(passkey->relyingPartyIdentifier)) return score;
        }
    }
    return 1;
}

// Picks at most three names for the message. With the fraud targets loaded, the highest scores
// win: items A, B, C and D scoring 1, 5, 1 and 10 first give B, A, C; then D pushes out C, leaving
// D, B, A.
std::vector<std::string> View::itemNamesToMention() const {
    const auto& data = exportedCredentialData.get();
    if (!data) return {};
    const auto items = data->allItems();
    const auto& targets = fraudTargets.get();
    std::vector<std::string> names;
    // Until the targets arrive, the first three items are named in export order, and equal titles
    // are not merged.
    if (!targets) {
        for (std::size_t i = 0; i < items.size() && i < 3; ++i) names.push_back(displayName(items[i]));
        return names;
    }
    struct Chosen {
        std::string title;
        int score;
    };
    std::vector<Chosen> chosen;
    int threshold = 0;
    for (const auto& item : items) {
        const int score = fraudTargetScore(item, *targets);
        // Once three are chosen, an item must beat the lowest of them; a tie keeps the earlier
        // one. The test comes before displayName, so the name of an item that cannot get in is not
        // worked out.
        if (score <= threshold && chosen.size() >= 3) continue;
        const std::string title = displayName(item);
        // A title is mentioned once. The item that brought it in keeps its place and its score, so
        // fewer than three names can come out of a larger export.
        if (std::any_of(chosen.begin(), chosen.end(), [&](const Chosen& c) { return c.title == title; })) continue;
        // The list is kept sorted from high to low, so the last entry is the one with the lowest
        // score.
        if (chosen.size() == 3) chosen.pop_back();
        chosen.push_back({title, score});
        // The stable sort keeps earlier items ahead among equal scores, which is also why the
        // latest of the lowest is the one dropped next.
        std::stable_sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) { return a.score > b.score; });
        threshold = chosen.back().score;
    }
    for (auto& c : chosen) names.push_back(std::move(c.title));
    return names;
}

// Empty when nothing is selected or the app has no record; the texts that quote the name then show
// empty quotation marks.
std::string View::destinationAppName() const {
    const auto& selected = selectedDestinationApplicationID.get();
    if (!selected) return {};
    auto record = applicationRecord(*selected);
    return record ? record->localizedName : std::string();
}

std::string View::confirmationTitle() const {
    const auto& data = exportedCredentialData.get();
    const std::size_t count = data ? data->allItems().size() : 0;
    // The title is its variable's form for the count, which also names the app: the count
    // fills the form, the app's name then takes its place.
    static constexpr std::string_view key = "Export %lu items to “%@”?";
    static constexpr std::string_view placeholder = "%#@numberOfItems@";
    std::string text = KRTLookUpLocalizedString(placeholder, key);
    const std::string form = KRTLookUpLocalizedPluralString(std::string(key) + "#numberOfItems", count)
                                 .value_or(count == 1 ? "Export %lu item to “%@”?" : "Export %lu items to “%@”?");
    // For 3 items and an app called Keys, the form becomes "Export 3 items to “%@”?", takes the
    // place of the variable, and the last line fills in Keys. The count goes in before the name,
    // so a "%lu" in an app's name is left alone. A translation without the variable is used as it
    // stands.
    if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), replaceCount(form, count));
    return fill(text, {destinationAppName()});
}

std::string View::confirmationMessage() const {
    const auto& data = exportedCredentialData.get();
    if (!data) return {};
    const auto names = itemNamesToMention();
    const std::string app = destinationAppName();
    const std::size_t total = data->allItems().size();
    // The wording follows the number of names, not of items: two items that share a title get the
    // one-name text once the fraud targets are loaded. Zero names means the export holds no items.
    switch (names.size()) {
    case 0:
        KRTLog::authorization().error("Export view brought up with no selected credentials!", {});
        return {};
    case 1:
        return fill(KRTLookUpLocalizedString("“%@” will receive your login information for “%@”. This app will be able to use the item you "
                                             "export to access your account."),
                    {app, names[0]});
    case 2:
        return fill(KRTLookUpLocalizedString("“%@” will receive your login information for “%@” and “%@”. This app will be able to use the "
                                             "items you export to access your accounts."),
                    {app, names[0], names[1]});
    default:
        // Three names can only come from three or more items, so the subtraction below cannot wrap
        // around. Five items give "and 2 more"; four items of which two share a title give three
        // names and "and 1 more".
        if (total == 3)
            return fill(KRTLookUpLocalizedString("“%@” will receive your login information for “%@”, “%@”, and “%@”. This app will be able to "
                                                 "use the items you export to access your accounts."),
                        {app, names[0], names[1], names[2]});
        return fill(VXLocalizedPluralString("“%@” will receive your login information for “%@”, “%@”, “%@”, and %ld more. This app will be "
                                            "able to use the items you export to access your accounts.",
                                            "“%@” will receive your login information for “%@”, “%@”, “%@”, and %#@numberOfOtherAccounts@. This "
                                            "app will be able to use the items you export to access your accounts.",
                                            {{"numberOfOtherAccounts", total - 3, "%zu more", "%zu more"}}),
                    {app, names[0], names[1], names[2]});
    }
}

// The kind of result matters to ConfirmationView: no value, for no selection or no record, brings
// up the general symbol, while an empty string, for an app whose icon cannot be prepared, keeps
// the symbol away. Otherwise the text is "file:" with a path or "app:" with a bundle identifier.
std::optional<std::string> View::destinationAppIconImage() const {
    const auto& selected = selectedDestinationApplicationID.get();
    if (!selected) return std::nullopt;
    auto record = recordOf(*selected);
    if (!record) return std::nullopt;
    std::shared_ptr<const outside::desktop::ApplicationIconService> service = iconService.get();
    if (!service) {
        // Made on first use and kept for the life of the process, so that redraws without a
        // service in the environment share one.
        static const std::shared_ptr<const outside::desktop::ApplicationIconService> desktopService =
            outside::desktop::ApplicationIconService::desktop();
        service = desktopService;
    }
    outside::desktop::IconImageDescriptor descriptor;
    descriptor.pointWidth = HZViewServiceInterfaceUtilities::headerIconSize().width;
    descriptor.pointHeight = HZViewServiceInterfaceUtilities::headerIconSize().height;
    const std::optional<double> scale = mainScreenScale.get();
    const bool dark = colorScheme.get() == ColorScheme::dark;
    // A missing or non-positive screen scale counts as 2, so the icon is not asked for at zero
    // size.
    descriptor.scale = scale && *scale > 0 ? *scale : 2.0;
    descriptor.darkAppearance = dark;
    descriptor.drawsBorder = !dark;
    // An app whose icon the service cannot prepare shows an empty image, not the symbol that
    // stands for no app at all.
    auto icon = service->prepareImage(record->bundleIdentifier, descriptor);
    if (!icon) return std::string();
    // An icon file is preferred; the bitmap is used only when there is no file and it really has
    // pixels.
    if (!icon->file.empty()) return "file:" + icon->file.string();
    if (icon->bitmap && !icon->bitmap->pixels.empty()) return "app:" + record->bundleIdentifier;
    return std::string();
}

Element View::ConfirmationView::body(Context& cx) const {
    VXOnboardingView page;
    // The app's icon takes the symbol's place: the page has one header image.
    page.content.image = destinationAppIcon.value_or("app.2.stack.3d");
    page.content.title = title;
    page.content.subtitle = message;
    page.primaryButton = VXOnboardingView::ButtonModel{fill(KRTLookUpLocalizedString("Continue in “%@”"), {destinationAppName}), launchDestination};
    return page.body(cx);
}

// ---- The flow ----------------------------------------------------------------------------

View::VXCredentialExchangeOnboardingView(std::string exporterBundleID, std::weak_ptr<VXCredentialExchangeViewController> viewController,
                                         std::shared_ptr<KRTPasswordWarningTopFraudTargetsManager> topFraudTargetsManager,
                                         std::optional<HZExportedCredentialData> exportedCredentialData)
    : exporterBundleID(std::move(exporterBundleID)),
      viewController(std::move(viewController)),
      topFraudTargetsManager(std::move(topFraudTargetsManager)),
      exportedCredentialData(std::move(exportedCredentialData)) {}

// The number of items is known only once the data is there. When the delegate supplies it later,
// this page starts with the general title and shows the count if the person comes back to it.
std::string View::destinationSelectionTitle() const {
    const auto& data = exportedCredentialData.get();
    if (!data) return KRTLookUpLocalizedString("Select a Destination");
    const std::size_t count = data->allItems().size();
    return VXLocalizedPluralString("Export %ld Items", "%#@numberOfItems@", {{"numberOfItems", count, "Export %lu Item", "Export %lu Items"}});
}

// Cancelling and launching end in the same delegate call, so the flag on the controller is what
// tells them apart and must be set first. If the controller is already gone, there is nobody to
// tell.
void View::cancel() const {
    auto controller = viewController.lock();
    if (!controller) return;
    controller->setViewDidCancel(true);
    if (auto delegate = controller->delegate.lock()) delegate->viewControllerDidCancel(*controller);
}

// The toolbar's Continue serves both the start page and the destination page; the flag at the
// moment of the press tells which step comes next. The work is queued, so the button's action
// returns before it begins.
void View::performContinue() const {
    auto self = *this;
    if (showDestinationSelectionScreen.get()) outside::dispatch::Queue::main()->async([self] { self.continueExport(); });
    else outside::dispatch::Queue::main()->async([self] { self.authenticateBeforeExport(); });
}

void View::authenticateBeforeExport() const {
    VXLocalAuthentication::NumberedOptions options;
    // If the registry does not know the exporter, these two entries are left out and
    // authentication is still asked for.
    if (auto record = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier(exporterBundleID, false)) {
        // The bundle's file URL path, percent-encoded.
        auto bundleURL = outside::URL::fileURL(record->bundleURL);
        options[1042] = bundleURL ? bundleURL->percentEncodedPath() : record->bundleURL.string();
        options[1021] = record->localizedName;
    }
    options[2] = KRTLookUpLocalizedString("export the selected items");
    // Holds only the state it changes. An error leaves the flag unset, so the person stays on the
    // start page and can try again; success adds the destination page to the path.
    auto done = [shown = showDestinationSelectionScreen](std::optional<outside::Error> error) {
        if (error) {
            KRTLog::authorization().error("Failed to authenticate before exporting credentials. {}", {Pub(error->debugDescription())});
            return;
        }
        // The pages move with the default animation.
        outside::ui::withAnimation([&] { shown.set(true); });
    };
    VXLocalAuthentication::authenticateUser(options, presentAuthentication, done);
}

void View::continueExport() const {
    // Data given at construction or fetched by an earlier Continue is used again, and the delegate
    // is not asked a second time.
    if (exportedCredentialData.get()) {
        outside::ui::withAnimation([&] { showConfirmationView.set(true); });
        return;
    }
    auto controller = viewController.lock();
    auto delegate = controller ? controller->delegate.lock() : nullptr;
    if (!delegate) {
        KRTLog::authorization().fault("Tried to continue export no export view controller delegate.", {});
        return;
    }
    const auto selected = selectedDestinationApplicationID.get();
    if (!selected) {
        KRTLog::authorization().fault("Tried to continue export with no selected importer.", {});
        return;
    }
    // The delegate learns the destination before it is asked for the data, so it can take the
    // choice into account when it answers.
    delegate->userDidSelectImportingDestinationWithApplicationIdentifier(*selected, *controller);
    delegate->getExportedCredentialData([self = *this](std::optional<outside::Data> data) {
        outside::dispatch::Queue::main()->async([self, data = std::move(data)] {
            if (data) {
                auto decoded = HZExportedCredentialData::decodeJSON(
                    std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
                // Data that cannot be decoded leaves the flag unset: the destination page stays,
                // and another Continue asks the delegate again.
                if (!decoded) {
                    KRTLog::authorization().error("Failed to decode exported credential data. {}", {Pub(decoded.error().debugDescription())});
                    return;
                }
                // Stored before the flag is set, so the confirmation page finds the items when it
                // is first drawn.
                self.exportedCredentialData.set(std::move(*decoded));
            }
            outside::ui::withAnimation([&] { self.showConfirmationView.set(true); });
        });
    });
}

void View::launchDestinationApp() const {
    if (!selectedDestinationApplicationID.get()) return;
    const std::string selected = *selectedDestinationApplicationID.get();
    const outside::UUID token = outside::UUID::random();
    outside::desktop::UserActivity activity;
    activity.activityType = HZCredentialExchangeActivity;
    activity.userInfo = outside::Value::Dictionary{{std::string(HZCredentialImportToken), outside::Value(token.uuidString())}};
    // Both are held as strong references up to the end, because dismissing the sheet below may
    // release whatever else keeps them alive.
    auto controller = viewController.lock();
    auto delegate = controller ? controller->delegate.lock() : nullptr;
    // The delegate gets the token before the app is opened, so it can already recognise the token
    // when the destination app comes back with it. Each launch makes a new one.
    if (delegate) delegate->setTokenForImport(token);
    if (auto record = recordOf(selected)) {
        outside::desktop::Workspace::shared()->openUserActivity(activity, *record, outside::desktop::OpenConfiguration{});
    } else {
        KRTLog::authorization().error("No application record found for {}", {Priv(selected)});
    }
    // The sheet closes whether or not the app could be found. The flag is false here, unlike in
    // cancel, and is set before the delegate hears of the end. A delegate was reached through the
    // controller, so the controller exists wherever the delegate does.
    dismiss.get()();
    if (controller) controller->setViewDidCancel(false);
    if (delegate) delegate->viewControllerDidCancel(*controller);
}

// ---- The sheet ---------------------------------------------------------------------------

Element View::body(Context& cx) const {
    // The environment values are read before the view is copied below; the closures work on that
    // copy and would otherwise lack them.
    dismiss.bind(cx);
    colorScheme.bind(cx);
    mainScreenScale.bind(cx);
    iconService.bind(cx);
    // Every change of a view state draws the sheet again.
    exportedCredentialData.bind(cx, "exportedCredentialData");
    showDestinationSelectionScreen.bind(cx, "showDestinationSelectionScreen");
    selectedDestinationApplicationID.bind(cx, "selectedDestinationApplicationID");
    fraudTargets.bind(cx, "fraudTargets");
    showConfirmationView.bind(cx, "showConfirmationView");
    // The pages' actions keep a copy, which shares the view states and what was read.
    const View self = *this;
    // Built anew for each page that asks for it, so the buttons match the current flags.
    auto toolbar = [self] {
        std::vector<Element> items;
        items.push_back(Element(VXOnboardingSecondaryButton{KRTLookUpLocalizedString("Cancel"), [self] { self.cancel(); }, "ExportCancelButton"})
                            .style("toolbarPlacement", std::string("cancellationAction")));
        if (self.showConfirmationView.get()) {
            items.push_back(Element(VXOnboardingPrimaryButton{fill(KRTLookUpLocalizedString("Continue in “%@”"), {self.destinationAppName()}),
                                                              [self] { self.launchDestinationApp(); }, "ExportLaunchButton"})
                                .style("toolbarPlacement", std::string("confirmationAction")));
        } else {
            // The start page needs no selection, so the button is disabled only on the destination
            // page, and there only until an app is chosen.
            items.push_back(Element(VXOnboardingPrimaryButton{KRTLookUpLocalizedString("Continue"), [self] { self.performContinue(); },
                                                              "ExportContinueButton"})
                                .style("toolbarPlacement", std::string("confirmationAction"))
                                .disabled(self.showDestinationSelectionScreen.get() && !self.selectedDestinationApplicationID.get()));
        }
        return items;
    };

    VXOnboardingView start;
    start.content = VXOnboardingView::Content::credentialExchangeExport();
    start.primaryButton = VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Continue"), [self] {
        outside::dispatch::Queue::main()->async([self] { self.authenticateBeforeExport(); });
    }};

    // The navigation path is not stored but derived from the two flags, so the flags remain the
    // single source of truth. Both set gives pages 1 and 2; the confirmation flag alone gives no
    // page, since page 2 cannot stand without page 1.
    Binding<std::vector<int>> path(
        [self] {
            std::vector<int> pages;
            if (self.showDestinationSelectionScreen.get()) pages.push_back(1);
            if (self.showDestinationSelectionScreen.get() && self.showConfirmationView.get()) pages.push_back(2);
            return pages;
        },
        [self](std::vector<int> pages) {
            // Going back clears the flag of each page popped.
            self.showConfirmationView.set(pages.size() >= 2);
            // Going back from the confirmation leaves one page: the confirmation flag is cleared
            // and this one stays set. An empty path clears both.
            self.showDestinationSelectionScreen.set(!pages.empty());
        });
    auto destination = [self, toolbar](const int& pageNumber) -> Element {
        if (pageNumber == 2) {
            ConfirmationView confirmation{self.destinationAppIconImage(), self.confirmationTitle(), self.confirmationMessage(),
                                          self.destinationAppName(), [self] { self.launchDestinationApp(); }};
            return Element(confirmation).toolbar(toolbar()).accessibilityIdentifier("ExportConfirmationPage");
        }
        std::vector<Element> rows;
        // The list is put together at each draw. The tag is the candidate's id, so what the
        // selection stores is the application identifier that the lookups and the delegate expect.
        for (const auto& candidate : self.destinationCandidates()) {
            if (auto row = self.candidateRow(candidate)) rows.push_back(Element(*row).tag(AnyTag(candidate.id)));
        }
        Binding<std::optional<std::string>> selection = self.selectedDestinationApplicationID.binding();
        VXOnboardingView page;
        page.content.image = "app.2.stack.3d";
        page.content.title = self.destinationSelectionTitle();
        page.content.subtitle = KRTLookUpLocalizedString(
            "Choose an app you trust to receive your login information. The app you choose will have full access to your exported data.");
        page.content.contentType = VXOnboardingView::Content::BodyView{
            Form({List(selection, {Section(std::move(rows))})
                      .style("scrollContentBackground", std::string("hidden"))
                      .style("contentMarginsTop", 0.0)
                      .style("contentMarginsBottom", 0.0)
                      .accessibilityIdentifier("ExportDestinationList")})
                .formStyle("grouped")};
        // Follows the same rule as the toolbar's Continue: its last value is true while nothing is
        // selected.
        page.primaryButton = VXOnboardingView::ButtonModel{KRTLookUpLocalizedString("Continue"),
                                                           [self] { outside::dispatch::Queue::main()->async([self] { self.continueExport(); }); },
                                                           !self.selectedDestinationApplicationID.get()};
        return Element(page).toolbar(toolbar()).accessibilityIdentifier("ExportDestinationPage");
    };
    Element root = Element(start).toolbar(toolbar()).accessibilityIdentifier("ExportStartPage");
    // Dismissing by gesture is turned off so that the sheet ends through cancel or launch, which
    // both inform the delegate. The fraud targets are requested as soon as the sheet appears, to
    // give them time to arrive before the confirmation needs them.
    return NavigationStack(path, root, destination)
        .frame(480, 600)
        .style("scrollBounceBehavior", std::string("basedOnSize"))
        .style("interactiveDismissDisabled", true)
        .onAppear([self] { outside::dispatch::Queue::main()->async([self] { self.loadFraudTargets(); }); })
        .accessibilityIdentifier("CredentialExchangeExportSheet");
}
