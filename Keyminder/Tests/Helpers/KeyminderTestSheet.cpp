// A sheet program for the agent's process tests, standing where a person would: it records
// each question it is shown (one line in $XDG_DATA_HOME/keyminder-sheet-questions.jsonl) and
// answers what $XDG_DATA_HOME/keyminder-sheet-answer says: "cancel" refuses, "choice N" picks
// the N-th passkey, "pin P" types P into a PIN or login password question, anything else (or
// no file) agrees or picks the first passkey (a PIN or password question then has nothing
// typed, which refuses it).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "Keyminder/AgentSheetPresenter.h"

int main() {
    std::string line;
    if (!std::getline(std::cin, line)) return 2;
    auto question = outside::keyminder::decodeSheetQuestion(line);
    if (!question) return 2;
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string directory = data != nullptr ? data : ".";
    std::ofstream(directory + "/keyminder-sheet-questions.jsonl", std::fstream::app) << line << "\n";
    std::string instruction;
    std::getline(std::ifstream(directory + "/keyminder-sheet-answer"), instruction);
    outside::keyminder::SheetAnswer answer{true, std::nullopt};
    if (instruction == "cancel") answer.approved = false;
    else if (question->kind == outside::keyminder::SheetQuestion::Kind::chooseLoginChoice)
        answer.choice = instruction.rfind("choice ", 0) == 0 ? std::stoul(instruction.substr(7)) : 0;
    else if ((question->kind == outside::keyminder::SheetQuestion::Kind::enterPIN ||
              question->kind == outside::keyminder::SheetQuestion::Kind::enterLoginPassword) &&
             instruction.rfind("pin ", 0) == 0)
        answer.pin = instruction.substr(4);
    std::cout << outside::keyminder::encodeSheetAnswer(answer) << std::endl;
    return 0;
}
