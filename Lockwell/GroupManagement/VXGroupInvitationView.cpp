#include "Lockwell/GroupManagement/VXGroupInvitationView.h"

#include "Lockwell/GroupManagement/VXGroupInvitationModel.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

bool isOrContainsNetworkUnavailableError(const outside::Error& error) {
    using Code = outside::URLSessionErrorCode;
    for (Code code : {Code::CannotFindHost, Code::CannotConnect, Code::NetworkConnectionLost})
        if (error.is(outside::kURLSessionErrorDomain, static_cast<std::int64_t>(code))) return true;
    auto underlying = error.underlyingError();
    return underlying && isOrContainsNetworkUnavailableError(*underlying);
}

std::string filled(const std::string& format, const std::string& value) {
    const outside::Value v(value);
    auto text = outside::formatLocalized(format, std::span<const outside::Value>(&v, 1));
    return text ? *text : format;
}

Binding<bool> flagBinding(const std::shared_ptr<VXGroupInvitationModel>& model, outside::Observable<bool> VXGroupInvitationModel::*flag) {
    return Binding<bool>([model, flag] { return ((*model).*flag).get(); }, [model, flag](bool on) { ((*model).*flag).set(on); });
}

// The invitation's details: the group, its members and the answer "Accept".
Element detailsSheet(const VXSharingGroup& group, const std::shared_ptr<VXGroupInvitationModel>& model, const Binding<bool>& presented,
                     bool processing) {
    std::vector<Element> members;
    for (const auto& member : model->membersExcludingCurrentUser()) members.push_back(Label(member.displayName, "person.crop.circle"));
    auto accept = [model, presented] {
        model->acceptInvitation([presented](const outside::Status& status) {
            if (status) presented.set(false);
        });
    };
    return VStack({Text(group.name).font(Font{Font::Style::title2, Font::Weight::bold}),
                   List({Section(std::move(members), Text(KRTLookUpLocalizedString("Members")))}),
                   HStack({Button(KRTLookUpLocalizedString("Not Now"), [presented] { presented.set(false); }, ButtonRole::cancel),
                           Spacer(), processing ? ProgressView() : Element(),
                           Button(KRTLookUpLocalizedString("Accept"), accept).disabled(processing).accessibilityIdentifier("AcceptInvitationButton")})})
        .padding()
        .frame(Frame{std::nullopt, std::nullopt, std::nullopt, 506, 800, 300, 500, Frame::infinity, {}})
        .accessibilityIdentifier("GroupInvitationDetails");
}

}  // namespace

std::string VXGroupInvitationView::failedToDeclineTitle(const std::optional<outside::Error>& error) {
    return error && isOrContainsNetworkUnavailableError(*error)
               ? KRTLookUpLocalizedString("Could not decline invitation. The internet connection appears to be offline.")
               : KRTLookUpLocalizedString("Could not decline invitation. Please try again later.");
}

std::string VXGroupInvitationView::failedToAcceptTitle(const std::optional<outside::Error>& error) {
    return error && isOrContainsNetworkUnavailableError(*error)
               ? KRTLookUpLocalizedString("Could not accept invitation. The internet connection appears to be offline.")
               : KRTLookUpLocalizedString("Could not accept invitation. Please try again later.");
}

std::string VXGroupInvitationView::declineConfirmationTitle(const std::string& groupName, bool fromKnownSender) {
    if (!fromKnownSender) return KRTLookUpLocalizedString("Are you sure you want to decline this invitation?");
    return filled(KRTLookUpLocalizedString("Are you sure you want to decline the invitation to “%@”?"), groupName);
}

Element VXGroupInvitationView::body(Context& cx) const {
    const auto owner = VXGroupInvitationModel::owner(group);
    if (!owner) return EmptyView();
    auto model = this->model;
    const bool processing = observe(cx, model->isProcessingInvitation);
    observe(cx, model->isDeclineAlertPresented);
    observe(cx, model->failedToDeclineAlertPresented);
    observe(cx, model->failedToAcceptAlertPresented);
    const auto declineError = observe(cx, model->failedToDeclineError);
    const auto acceptError = observe(cx, model->failedToAcceptError);
    const bool known = model->isOwnerKnownUser();

    Element sender = known ? Image("person.crop.circle.fill").frame(imageSize, imageSize).accessibilityIdentifier("SenderImage")
                           : Image("questionmark.circle.fill")
                                 .font(Font::system(30))
                                 .frame(30, 30)
                                 .foregroundStyle(Color{Color::Kind::gray})
                                 .style("accessibilityHidden", true)
                                 .accessibilityIdentifier("UnknownSenderImage");
    const std::string title = known ? group.name : KRTLookUpLocalizedString("Unknown Sender");
    const std::string description =
        filled(KRTLookUpLocalizedString("%@ invited you to join this shared group."), owner->displayName.empty() ? owner->handleForDisplay : owner->displayName);
    Element header = HStack({sender, VStack({VStack({Text(title), Text(description).foregroundStyle(Color::secondary())},
                                                    std::nullopt, HorizontalAlignment::leading)},
                                            std::nullopt, HorizontalAlignment::leading)});

    auto details = detailsPresented;
    std::vector<Element> buttons;
    if (processing) buttons.push_back(ProgressView().style("controlSize", std::string("small")).padding(EdgeInsets{0, 0, 0, 5}));
    buttons.push_back(Button(KRTLookUpLocalizedString("Decline"), [model] { model->isDeclineAlertPresented.set(true); })
                          .disabled(processing)
                          .accessibilityIdentifier("DeclineInvitationButton"));
    buttons.push_back(Spacer());
    buttons.push_back(Button(KRTLookUpLocalizedString("View", "View (group invitation)"),
                             [model, details] {
                                 if (!model->isProcessingInvitation.get()) details.set(true);
                             })
                          .disabled(processing)
                          .accessibilityIdentifier("ViewInvitationButton"));
    Frame wide;
    wide.maxWidth = Frame::infinity;
    wide.alignment = Alignment{HorizontalAlignment::trailing, VerticalAlignment::center};

    const VXSharingGroup shown = group;
    return VStack({header, Divider(), HStack(std::move(buttons)).frame(wide)})
        .sheet(details, [shown, model, details, processing] { return detailsSheet(shown, model, details, processing); })
        .disabled(processing)
        .alert(failedToDeclineTitle(declineError), flagBinding(model, &VXGroupInvitationModel::failedToDeclineAlertPresented), {})
        .alert(failedToAcceptTitle(acceptError), flagBinding(model, &VXGroupInvitationModel::failedToAcceptAlertPresented), {})
        .alert(declineConfirmationTitle(group.name, known), flagBinding(model, &VXGroupInvitationModel::isDeclineAlertPresented),
               {Button(KRTLookUpLocalizedString("Decline"), [model] { model->declineInvitation(); }),
                Button(KRTLookUpLocalizedString("Cancel"), [] {}, ButtonRole::cancel)})
        .accessibilityIdentifier("GroupInvitation");
}
