/*
 * Turns the percent texts of an account into fractions, and tells a list's record size from its
 * file name.
 */
#include "portfolio/list_layouts.h"

#include <array>
#include <cstdlib>

#include "base/text_buffer.h"

float percent_fraction(std::string_view text) {
    std::array<char, 16> buffer{};
    copy_to_buffer(buffer, text);
    // atoi stops at the first character that is no digit: "12.5" gives 0.12, a text without a
    // leading number 0.
    return static_cast<float>(std::atoi(buffer.data())) / 100.0f;
}

StopLossFractions account_fractions(std::string_view principal, std::string_view profit, std::string_view trigger) {
    return StopLossFractions{percent_fraction(principal), percent_fraction(profit), percent_fraction(trigger)};
}

int16_t list_record_size(std::string_view name) {
    if (equal_ignoring_case(name, "SECLIST") || equal_ignoring_case(name, "ACCLIST")) return kSecurityRecordLength;
    if (name.size() >= 3 && equal_ignoring_case(name.substr(0, 3), "PFT")) return kTransactionRecordLength;
    return 0;
}
