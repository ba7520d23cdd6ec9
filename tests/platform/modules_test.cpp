// The modules of the suite: found in the build tree by a program of it, and
// what a module that is missing, broken or of another version says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/modules.h"
#include "printer/print_queues.h"
#include "render/pdf_writer.h"
#include "render/png_codec.h"

namespace {

namespace fs = std::filesystem;

TEST(Modules, TheSuitesModulesLoadWithTheirTables) {
    std::string why;
    const auto* pdf = static_cast<const PdfWriter*>(module_symbol(kPdfModule, "orb_pdf_writer", why));
    ASSERT_NE(pdf, nullptr) << why;
    EXPECT_NE(pdf->open, nullptr);
    EXPECT_NE(pdf->close, nullptr);
    const auto* queues = static_cast<const PrintQueues*>(module_symbol(kPrintQueueModule, "orb_print_queues", why));
    ASSERT_NE(queues, nullptr) << why;
    EXPECT_NE(queues->follow, nullptr);
    const auto* png = static_cast<const PngCodec*>(module_symbol(kPngModule, "orb_png_codec", why));
    ASSERT_NE(png, nullptr) << why;
    EXPECT_NE(png->decode, nullptr);
    // Loaded once: asked again, the same table.
    EXPECT_EQ(module_symbol(kPdfModule, "orb_pdf_writer", why), pdf);
}

TEST(Modules, AMissingBrokenOrOtherModuleIsToldByName) {
    std::string why;
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(module_symbol("orb-nosuch.so", "orb_table", why), nullptr);
        EXPECT_NE(why.find("the module orb-nosuch.so, which is not installed (looked in "), std::string::npos) << why;
    }

    why.clear();
    EXPECT_EQ(module_symbol(kPdfModule, "orb_no_such_table", why), nullptr);
    EXPECT_NE(why.find("lacks orb_no_such_table"), std::string::npos) << why;

    // A file of the module's name that is no shared library, beside the program.
    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string name = "orb-broken-" + std::to_string(::getpid()) + ".so";
    std::ofstream(here / name) << "not a module\n";
    why.clear();
    EXPECT_EQ(module_symbol(name, "orb_table", why), nullptr);
    EXPECT_NE(why.find("the module " + (here / name).string() + ", which does not load: "), std::string::npos) << why;
    fs::remove(here / name);
}

}  // namespace
