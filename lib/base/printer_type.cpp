/*
 * Translates between printer type texts and the enumeration through one table searched in both
 * directions, ignoring case when reading a text.
 */
#include "base/printer_type.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text_buffer.h"

namespace {

constexpr std::array<std::pair<const char*, PrinterType>, 4> kPrinterTypes{
    {{"HPL", PrinterType::hpl}, {"HPD", PrinterType::hpd}, {"P24", PrinterType::p24}, {"OTH", PrinterType::oth}}};

}  // namespace

bool names_printer_type(std::string_view text) {
    return std::any_of(kPrinterTypes.begin(), kPrinterTypes.end(),
                       [&](const auto& t) { return equal_ignoring_case(text, t.first); });
}

// OTH comes back both for its own name and for an unknown text; names_printer_type tells the two
// apart.
PrinterType printer_type_from_text(std::string_view text) {
    for (const auto& [name, type] : kPrinterTypes)
        if (equal_ignoring_case(text, name)) return type;
    return PrinterType::oth;
}

const char* printer_type_text(PrinterType type) {
    for (const auto& [name, t] : kPrinterTypes)
        if (t == type) return name;
    return "OTH";
}
