// What the function of a program run did, in words, for the line the menu
// shell shows under its menu when the program has ended: the function's
// own summary ("Account 12: 5 transactions updated, ...") and, for a
// function that prints, why nothing was printed when no page came out. The
// pages printed themselves are counted by the printer module; the program
// layer writes the whole result where the shell asked (ORB_RESULT).
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kResultVariable = "ORB_RESULT";

struct RunResultState {
    std::vector<std::string> lines;  // the function's summary, in order
    std::string not_printed;         // why no page was printed, when none was
    friend bool operator==(const RunResultState&, const RunResultState&) = default;
};
RunResultState& run_result();
void reset_run_result();

// Adds a line to the summary.
void result_line(std::string text);
// Why the function printed nothing ("no ticker was chosen"); the last one
// given is kept.
void result_not_printed(std::string why);
