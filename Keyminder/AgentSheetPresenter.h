// The agent's sheet: the one place where a person picks the passkey to sign in with, agrees
// to create one or types a security key's PIN. The presenter turns the listener's questions
// into a `SheetQuestion`,
// hands it to a runner that shows it (in the agent, a window drawn by the sheet program) and
// checks what comes back.
//
// It never answers for the user: with no display, no runner, no answer, an answer that does
// not fit the question or anything else unexpected, a choice is cancelled and a registration
// refused; a PIN question with no PIN typed is refused. Questions and answers cross to the
// sheet program as one JSON line each. A PIN is never logged, and the buffers that carried it
// here are wiped once it has been handed on.
//
// Thread-safe: the presenter keeps no state; each question blocks its caller until the runner
// answers (the runner bounds the wait) or the question is withdrawn, which the runner hears
// through the question's cancellation and answers at once with nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Keyminder/PinhallowAgent/JWXAgentListener.h"

namespace outside::keyminder {

struct SheetQuestion {
    // enterLoginPassword: the person's login password, for a request that requires them to be
    // verified (its answer travels in `pin` as a PIN's does).
    enum class Kind { chooseLoginChoice, confirmRegistration, enterPIN, enterLoginPassword };

    SheetQuestion() = default;
    SheetQuestion(Kind kind, std::string relyingParty, std::string userName = {}, std::vector<std::string> choices = {},
                  std::optional<std::uint64_t> pinRetriesLeft = std::nullopt, bool pinWasWrong = false)
        : kind(kind),
          relyingParty(std::move(relyingParty)),
          userName(std::move(userName)),
          choices(std::move(choices)),
          pinRetriesLeft(pinRetriesLeft),
          pinWasWrong(pinWasWrong) {}

    Kind kind = Kind::chooseLoginChoice;
    std::string relyingParty;
    std::string userName;              // registrations: the account the passkey is for
    std::vector<std::string> choices;  // sign-ins: the title of each login choice, in order
    std::optional<std::uint64_t> pinRetriesLeft;  // PINs: when the key tells
    bool pinWasWrong = false;                     // PINs: the key refused the one given before

    friend bool operator==(const SheetQuestion&, const SheetQuestion&) = default;
};

// What the person did: picked one choice, agreed (for a PIN: typed one), or neither.
struct SheetAnswer {
    SheetAnswer() = default;
    SheetAnswer(bool approved, std::optional<std::size_t> choice, std::string pin = {})
        : approved(approved), choice(choice), pin(std::move(pin)) {}

    bool approved = false;
    std::optional<std::size_t> choice;
    std::string pin;  // the PIN typed; wipe it once handed on

    friend bool operator==(const SheetAnswer&, const SheetAnswer&) = default;
};

std::string encodeSheetQuestion(const SheetQuestion& question);
// The answer's text holds its PIN: wipe it (wipePIN) once sent.
Result<SheetQuestion> decodeSheetQuestion(std::string_view text);
std::string encodeSheetAnswer(const SheetAnswer& answer);
Result<SheetAnswer> decodeSheetAnswer(std::string_view text);
// Overwrites a text that held a PIN, its whole buffer, and empties it.
void wipePIN(std::string& pin);

// Shows a question and waits for the person; nothing when nobody answered or the question was
// withdrawn (the runner closes it then).
using SheetRunner = std::function<std::optional<SheetAnswer>(const SheetQuestion&, agent::QuestionCancellation&)>;

class AgentSheetPresenter final : public JWXAgentListener::Presenter {
public:
    // `userCanAnswer` says whether a person could see a sheet now (by default: whether the
    // session has a display).
    explicit AgentSheetPresenter(SheetRunner runner, std::function<bool()> userCanAnswer = displayAvailable);

    std::optional<std::size_t> chooseLoginChoice(const std::vector<JWXPlatformPublicKeyCredentialLoginChoice>& choices,
                                                 agent::QuestionCancellation& cancellation) override;
    bool confirmRegistration(const std::string& relyingParty, const std::string& userName, agent::QuestionCancellation& cancellation) override;
    std::optional<std::string> requestPIN(const agent::PanelCeremonies::PINRequest& request,
                                          agent::QuestionCancellation& cancellation) override;
    std::optional<std::string> requestLoginPassword(const std::string& relyingParty, agent::QuestionCancellation& cancellation) override;

    // Whether DISPLAY or WAYLAND_DISPLAY names a display.
    static bool displayAvailable();
    // What the sheet shows for a login choice: its custom title, else its name, with the
    // sharing group or the provider that holds it.
    static std::string titleForLoginChoice(const JWXPlatformPublicKeyCredentialLoginChoice& choice);

private:
    std::optional<SheetAnswer> ask(const SheetQuestion& question, agent::QuestionCancellation& cancellation) const;
    // A PIN or password question: what was typed, or nothing when refused or empty.
    std::optional<std::string> askSecret(const SheetQuestion& question, agent::QuestionCancellation& cancellation) const;

    SheetRunner runner_;
    std::function<bool()> userCanAnswer_;
};

}  // namespace outside::keyminder
