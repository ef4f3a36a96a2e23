/*
 * Draws one invitation row and turns its buttons into changes on the invitation's model. The row
 * keeps no state of its own: the model holds the busy and alert flags, and the creator supplies
 * the binding that opens the details sheet. Declining takes two steps, since the row's button only
 * raises the confirmation flag and the button inside that alert sends the answer. Whether the
 * owner is a known contact decides the picture, the title and the wording of the confirmation
 * together.
 */
#include "Lockwell/GroupManagement/VXGroupInvitationView.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/GroupManagement/VXGroupInvitationAcceptanceFlow.h"
#include "Lockwell/GroupManagement/VXGroupInvitationDetails.h"
#include "Lockwell/GroupManagement/VXGroupInvitationModel.h"
#include "Lockwell/GroupManagement/VXGroupMemberImage.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Turns a published flag, chosen by member pointer, into the two-way binding an alert needs: the
// model raises the flag to show the alert, and the alert can write false back when it closes. Both
// closures share ownership of the model, so it stays valid as long as the binding does.
Binding<bool> flagBinding(const std::shared_ptr<VXGroupInvitationModel>& model, VXGroupInvitationModel::Published<bool> VXGroupInvitationModel::*flag) {
    return Binding<bool>([model, flag] { return ((*model).*flag).get(); }, [model, flag](bool on) { ((*model).*flag).set(on); });
}

}  // namespace

std::string VXGroupInvitationView::failedToDeclineTitle(const std::optional<outside::Error>& error) {
    return OngoingCredentialSharingAlertConfiguration::alertTitleForFailingToDeclineInvitationWithError(error);
}

std::string VXGroupInvitationView::failedToAcceptTitle(const std::optional<outside::Error>& error) {
    return OngoingCredentialSharingAlertConfiguration::alertTitleForFailingToAcceptInvitationWithError(error);
}

std::string VXGroupInvitationView::declineConfirmationTitle(const std::string& groupName, bool fromKnownSender) {
    return OngoingCredentialSharingAlertConfiguration::declineGroupInvitationAlertTitleForGroupWithName(groupName, fromKnownSender);
}

Element VXGroupInvitationView::body(Context& cx) const {
    const auto owner = VXGroupInvitationModel::owner(group);
    // Leaves before the model is touched; the description below dereferences the owner and depends
    // on this check.
    if (!owner) return EmptyView();
    auto model = this->model;
    const bool processing = observe(cx, model->isProcessingInvitation);
    // The results of these two calls are dropped because the alerts read the flags through their
    // bindings. They are observed so that this view follows their changes.
    observe(cx, model->isDeclineAlertPresented);
    observe(cx, model->failedToDeclineAlertPresented);
    const auto declineError = observe(cx, model->failedToDeclineError);
    // Cheap to ask on every evaluation, since the model looks an owner handle up once and then
    // answers from its cache.
    const bool known = model->isOwnerKnownUser();

    Element sender = known ? Element(VXGroupMemberImage{imageHolder, imageSize, /*highInterpolation=*/false})
                           : Image(_HZAccountSharingGroupInvitationContent::unknownSenderImageName())
                                 .font(Font::system(30))
                                 .frame(30, 30)
                                 .style("symbolRenderingMode", std::string("hierarchical"))
                                 .foregroundStyle(Color{Color::Kind::gray})
                                 .style("accessibilityHidden", true)
                                 .accessibilityIdentifier("UnknownSenderImage");
    // For an unknown sender the group's name, which the sender can choose, gives way to a fixed
    // title. The description still comes from the owner's member data in both cases.
    const std::string title = known ? group.name : _HZAccountSharingGroupInvitationContent::unknownSenderCellTitle();
    const std::string description = _HZAccountSharingGroupInvitationContent::invitationDescriptionForOwner(owner->makeMemberData());
    Element header = HStack({sender, VStack({VStack({LabelGroup(Text(title), {Text(description)}).accessibilityIdentifier("InvitationLabelGroup")}, std::nullopt, HorizontalAlignment::leading)},
                                            std::nullopt, HorizontalAlignment::leading)},
                            std::nullopt, VerticalAlignment::top);

    auto details = detailsPresented;
    std::vector<Element> buttons;
    if (processing) buttons.push_back(ProgressView().style("controlSize", std::string("small")).padding(EdgeInsets{0, 0, 0, 5}));
    // Sends nothing yet; it only raises the flag that presents the confirmation alert attached
    // below.
    buttons.push_back(Button(_HZAccountSharingGroupInvitationContent::declineButtonTitle(), [model] { model->isDeclineAlertPresented.set(true); })
                          .disabled(processing)
                          .accessibilityIdentifier("DeclineInvitationButton"));
    buttons.push_back(Spacer());
    buttons.push_back(Button(_HZAccountSharingGroupInvitationContent::viewButtonTitle(),
                             [model, details] {
                                 // Reads the flag at the moment of the press rather than the value
                                 // captured when the row was drawn, so a press that arrives before
                                 // the row is redrawn as disabled does not open the sheet.
                                 if (!model->isProcessingInvitation.get()) details.set(true);
                             })
                          .disabled(processing)
                          .accessibilityIdentifier("ViewInvitationButton"));
    // Lets the button row take the full width, so that the spacer can push the two buttons apart.
    Frame wide;
    wide.maxWidth = Frame::infinity;
    wide.alignment = Alignment{HorizontalAlignment::trailing, VerticalAlignment::center};

    const VXSharingGroup shown = group;
    // The sheet gets the same model as the row, so an accept started there also disables the row.
    // After a successful decline the busy flag stays up, and the row remains disabled until a
    // store update removes it; after a failure the flag falls and the failure alert appears.
    return VStack({header, Divider(), HStack(std::move(buttons)).frame(wide)})
        .sheet(details, [shown, model] { return Element(VXGroupInvitationDetails{shown, model}).frame(VXGroupInvitationAcceptanceFlow::sheetFrame()); })
        .disabled(processing)
        .alert(failedToDeclineTitle(declineError), flagBinding(model, &VXGroupInvitationModel::failedToDeclineAlertPresented), {})
        .alert(declineConfirmationTitle(group.name, known), flagBinding(model, &VXGroupInvitationModel::isDeclineAlertPresented),
               {Button(KRTLookUpLocalizedString("Decline"), [model] { model->declineInvitation(); }),
                Button(KRTLookUpLocalizedString("Cancel"), [] {}, ButtonRole::cancel)})
        .accessibilityIdentifier("GroupInvitation");
}
