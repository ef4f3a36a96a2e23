/*
 * Builds the row's label, its one-line text and its menu from one reading of the model's sources.
 * The body observes the sources, the editing flag and the account, then hands the same sources to
 * summary for the text and to menuItems for the actions. Button actions hold their own copies of
 * the website, the opener or the model pointer, so they do not reach back into the row. The tap
 * and the edit item both end by raising showEditWebsitesSheet on the model; the sheet itself is
 * not presented from here.
 */
#include "Lockwell/CombinedAccountDetails/VXWebsitesFieldRow.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXAdapativeStackLabeledContentStyle.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Lockwell/SharedComponents/VXShowBackgroundHoverEffectViewModifier.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using Source = VXEditableCredentialAutoFillSource;

// An app source is shown by its app name set into a localized pattern, so a name of "Shop" gives
// "Shop app" in English. If the pattern cannot be filled, the bare name is returned rather than
// nothing.
std::string displayName(const Source& source) {
    const auto* app = std::get_if<Source::SourceType::App>(&source.type.value);
    if (!app) return source.website;
    auto filled = outside::formatLocalized(VXLocalizedString("%@ app"), {outside::Value(app->name)});
    return filled.ok() ? std::move(filled).value() : app->name;
}

// Compares for equality instead of testing a bit, so an account with both a password and a passkey
// is not passkey-only and keeps its edit action.
bool isPasskeyOnly(const VXAccount& account) { return account.credentialTypes() == KRTSavedAccountCredentialTypePasskey; }

// Opens https://<website>; a website that makes no address is not opened.
void open(const OpenURLAction& openURL, const std::string& website) {
    if (auto url = outside::URL::parse("https://" + website)) openURL(url->absoluteString());
}

std::vector<Element> menuItems(const VXWebsitesFieldRow& row, const VXCombinedAccountDetailsModel::Sources& sources, const OpenURLAction& openURL) {
    std::vector<Element> items;
    // One app alone does not count as one website. It takes the other branch, where apps are
    // skipped, and so gets neither an open nor a copy item.
    const bool oneWebsite = sources.size() == 1 && !sources.front().type.isApp();
    if (oneWebsite) {
        const auto website = sources.front().website;
        items.push_back(Button(Label(VXLocalizedString("Open Website"), "lumora"), [openURL, website] { open(openURL, website); })
                            .accessibilityIdentifier("OpenWebsiteButton"));
        items.push_back(Button(Label(VXLocalizedString("Copy Website"), "doc.on.doc"), [website] { hz_writeString(VXPasteboard::general().platformPasteboard(), website, false); })
                            .accessibilityIdentifier("CopyWebsiteButton"));
    } else {
        for (const auto& source : sources) {
            if (source.type.isApp()) continue;
            // A pattern that cannot be filled leaves the website itself as the title, so the item
            // stays usable.
            auto title = outside::formatLocalized(VXLocalizedString("Open %@"), {outside::Value(source.website)});
            items.push_back(Button(Label(title.ok() ? std::move(title).value() : source.website, "lumora"),
                                   [openURL, website = source.website] { open(openURL, website); })
                                .accessibilityIdentifier(source.id().uuidString()));
        }
    }
    items.push_back(Divider());
    if (row.isEditable && !isPasskeyOnly(row.model->account.get())) {
        // One app among the sources is enough for the wider title "Edit", since "Edit Websites"
        // would not describe the whole list.
        const bool anyApp = std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.type.isApp(); });
        auto model = row.model;
        items.push_back(Button(Label(VXLocalizedString(anyApp ? "Edit" : "Edit Websites"), "pencil"),
                               [model] {
                                   // toggleEditing flips the state, so it is called only when
                                   // editing is off; calling it during editing would leave edit
                                   // mode just as the sheet is asked for.
                                   if (!model->isEditing.get()) model->toggleEditing();
                                   model->showEditWebsitesSheet.set(true);
                               })
                            .accessibilityIdentifier("EditWebsitesButton"));
    }
    return items;
}

}  // namespace

std::string VXWebsitesFieldRow::summary(const VXCombinedAccountDetailsModel::Sources& sources) {
    if (sources.empty()) return VXLocalizedString("No Website");
    if (sources.size() == 1) return displayName(sources.front());
    // The count leaves out the source already named: three sources give the first one's name "and
    // 2 more". It is widened to 64 bits to fit the %ld placeholder.
    auto filled = outside::formatLocalized(VXLocalizedString("%@ and %ld more", "%@ and %ld more (Multiple Websites)"),
                                           {outside::Value(displayName(sources.front())), outside::Value(static_cast<std::int64_t>(sources.size() - 1))});
    return filled.ok() ? std::move(filled).value() : displayName(sources.front());
}

Element VXWebsitesFieldRow::body(Context& cx) const {
    if (!model) return {};
    const auto sources = observe(cx, model->credentialAutoFillSources);
    const bool editing = observe(cx, model->isEditing);
    const auto account = observe(cx, model->account);
    // An account without sources has no row while it is only read, but in edit mode the row stays
    // and reads "No Website", which leaves a place to add one.
    if (sources.empty() && !editing) return {};
    const bool editingHere = isEditable && editing;
    // An opener without a handler counts as none given, and the environment's is read in its
    // place.
    const auto openURL = this->openURL.handler ? this->openURL : cx.environment(env::openURL);
    Element label = Text(VXLocalizedString("Website", "Website (account detail row label)")).foregroundStyle(editingHere ? Color::secondary() : Color::primary());
    Element text = Text(summary(sources)).foregroundStyle(editingHere ? Color::primary() : Color::secondary()).textSelection(false);
    // Side by side on the first line's baseline, the label wrapping when it must; stacked at
    // accessibility text sizes.
    const VXAdapativeStackLabeledContentStyle rowStyle{VerticalAlignment::firstTextBaseline, /*labelCanBeMultiline=*/true};
    // A passkey-only account falls through to the menu form even while editing, and menuItems
    // gives it no edit item, so neither way leads to the websites editor.
    if (editingHere && !isPasskeyOnly(account)) {
        // While editing a tap goes straight to the editor.
        auto m = model;
        return LabeledContent(std::move(label), Element(VXShowBackgroundHoverEffectViewModifier{std::move(text)})).labeledContentStyle(rowStyle)
            .onTapGesture([m] { m->showEditWebsitesSheet.set(true); })
            .contextMenu(menuItems(*this, sources, openURL))
            .accessibilityIdentifier("WebsiteField");
    }
    Element content = Element(VXShowBackgroundHoverEffectViewModifier{
        Menu(std::move(text), menuItems(*this, sources, openURL)).style("menuIndicator", std::string("hidden"))});
    return LabeledContent(std::move(label), std::move(content)).labeledContentStyle(rowStyle)
        .contextMenu(menuItems(*this, sources, openURL))
        .accessibilityIdentifier("WebsiteField");
}
