// AutoFill's label words per category, and each category's compiled label pattern matcher: the
// automaton the page's form classification runs over the texts around a control, handed to the
// page as a named buffer of the AutoFill world.
//
// An automaton is a string of 16-bit units: [state count N, inside-word flag, N slots of
// (first, end) transition indexes, then (character, target) pairs sorted by character within
// each state]. A slot whose end is 0 is a match marker holding a match identifier in its first
// unit; a run of markers is followed by the state proper that reads the next character.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Every matcher by its buffer name, compiled once.
const std::vector<std::pair<std::string, std::u16string>>& KRTFieldLabelPatternMatchers();

// A matcher's bytes as its named buffer holds them: each unit little-endian.
std::string KRTFieldLabelPatternMatcherBufferBytes(const std::u16string& automaton);

