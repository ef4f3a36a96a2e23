/*
 * Turns one question into a column of text and buttons and hands the person's reply to a callback.
 * The question's kind decides which rows appear, and the buttons share one closure, so whichever
 * is pressed first uses up the callback. A typed secret sits in one shared string that the field
 * writes and the Continue button reads; it is wiped when it is replaced, sent or dropped.
 */
#include "Keyminder/AgentSheetView.h"

#include <memory>

#include "Outside/UI/Views.h"

namespace outside::keyminder {

using namespace outside::ui;

Element agentSheetView(const SheetQuestion& question, std::function<void(SheetAnswer)> answer) {
    // A sheet answers once: a second click while the window closes changes nothing.
    auto once = std::make_shared<std::function<void(SheetAnswer)>>(std::move(answer));
    auto reply = [once](SheetAnswer a) {
        if (!*once) return;
        // The callback is moved out before it runs, so a click that arrives during the call
        // already finds nothing to run. A moved-from std::function has an unspecified state, hence
        // the explicit reset on the next line.
        auto f = std::move(*once);
        *once = nullptr;
        f(a);
        wipePIN(a.pin);
    };
    std::vector<Element> rows;
    if (question.kind == SheetQuestion::Kind::chooseLoginChoice) {
        rows.push_back(Text("Sign in to " + question.relyingParty + " with a passkey?").font(Font{Font::Style::headline}));
        for (std::size_t i = 0; i < question.choices.size(); ++i) {
            // The answer names the choice by its position, so the index is only meaningful against
            // the same, unreordered question.choices.
            rows.push_back(Button(question.choices[i], [reply, i] { reply(SheetAnswer{true, i}); })
                               .accessibilityIdentifier("sheet.choice." + std::to_string(i)));
        }
    } else if (question.kind == SheetQuestion::Kind::enterPIN || question.kind == SheetQuestion::Kind::enterLoginPassword) {
        const bool pin = question.kind == SheetQuestion::Kind::enterPIN;
        rows.push_back(Text(pin ? "Enter your security key's PIN to continue with " + question.relyingParty + "."
                                : "Enter your login password to sign in to " + question.relyingParty + ".")
                           .font(Font{Font::Style::headline}));
        if (question.pinWasWrong) rows.push_back(Text("The PIN was wrong.").accessibilityIdentifier("sheet.pin.wrong"));
        if (question.pinRetriesLeft) {
            const auto left = *question.pinRetriesLeft;
            rows.push_back(Text(std::to_string(left) + (left == 1 ? " try left" : " tries left")).accessibilityIdentifier("sheet.pin.retries"));
        }
        // What is typed lives here until it is sent, then is wiped.
        auto typed = std::shared_ptr<std::string>(new std::string, [](std::string* secret) {
            wipePIN(*secret);
            delete secret;
        });
        rows.push_back(SecureField(pin ? "PIN" : "Login password", Binding<std::string>([typed] { return *typed; }, [typed](std::string secret) {
                                           wipePIN(*typed);
                                           *typed = std::move(secret);
                                           // Moving a short string may copy its characters and
                                           // leave them in the source, so the parameter is wiped
                                           // even after the move.
                                           wipePIN(secret);
                                       })).accessibilityIdentifier(pin ? "sheet.pin" : "sheet.password"));
        rows.push_back(Button("Continue", [reply, typed] {
                           if (typed->empty()) return;  // nothing typed yet: the sheet stays up
                           SheetAnswer answer{true, std::nullopt, *typed};
                           // The answer holds its own copy by now, so the shared one need not wait
                           // for the view to go.
                           wipePIN(*typed);
                           reply(std::move(answer));
                       }, ButtonRole::confirm).accessibilityIdentifier("sheet.continue"));
    } else {
        rows.push_back(Text("Create a passkey for " + question.relyingParty + "?").font(Font{Font::Style::headline}));
        rows.push_back(Text("Account: " + question.userName));
        rows.push_back(Button("Create Passkey", [reply] { reply(SheetAnswer{true, std::nullopt}); }, ButtonRole::confirm)
                           .accessibilityIdentifier("sheet.create"));
    }
    // Added after the branches, so every kind of question can be cancelled. It sends a default
    // answer, where the other buttons pass true first.
    rows.push_back(Button("Cancel", [reply] { reply(SheetAnswer{}); }, ButtonRole::cancel).accessibilityIdentifier("sheet.cancel"));
    return VStack(std::move(rows), 12).padding(20);
}

}  // namespace outside::keyminder
