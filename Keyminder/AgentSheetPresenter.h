// The agent's sheet: the one place where a person picks the passkey to sign in with or agrees
// to create one. The presenter turns the listener's two questions into a `SheetQuestion`,
// hands it to a runner that shows it (in the agent, a window drawn by the sheet program) and
// checks what comes back.
//
// It never answers for the user: with no display, no runner, no answer, an answer that does
// not fit the question or anything else unexpected, a choice is cancelled and a registration
// refused. Questions and answers cross to the sheet program as one JSON line each.
//
// Thread-safe: the presenter keeps no state; each question blocks its caller until the runner
// answers (the runner bounds the wait) or the question is withdrawn, which the runner hears
// through the question's cancellation and answers at once with nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/PinhallowAgent/JWXAgentListener.h"

namespace outside::keyminder {

struct SheetQuestion {
    enum class Kind { chooseLoginChoice, confirmRegistration };
    Kind kind = Kind::chooseLoginChoice;
    std::string relyingParty;
    std::string userName;              // registrations: the account the passkey is for
    std::vector<std::string> choices;  // sign-ins: the title of each login choice, in order

    friend bool operator==(const SheetQuestion&, const SheetQuestion&) = default;
};

// What the person did: picked one choice, agreed, or neither.
struct SheetAnswer {
    bool approved = false;
    std::optional<std::size_t> choice;

    friend bool operator==(const SheetAnswer&, const SheetAnswer&) = default;
};

std::string encodeSheetQuestion(const SheetQuestion& question);
Result<SheetQuestion> decodeSheetQuestion(std::string_view text);
std::string encodeSheetAnswer(const SheetAnswer& answer);
Result<SheetAnswer> decodeSheetAnswer(std::string_view text);

// Shows a question and waits for the person; nothing when nobody answered or the question was
// withdrawn (the runner closes it then).
using SheetRunner = std::function<std::optional<SheetAnswer>(const SheetQuestion&, agent::QuestionCancellation&)>;

class AgentSheetPresenter final : public JWXAgentListener::Presenter {
public:
    // `userCanAnswer` says whether a person could see a sheet now (by default: whether the
    // session has a display).
    explicit AgentSheetPresenter(SheetRunner runner, std::function<bool()> userCanAnswer = displayAvailable);

    std::optional<std::size_t> chooseLoginChoice(const std::vector<JWXPasskeyLoginChoice>& choices,
                                                 agent::QuestionCancellation& cancellation) override;
    bool confirmRegistration(const std::string& relyingParty, const std::string& userName, agent::QuestionCancellation& cancellation) override;

    // Whether DISPLAY or WAYLAND_DISPLAY names a display.
    static bool displayAvailable();
    // What the sheet shows for a login choice: its custom title, else its name, with the
    // sharing group or the provider that holds it.
    static std::string titleForLoginChoice(const JWXPasskeyLoginChoice& choice);

private:
    std::optional<SheetAnswer> ask(const SheetQuestion& question, agent::QuestionCancellation& cancellation) const;

    SheetRunner runner_;
    std::function<bool()> userCanAnswer_;
};

}  // namespace outside::keyminder
