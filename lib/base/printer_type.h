// The printer types of SYSPARMS.IDX: the one enumeration and the one
// reading of a printer type text, for the printer module, the charts, the
// picture sinks, the renderer and the tools.
#pragma once

#include <string_view>

// "HPL" and "HPD" (PCL; HPD with the chart's label lines), "P24" (24-pin)
// and "OTH" (9-pin, and every other printer).
enum class PrinterType { hpl, hpd, p24, oth };

// The type a text names, whatever its case; a text that names none of the
// four is OTH, as the programs print for it.
PrinterType printer_type_from_text(std::string_view text);
// True when the text names one of the four (any case): a type given on a
// tool's command line is refused rather than taken as OTH.
bool names_printer_type(std::string_view text);
// "HPL", "HPD", "P24" or "OTH".
const char* printer_type_text(PrinterType type);
inline bool is_pcl(PrinterType t) { return t == PrinterType::hpl || t == PrinterType::hpd; }
