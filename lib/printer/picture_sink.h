// The picture sinks of the printer: a setting ending in ".png" writes each
// job's pages as pictures, one ending in ".pdf" each job as a PDF.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class PrinterSink;

// A setting ending in ".png" (any case) that is not a command.
bool is_picture_setting(std::string_view setting);
// A setting ending in ".pdf" (any case) that is not a command.
bool is_pdf_setting(std::string_view setting);
// The picture sink of a ".png" or ".pdf" setting.
std::unique_ptr<PrinterSink> open_picture_sink(const std::string& path, std::string& why);
// The number the next page (".png") or job (".pdf") written for the setting gets.
int next_picture_number(const std::string& path);
