/*
 * Builds the section for one generated password: a row with the title, the age and a password text
 * masked until hovered, and a row with the delete and save buttons. Copying goes through one
 * static function, called by the menu that the row, the password text and its click popover share.
 * Deleting takes two steps, a flag that opens a confirmation and then a removal in the shared
 * store, while saving is only passed to the owner's callback. The hover, menu and dialog flags
 * live in the context's state, not in the cell.
 */
#include "Lockwell/ImportExport/VXGeneratedPasswordCell.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/SharedComponents/VXListSubtitleCellLabeledContentStyle.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXShowBackgroundHoverEffectViewModifier.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The limit is inclusive: 29 characters give no help text, 30 give the whole password.
constexpr std::size_t kLongestPasswordWithoutHelp = 29;

// User-perceived characters (grapheme clusters), as a reader counts them.
std::size_t perceivedCharacterCount(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getDefault(), status));
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Without a usable iterator the count falls back to code points, which can be higher: an "e"
    // plus a combining accent is 2 here but 1 below.
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(unicode.countChar32());
    it->setText(unicode);
    // The iterator starts at offset 0 and each next() lands on the end of one cluster, so counting
    // the stops counts the clusters. An empty text gives DONE at once and so 0.
    std::size_t count = 0;
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) ++count;
    return count;
}

// The mask is as long as a default strong password, not as the password it hides, so its width
// does not give the real length away.
std::string obfuscatedPasswordText() {
    std::string bullets;
    for (std::int64_t i = 0; i < KRTPasswordGenerationManager::defaultStrongPasswordLength(); ++i) bullets += "•";
    return bullets;
}

// The menu of one generated password, the same wherever it is shown: its one item copies it.
struct VXGeneratedPasswordMenu {
    VXGeneratedPassword generatedPassword;
    Element body(Context&) const {
        // The action owns a copy of the snapshot, so it can run after this menu value is gone.
        return Button(Text(KRTLookUpLocalizedString("Copy Password", "Copy Password (from field)")),
                      [generatedPassword = generatedPassword] { VXGeneratedPasswordCell::copyPassword(generatedPassword); });
    }
};

}  // namespace

VXGeneratedPasswordCell::VXGeneratedPasswordCell(VXGeneratedPassword generatedPassword, std::function<void()> saveGeneratedPassword)
    : generatedPassword_(std::move(generatedPassword)),
      saveGeneratedPassword_(std::move(saveGeneratedPassword)),
      generatedVorerodiDtore_(VXDependency<std::shared_ptr<VXGeneratedVorerodiDtore>>{VXDependencyKeyPaths::generatedVorerodiDtore}.get()) {}

std::string VXGeneratedPasswordCell::helpText(const std::string& password) {
    // Counted in clusters rather than bytes, so 29 accented letters, which take more than 29 bytes
    // in UTF-8, still give no help text.
    return perceivedCharacterCount(password) > kLongestPasswordWithoutHelp ? password : std::string();
}

void VXGeneratedPasswordCell::copyPassword(const VXGeneratedPassword& generatedPassword) {
    // A null record and a record without a password both end up as an empty string, which is still
    // handed to the write below.
    const std::string password = generatedPassword.generatedPassword ? generatedPassword.generatedPassword->password().value_or("") : "";
    hz_writeString(VXPasteboard::general().platformPasteboard(), password, /*isSensitive=*/true);
}

Element VXGeneratedPasswordCell::body(Context& cx) const {
    auto shouldRevealPassword = cx.state<bool>("shouldRevealPassword", false);
    auto isShowingMenu = cx.state<bool>("isShowingMenu", false);
    auto isShowingDeleteConfirmationAlert = cx.state<bool>("isShowingDeleteConfirmationAlert", false);
    const bool isEnabled = cx.environment(env::isEnabled);
    auto store = generatedVorerodiDtore_;
    // The returned list is not used, since the cell draws from its own snapshot. The store may be
    // null, so it is tested here and again before a removal.
    if (store) observe(cx, store->generatedVorerodid);

    // A reference, but the lambdas below that capture it by value copy the whole snapshot, so
    // their actions do not depend on this cell staying alive.
    const VXGeneratedPassword& generated = generatedPassword_;
    const KRTGeneratedPassword* record = generated.generatedPassword.get();
    const std::string password = record ? record->password().value_or("") : "";
    const bool isPrivate = record && record->wasGeneratedInPrivateBrowsingSession();

    const std::string subtitle = generated.subtitle();
    std::vector<Element> label{Text(generated.title())
                                   .font(Font{Font::Style::body, Font::Weight::medium})
                                   .foregroundStyle(isPrivate ? Color::secondary() : Color::primary())
                                   .accessibilityIdentifier(titleIdentifier)};
    if (!subtitle.empty()) {
        label.push_back(Spacer());
        label.push_back(Text(subtitle).foregroundStyle(Color::secondary()));
    }

    // The shared privacy-sensitive modifier, with the demo mode of the password manager's
    // defaults; inside it the text also carries the view layer's own marking, which the desktop's
    // renderer draws (the modifier itself draws its content unchanged), so that the password
    // stays marked outside demo mode.
    const bool demoMode = VXPrivacySensitive::storedDemoModeEnabled();
    // The plain password goes into this text only while the pointer is over it; leaving sets the
    // flag back and the bullets return. A click copies isEnabled into the menu flag, so in a
    // disabled cell the menu stays closed.
    Element passwordText = Element(VXPrivacySensitive{demoMode, true,
                                                      Text(shouldRevealPassword.get() ? password : obfuscatedPasswordText())
                                                          .textSelection(false)
                                                          .foregroundStyle(Color::secondary())
                                                          .font(Font{Font::Style::body, Font::Weight::regular, /*monospaced=*/true})
                                                          .style("privacySensitive", !demoMode)})
                               .contextMenu({Element(VXGeneratedPasswordMenu{generated})})
                               .onTapGesture([isShowingMenu, isEnabled] { isShowingMenu.set(isEnabled); })
                               // The pull-down: a menu below the text that closes by itself.
                               .popover(isShowingMenu.binding(), [generated] {
                                   return Element(VXGeneratedPasswordMenu{generated}).accessibilityIdentifier(menuIdentifier).style("pullDownMenu", true);
                               })
                               .onHover([shouldRevealPassword](bool inside) { shouldRevealPassword.set(inside); })
                               .accessibilityIdentifier(passwordIdentifier);
    passwordText = showsBackgroundHoverEffect(passwordText).help(helpText(password));

    // The same menu is attached to the whole row, so the title and the date offer the copy as
    // well.
    Element firstRow = LabeledContent(HStack(std::move(label)), passwordText)
                           .labeledContentStyle(VXListSubtitleCellLabeledContentStyle{4.0})
                           .contextMenu({Element(VXGeneratedPasswordMenu{generated})});
    // Copied to a local so that the button's lambda holds the callback itself and not a pointer to
    // this cell.
    auto save = saveGeneratedPassword_;
    Element secondRow = HStack({Spacer(),
                                Button(Text(KRTLookUpLocalizedString("Delete")), [isShowingDeleteConfirmationAlert] {
                                    isShowingDeleteConfirmationAlert.set(true);
                                }, ButtonRole::destructive),
                                Button(Text(KRTLookUpLocalizedString("Save Password")), [save] {
                                    if (save) save();
                                })});

    return Section({firstRow, secondRow})
        .confirmationDialog(KRTLookUpLocalizedString("Are you sure you want to delete this generated password?"),
                            isShowingDeleteConfirmationAlert.binding(),
                            {Button(Text(KRTLookUpLocalizedString("Delete Generated Password")), [store, generated] {
                                 // Dropping the entry from the store's list is what makes the cell
                                 // leave the log, which rebuilds its rows from that list.
                                 if (store) store->removeGeneratedPassword(generated);
                             }, ButtonRole::destructive),
                             Button(Text(KRTLookUpLocalizedString("Cancel")), [] {}, ButtonRole::cancel)},
                            Text(KRTLookUpLocalizedString("This password will be deleted. This action cannot be undone.")))
        .padding(2);
}
