/*
 * Draws the sample's window and leads two ways of signing in, a ready-made button and a request of
 * its own, to one shared SignInSampleModel. Both ways end in setResult, and the screen observes
 * the result, so the text follows the latest outcome. Questions travel the other way: the
 * installed handler gives them to the model, which keeps the answer callback until the person
 * chooses a button or dismisses the sheet.
 */
#include "Hosts/SignInSample/SignInSample.h"

#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "KeystileViews/AuthorizationController.h"
#include "KeystileViews/SignInWithZanticButton.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;
using outside::vendoraccounts::SignInSheetAnswer;

namespace lumora::signinsample {

namespace {

std::string describe(const std::shared_ptr<HZAuthorizationCredential>& credential, const char* how) {
    auto vendor = std::dynamic_pointer_cast<HZAuthorizationZanticIDCredential>(credential);
    if (!vendor) return "Signed in " + std::string(how) + ".";
    return "Signed in as " + vendor->email().value_or(vendor->user()) + " " + how + ".";
}

// Code 1001 without a reason reads "Sign-in failed (1001)."; with the reason "x" it reads "Sign-in
// failed (1001): x", with no full stop added.
std::string describe(const outside::Error& error) {
    const std::optional<std::string> reason = error.failureReason();
    return "Sign-in failed (" + std::to_string(error.code) + ")" + (reason ? ": " + *reason : std::string("."));
}

// Both ways of signing in use this, so they ask for the same scopes.
void askFor(const std::shared_ptr<HZAuthorizationZanticIDRequest>& request) {
    request->setRequestedScopes(std::vector<std::string>{"email", "full_name"});
}

struct SignInSampleScreen {
    std::shared_ptr<SignInSampleModel> model;
    // Compares the model pointers, not what the models hold: two screens over one model are equal
    // even after its result has changed.
    bool operator==(const SignInSampleScreen&) const = default;

    Element body(Context& cx) const {
        const std::string result = observe(cx, model->result);
        const std::optional<std::string> question = observe(cx, model->sheetQuestion);
        // The callbacks below capture this shared pointer instead of `this`, because they may run
        // after this screen value is gone.
        auto model = this->model;
        const AuthorizationController controller = authorizationController(cx.environmentValues());
        auto signInWithController = [model, controller] {
            auto request = HZAuthorizationZanticIDProvider().createRequest();
            askFor(request);
            controller.performRequest(request, [model](outside::Result<HZAuthorizationResult> outcome) {
                model->setResult(outcome ? describe(outcome->credential, "through the controller") : describe(outcome.error()));
            });
        };
        Element button = SignInWithZanticButton(SignInWithZanticButton::Label::signIn, askFor,
                                                [model](outside::Result<std::shared_ptr<HZAuthorization>> outcome) {
                                                    model->setResult(outcome ? describe((*outcome)->credential(), "with the button")
                                                                             : describe(outcome.error()));
                                                });
        // The sheet is open exactly while a question is set. Closing it without a button counts as
        // a cancel; if a button has already answered, the write finds no callback and merely
        // clears the question again.
        Binding<bool> sheetShown([model] { return model->sheetQuestion.get().has_value(); },
                                 [model](bool shown) {
                                     if (!shown) model->answerSignInSheet(false);
                                 });
        return VStack({Text(std::string("Notes")).font(Font{Font::Style::title}),
                       Text(std::string("Sign in to keep your notes on every device.")),
                       button,
                       Button(std::string("Sign In with a Request"), signInWithController).accessibilityIdentifier("signInWithController"),
                       Text(result).accessibilityIdentifier("result")},
                      12)
            .padding(24)
            .sheet(sheetShown, [model, question] {
                Frame wide;
                wide.minWidth = 420;
                return VStack({Text(question.value_or(std::string())).frame(wide),
                               HStack({Button(std::string("Cancel"), [model] { model->answerSignInSheet(false); }, ButtonRole::cancel),
                                       Button(std::string("Continue"), [model] { model->answerSignInSheet(true); })})},
                              12)
                    .padding(20);
            });
    }
};

}  // namespace

void SignInSampleModel::showSignInSheet(const outside::vendoraccounts::SignInSheetRequest& request,
                                        std::function<void(SignInSheetAnswer)> answer) {
    // The new callback is in place before the older one hears its cancel. With none waiting,
    // exchange returns an empty function and nothing is called.
    if (auto earlier = std::exchange(pendingAnswer_, std::move(answer))) earlier(SignInSheetAnswer{SignInSheetAnswer::Kind::cancel, {}});
    sheetQuestion.set("Sign in to " + request.application.localizedName + " as " + request.account.primaryEmail.value_or(request.account.fullName.value_or(request.account.altDSID)) + "?");
}

void SignInSampleModel::answerSignInSheet(bool signIn) {
    // The callback is taken out first, so a second call answers nothing. The question is cleared
    // before the answer is given, so a new question raised from inside the callback is not wiped.
    auto answer = std::exchange(pendingAnswer_, nullptr);
    sheetQuestion.set(std::nullopt);
    if (answer) answer(SignInSheetAnswer{signIn ? SignInSheetAnswer::Kind::signIn : SignInSheetAnswer::Kind::cancel, {}});
}

SignInSheetInstallation::SignInSheetInstallation(std::shared_ptr<SignInSampleModel> model) {
    // The handler holds the model weakly, so installing it does not prolong the model's life. The
    // handler it replaces is kept for the destructor.
    previous_ = outside::vendoraccounts::setSignInSheet([weak = std::weak_ptr<SignInSampleModel>(model)](const auto& request, auto answer) {
        if (auto model = weak.lock()) model->showSignInSheet(request, std::move(answer));
    });
}

// Installations that overlap must end in reverse order, since each puts back the handler it found.
SignInSheetInstallation::~SignInSheetInstallation() { outside::vendoraccounts::setSignInSheet(previous_); }

std::vector<Scene> signInSampleScenes(std::shared_ptr<SignInSampleModel> model) {
    return {Scene::WindowGroup("Notes", "main", [model] { return Element(SignInSampleScreen{model}); })};
}

}  // namespace lumora::signinsample
