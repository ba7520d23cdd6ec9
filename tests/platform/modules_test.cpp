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
#include "render/dot_encoder.h"
#include "render/png_codec.h"
#include "support/installation.h"
#include "support/shell.h"
#include "support/tmux.h"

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
    const auto* dots = static_cast<const DotEncoder*>(module_symbol(kChafaModule, "orb_dot_encoder", why));
    ASSERT_NE(dots, nullptr) << why;
    EXPECT_NE(dots->encode, nullptr);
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

// Without its module a job fails with a message naming the module, and the
// program goes on: orbrender writes no picture and says why.
TEST(Modules, AJobWhoseModuleIsMissingFailsWithItsName) {
    const fs::path home = make_temp_dir("orb-no-modules");
    ASSERT_FALSE(home.empty());
    fs::create_directory(home / "modules");
    std::ofstream(home / "page.prn") << "Hello\r\n\f";
    const std::string env = "ORB_MODULE_DIR=" + shell_quote((home / "modules").string()) + " ";
    const auto [status, out] =
        run_command("cd " + shell_quote(home.string()) + " && " + env +
                    shell_quote(built_program("tools/orbrender/orbrender").string()) + " --type OTH page.prn 2>&1");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("PNG pictures need the module orb-png.so, which is not installed (looked in " +
                       (home / "modules").string() + "/)."),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(home / "page-1.png"));
    // With the module, the same job writes its page.
    const auto [made, told] =
        run_command("cd " + shell_quote(home.string()) + " && " +
                    shell_quote(built_program("tools/orbrender/orbrender").string()) + " --type OTH page.prn 2>&1");
    EXPECT_EQ(made, 0) << told;
    EXPECT_TRUE(fs::exists(home / "page-1.png"));

    const auto [listed, queues] =
        run_command(env + shell_quote(built_program("tools/orbinstall/orbinstall").string()) + " --list-printers 2>&1");
    EXPECT_NE(queues.find("Printing to a print queue needs the module orb-cups.so, which is not installed"),
              std::string::npos)
        << queues;
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
