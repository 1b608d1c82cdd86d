#pragma once
// The batch tool's own words in the user's language: Chinese when the
// locale is Chinese (LC_ALL, else LC_MESSAGES, else LANG starting with
// "zh"), English otherwise. Exit statuses and machine-readable output (list,
// the "*"/"#" lines, the problem and change lines) are the same in both.

#include <string>

namespace batch {

bool chineseLocale();
// A text of the tool, given in English: the Chinese one in a Chinese locale.
std::string say(const std::string& english);
// A phase's name, given in Chinese: the English one outside a Chinese locale.
std::string phaseName(const std::string& chinese);

} // namespace batch
