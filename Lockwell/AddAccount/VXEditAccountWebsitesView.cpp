/*
 * Builds the sheet from a snapshot of the working list at each evaluation and sends changes back
 * through the bindings. The body splits the entries into website rows and app rows; both lists,
 * their menus and the minus buttons work with ids and share one selection. Handlers read the
 * working list afresh when they run and find entries by id, so a list that has changed since the
 * rows were built does not lead them to the wrong entry. canRemove decides which removal buttons
 * are enabled, removeIDs removes, and normalized runs from Done just before the committed list is
 * overwritten.
 */
#include "Lockwell/AddAccount/VXEditAccountWebsitesView.h"

#include <algorithm>
#include <unordered_set>

#include "Lockwell/AddAccount/VXWebsiteRow.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpaceExtras.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;
using Source = VXEditableCredentialAutoFillSource;
using Sources = VXEditAccountWebsitesView::Sources;
using IDs = VXEditAccountWebsitesView::IDs;

namespace {

// The browser's symbol, as the other website links of the app show it.
constexpr const char* kWebsiteSymbol = "globe";

// The key tells apart texts with the same English wording: "Remove Website" in the menu and on the
// minus button are looked up separately.
std::string localized(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key);
}

// The pointer leads into `sources` and is valid only while that vector lives unchanged, so callers
// keep their copy of the list in a local. Null when no entry has the id.
const Source* firstWithID(const Sources& sources, const outside::UUID& id) {
    auto it = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.id() == id; });
    return it == sources.end() ? nullptr : &*it;
}

Frame minHeightFrame(double height) {
    Frame frame;
    frame.minHeight = height;
    return frame;
}

Frame maxHeightFrame(double height) {
    Frame frame;
    frame.maxHeight = height;
    return frame;
}

EdgeInsets topInset(double top) {
    EdgeInsets insets;
    insets.top = top;
    return insets;
}

// Works on a copy and sets it once, so the binding sees one change however many rows go. Ids that
// are not in the list are ignored. canRemove is not asked here; the buttons ask it through their
// disabled state.
void removeIDs(const Binding<Sources>& working, const IDs& ids) {
    auto sources = working.get();
    std::erase_if(sources, [&](const Source& s) { return ids.count(s.id()) > 0; });
    working.set(std::move(sources));
}

}  // namespace

// Both lists have the same type, so the compiler does not notice swapped arguments: the committed
// list comes first, the working list second.
VXEditAccountWebsitesView::VXEditAccountWebsitesView(VXAccount account, Binding<Sources> credentialAutoFillSources,
                                                     Binding<Sources> uncommittedCredentialAutoFillSources)
    : account_(std::move(account)),
      committed_(std::move(credentialAutoFillSources)),
      working_(std::move(uncommittedCredentialAutoFillSources)) {}

// With two saved websites A and B and an added one C, {A} and {A, C} may go, but {A, B} may not,
// since 2 selected equals 2 saved. With A as the only saved website, any set that holds A is
// refused, while {C} is allowed.
bool VXEditAccountWebsitesView::canRemove(const IDs& ids, const Sources& working) {
    if (ids.empty()) return false;
    const auto savedWebsites =
        static_cast<std::size_t>(std::count_if(working.begin(), working.end(), [](const Source& s) { return s.type.isSavedAccountWebsite(); }));
    std::size_t selectedSavedWebsites = 0;
    for (const auto& id : ids) {
        const Source* source = firstWithID(working, id);
        // An id that is no longer in the list neither blocks the removal nor counts towards it.
        if (!source) continue;
        if (source->type.isPasskeyRelyingParty()) return false;
        if (source->type.isSavedAccountWebsite()) {
            if (savedWebsites < 2) return false;
            ++selectedSavedWebsites;
        }
    }
    // The selection would take every saved website away.
    return !(selectedSavedWebsites >= 1 && selectedSavedWebsites == savedWebsites);
}

// Leaves its argument untouched and keeps the order of the entries that remain. Saved "a.example",
// added "a.example" and an added empty row come out as the saved entry alone.
Sources VXEditAccountWebsitesView::normalized(const Sources& working) {
    std::unordered_set<std::string> seen;
    Sources result;
    for (const auto& source : working) {
        // Rows added in this sheet go to the end of the list, so an added text that repeats an
        // earlier entry is the one that drops out.
        if (!seen.insert(source.website).second) continue;  // the first of equal texts wins
        // Saved websites and apps pass through whole, with their id and, for a saved website, its
        // stored site.
        if (source.type.isSavedAccountWebsite() || source.type.isApp()) {
            result.push_back(source);
            continue;
        }
        auto parsed = KRTSavedAccountStore::getProtectionSpaceAndHighLevelDomainForUserTypedSite(source.website);
        if (!parsed) continue;  // not a site (an added row left empty among them)
        // The entry is rebuilt under a new id, so an id taken from the list before Done no longer
        // finds it.
        result.push_back(Source{outside::UUID::random(), lumora_userVisibleSiteForProtectionSpace(parsed->first), source.type});
    }
    return result;
}

Element VXEditAccountWebsitesView::body(Context& cx) const {
    auto selection = cx.state<IDs>("selection", IDs{});
    auto focused = cx.state<std::optional<outside::UUID>>("focusedField", std::nullopt);
    const DismissAction dismiss = cx.environment(env::dismiss);
    const OpenURLAction openURL = cx.environment(env::openURL);
    auto working = working_;
    auto committed = committed_;
    // Rows, headings and disabled states of one evaluation all come from these two copies, so they
    // agree with each other.
    const Sources workingNow = working.get();
    const Sources committedNow = committed.get();

    // The heading texts follow the committed list and the Apps section follows the working one.
    // Removing the last app therefore hides its section at once, while the heading still speaks of
    // apps until Done commits.
    const bool committedHasApps = std::any_of(committedNow.begin(), committedNow.end(), [](const Source& s) { return s.type.isApp(); });
    const bool workingHasApps = std::any_of(workingNow.begin(), workingNow.end(), [](const Source& s) { return s.type.isApp(); });
    // With apps there are two lists, each at least 70 high; without them the single list gets at
    // least 169.
    const double minHeight = workingHasApps ? 70 : 169;
    // The minus buttons are also off while a website field has the focus, even if the selection
    // could be removed.
    const bool removeDisabled = !canRemove(selection.get(), workingNow) || focused.get().has_value();

    // Shared by the minus buttons of both lists. The selection is cleared after the removal, as it
    // would otherwise go on naming entries that are gone.
    auto removeSelected = [working, selection] {
        removeIDs(working, selection.get());
        selection.set({});
    };
    // The menu for the rows it is opened on; opened on no row it offers the plural commands,
    // with nothing to remove, open or copy.
    auto menuForRows = [working, openURL, workingNow](const IDs& menuSelection) {
        // Exactly one row gives the singular texts and the copy command; none or several give the
        // plural.
        const bool one = menuSelection.size() == 1;
        std::vector<Element> items{
            Button(localized(one ? "Remove Website" : "Remove Websites"), [working, menuSelection] { removeIDs(working, menuSelection); })
                .disabled(!canRemove(menuSelection, workingNow))
                .accessibilityIdentifier("DeleteWebsiteButton"),
            Divider(),
            Button(localized(one ? "Open Website" : "Open Websites"),
                   [working, menuSelection, openURL] {
                       // Read when the command is chosen, so an edit made after the menu was built
                       // is what gets opened.
                       const auto sources = working.get();
                       for (const auto& id : menuSelection) {
                           const Source* source = firstWithID(sources, id);
                           // Skips entries removed in the meantime and added rows that are still
                           // empty.
                           if (!source || source->website.empty()) continue;
                           const std::string url = "https://" + source->website;
                           if (outside::URL::parse(url)) openURL(url);
                       }
                   }),
        };
        if (one) {
            // The id is copied into the handler because the menu's set of ids may be gone when the
            // handler runs. Taking the first element is valid as the set has exactly one.
            items.push_back(Button(localized("Copy Website"), [working, id = *menuSelection.begin()] {
                const auto sources = working.get();
                if (const Source* source = firstWithID(sources, id)) hz_writeString(VXPasteboard::general().platformPasteboard(), source->website, /*isSensitive=*/false);
            }));
        }
        return items;
    };
    // With A and B selected, a menu opened on A acts on both; opened on C it acts on C alone and
    // leaves the selection as it is.
    auto menuFor = [selection, menuForRows](const outside::UUID& row) {
        // The menu acts on the selection when opened on a selected row, else on that row.
        return menuForRows(selection.get().count(row) ? selection.get() : IDs{row});
    };

    // Rows of websites: every entry that is not an app, in list order, edited in place.
    std::vector<Element> websiteRows;
    std::vector<Element> appRows;
    // The entries each list shows, in its order: its delete command names rows by offset.
    std::vector<outside::UUID> websiteIDs, appIDs;
    // Offsets count rows of one list, not entries of the working list. For site 1, app, site 2 the
    // website ids are {site 1, site 2}, so offset 1 means site 2, although index 1 of the working
    // list is the app. The ids are copied into the handler, which may run long after this
    // evaluation.
    auto deleteAtOffsets = [working](const std::vector<outside::UUID>& ids) {
        return [working, ids](const std::vector<std::size_t>& offsets) {
            IDs doomed;
            // Offsets are all turned into ids before anything is removed, so no removal shifts the
            // rows that follow. Offsets past the end are ignored.
            for (std::size_t offset : offsets)
                if (offset < ids.size()) doomed.insert(ids[offset]);
            removeIDs(working, doomed);
        };
    };
    for (std::size_t i = 0; i < workingNow.size(); ++i) {
        const Source& source = workingNow[i];
        const auto id = source.id();
        if (source.type.isApp()) {
            const auto& app = std::get<Source::SourceType::App>(source.type.value);
            appRows.push_back(Text(app.name).contextMenu(menuFor(id)).tag(id));
            appIDs.push_back(id);
            continue;
        }
        // The binding holds the id rather than an index or pointer, either of which a removal
        // could make stale. Once the entry is gone it reads as empty text, and a write leaves the
        // entries as they were.
        Binding<std::string> text([working, id] {
                                      const auto sources = working.get();
                                      const Source* s = firstWithID(sources, id);
                                      return s ? s->website : std::string();
                                  },
                                  [working, id](std::string value) {
                                      auto sources = working.get();
                                      for (auto& s : sources)
                                          if (s.id() == id) {
                                              // The text is moved out here, so the loop must stop:
                                              // a second match would receive a moved-from string.
                                              s.website = std::move(value);
                                              break;
                                          }
                                      working.set(std::move(sources));
                                  });
        // Losing the focus clears the shared value only if this row still holds it. If row B
        // reports its gain before row A reports its loss, A's late report must not take the focus
        // from B.
        Binding<bool> isFocused([focused, id] { return focused.get() == id; },
                                [focused, id](bool on) {
                                    if (on) focused.set(id);
                                    else if (focused.get() == id) focused.set(std::nullopt);
                                });
        // An empty row can be typed into at once. After the first character it is no longer empty,
        // and the focus is what keeps it editable.
        const bool isEditable = source.website.empty() || focused.get() == id;
        websiteRows.push_back(Element(VXWebsiteRow{text, kWebsiteSymbol, /*isEditing=*/true, isEditable})
                                  .focused(isFocused)
                                  .style("deleteDisabled", !canRemove(IDs{id}, workingNow))
                                  .contextMenu(menuFor(id))
                                  .accessibilityIdentifier("WebsiteRowField")
                                  .tag(id));
        websiteIDs.push_back(id);
    }

    // The entry is put into the list before the selection and the focus name its id, so both refer
    // to an entry that exists. The focus then keeps Done and the minus buttons disabled until the
    // user leaves the field.
    auto addWebsite = [working, selection, focused] {
        Source added{outside::UUID::random(), std::string(), {Source::SourceType::AdditionalWebsite{}}};
        auto sources = working.get();
        sources.push_back(added);
        working.set(std::move(sources));
        selection.set(IDs{added.id()});
        focused.set(added.id());
    };

    // One binding serves both lists, so the selected ids may belong to websites or to apps, and
    // either minus button removes whatever is selected.
    Binding<IDs> selectionBinding([selection] { return selection.get(); }, [selection](IDs ids) { selection.set(std::move(ids)); });
    Element websitesList =
        VStack({List(selectionBinding, std::move(websiteRows))
                    .onDeleteCommand(deleteAtOffsets(websiteIDs))
                    .contextMenu(menuForRows(IDs{}))
                    .style("alternatingRowBackgrounds", true)
                    .frame(minHeightFrame(minHeight)),
                HStack({Button(Label(localized("Add Website"), "plus"), addWebsite).accessibilityIdentifier("AddWebsiteButton"),
                        Button(Label(localized("Remove Website", "Remove Website (Detail Button)"), "minus"), removeSelected)
                            .disabled(removeDisabled)
                            .accessibilityIdentifier("DeleteWebsiteButton"),
                        Spacer()})});

    const std::string title = account_.effectiveTitle();
    // Puts the account's title into the translated sentence. If formatting fails, the translated
    // text is shown with its placeholder rather than nothing.
    auto description = [&](const char* format) {
        auto filled = outside::formatLocalized(localized(format), {outside::Value(title)});
        return filled ? *filled : localized(format);
    };
    std::vector<Element> header{
        Text(localized(committedHasApps ? "Websites & Apps" : "Websites")).font(Font{Font::Style::body, Font::Weight::medium}),
        Text(description(committedHasApps ? "AutoFill will suggest the password for “%@” on these websites and apps."
                                          : "AutoFill will suggest the password for “%@” on these websites."))
            .font(Font{Font::Style::subheadline}),
    };
    // The first heading then covers websites and apps together, so the website list gets a
    // subheading of its own.
    if (committedHasApps) {
        header.push_back(Text(localized("Websites"))
                             .font(Font{Font::Style::headline, Font::Weight::medium})
                             .foregroundStyle(Color::primary())
                             .padding(topInset(8)));
    }
    std::vector<Element> sections{Section({websitesList}, VStack(std::move(header), std::nullopt, HorizontalAlignment::leading))};
    // Apps can be removed here but not added, so this list has a minus button only.
    if (workingHasApps) {
        Element appsList =
            VStack({List(selectionBinding, std::move(appRows))
                        .onDeleteCommand(deleteAtOffsets(appIDs))
                        .contextMenu(menuForRows(IDs{}))
                        .style("alternatingRowBackgrounds", true)
                        .frame(minHeightFrame(minHeight)),
                    HStack({Button(Label(localized("Remove App", "Remove App (Detail Button)"), "minus"), removeSelected)
                                .disabled(removeDisabled)
                                .accessibilityIdentifier("DeleteAppButton"),
                            Spacer()})});
        sections.push_back(Section(
            {appsList}, Text(localized("Apps")).font(Font{Font::Style::headline, Font::Weight::medium}).foregroundStyle(Color::primary())));
    }

    // Captures the bindings by value, as the queued block may run when this view value no longer
    // exists.
    auto done = [working, committed, dismiss] {
        // The commit runs after the sheet has started to close.
        outside::dispatch::Queue::main()->async([working, committed] {
            // Normalise first, then copy: the committed list receives the cleaned entries, and
            // both lists end up equal.
            working.set(normalized(working.get()));
            committed.set(working.get());
        });
        dismiss();
    };
    // Done stays disabled while a field has the focus, so the user has to leave the row being
    // edited before committing.
    return NavigationStack(Form(std::move(sections))
                               .formStyle("grouped")
                               .accessibilityIdentifier("EditAccountWebsiteSheet")
                               .frame(maxHeightFrame(449))
                               .toolbar({VXPlatformRoleButton{localized("Done"), ButtonRole::confirm, done}
                                             .body(cx)
                                             .style("toolbarPlacement", std::string("confirmationAction"))
                                             .disabled(focused.get().has_value())
                                             .accessibilityIdentifier("DoneButton")}));
}
