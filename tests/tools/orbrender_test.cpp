// orbrender over the chart streams of the four printer types: one PNG per
// page whose pixels hold each panel where the printer would put it, and
// clear refusals of damaged or unknown streams.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/installation_settings.h"
#include "chartrpt/chart_stream.h"
#include "chartrpt/chart_page.h"
#include "chartrpt/stock_charts.h"
#include "printer/printer.h"
#include "render/png_pages.h"
#include "render/print_stream.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/screen_test.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

std::string orbrender() { return shell_quote(built_program("tools/orbrender/orbrender").string()); }

// Where a printer of the type puts the dots of one graphics band.
struct Geometry {
    int dot_width;  // picture pixels per graphics column
    int advance;    // pixels from one band to the next
    int x0;         // pixel of graphics column 0
};
Geometry geometry(StreamType t) {
    // 75 dpi; column 15 at 10 per inch lies 112.5 pixels from the logical
    // page's left edge, which a PCL printer puts 1/4 inch (18.75 pixels) in
    // from the sheet's: 131.25, the nearest pixel 131.
    if (is_pcl(t)) return {1, 8, 131};
    if (t == StreamType::p24) return {3, 18, 0};
    return {2, 14, 0};
}

// The panels of the stream, band by band, as the dots each band makes:
// [band][pixel row within the band][column] for the rows the band covers.
struct BandDots {
    std::vector<std::vector<bool>> rows;
};
std::vector<BandDots> band_dots(const std::vector<uint8_t>& stream, StreamType t) {
    std::vector<BandDots> out;
    StreamReader reader(stream, t);
    StreamItem item;
    BandDots pcl;
    while (reader.next(item)) {
        if (item.kind != StreamItem::graphics) continue;
        if (is_pcl(t)) {
            std::vector<bool> row(480);
            for (int x = 0; x < 480; ++x) row[size_t(x)] = item.data[size_t(x / 8)] & (0x80 >> (x % 8));
            pcl.rows.push_back(row);
            if (pcl.rows.size() == 8) {
                out.push_back(pcl);
                pcl = {};
            }
        } else if (t == StreamType::oth) {
            BandDots b;
            b.rows.assign(16, std::vector<bool>(480));  // 8 pins of 2 pixels
            for (int x = 0; x < 480; ++x)
                for (int p = 0; p < 8; ++p)
                    if (item.data[size_t(x)] & (0x80 >> p))
                        b.rows[size_t(2 * p)][size_t(x)] = b.rows[size_t(2 * p + 1)][size_t(x)] = true;
            out.push_back(b);
        } else {
            BandDots b;
            b.rows.assign(24, std::vector<bool>(480));  // 24 pins of 1 pixel
            for (int x = 0; x < 480; ++x)
                for (int p = 0; p < 24; ++p)
                    if (item.data[size_t(3 * x + p / 8)] & (0x80 >> (p % 8))) b.rows[size_t(p)][size_t(x)] = true;
            out.push_back(b);
        }
    }
    return out;
}

class OrbrenderTest : public InstallationTest {
protected:
    void TearDown() override {
        reset_printer_state();
        InstallationTest::TearDown();
    }
    std::vector<uint8_t> chart_stream(const char* type) { return print_fixture_chart(installation(), type); }
};

TEST_F(OrbrenderTest, GoldenChartsBecomeOnePictureEachWithThePanelsInPlace) {
    for (const char* name : {"HPL", "HPD", "P24", "OTH"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(names_printer_type(name));
        const StreamType t = printer_type_from_text(name);
        const std::vector<uint8_t> stream = chart_stream(name);
        const fs::path in = installation().root() / (std::string(name) + ".prn");
        write_file(in, stream);
        const std::string prefix = (installation().root() / (std::string("chart-") + name)).string();
        const auto [status, out] = run_command(orbrender() + " --type " + name + " --out " + shell_quote(prefix) + " " +
                                               shell_quote(in.string()));
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(out, prefix + "-1.png\n");
        EXPECT_FALSE(fs::exists(prefix + "-2.png"));

        PageImage png;
        ASSERT_TRUE(read_page_png(prefix + "-1.png", png));
        const PageImage blank = blank_page(t);
        ASSERT_EQ(png.width, blank.width);
        ASSERT_EQ(png.height, blank.height);
        EXPECT_EQ(png.dpi_x, blank.dpi_x);
        EXPECT_EQ(png.dpi_y, blank.dpi_y);

        // The panels: the frame column 3 runs down each panel without a
        // break, so a run of it finds the panel's top; every band then lies
        // `advance` pixels below the one before, dots of neighbouring bands
        // landing on the same pixels where a printer overlaps them.
        const Geometry g = geometry(t);
        const int frame_x = g.x0 + 3 * g.dot_width;
        std::vector<int> tops;  // runs at least as long as an indicator panel (text is shorter)
        for (int y = 0; y < png.height; ++y) {
            if (!png.at(frame_x, y) || png.at(frame_x, y - 1)) continue;
            int end = y;
            while (png.at(frame_x, end)) ++end;
            if (end - y >= 10 * g.advance) tops.push_back(y);
        }
        ASSERT_EQ(tops.size(), 7u) << "seven panels";
        const std::vector<BandDots> bands = band_dots(stream, t);
        ASSERT_EQ(bands.size(), 90u);
        size_t first_band = 0;
        for (int panel = 0; panel < 7; ++panel) {
            const int n = panel == 0 ? 17 : 11;
            const int height = (n - 1) * g.advance + int(bands[first_band].rows.size());
            std::vector<std::vector<bool>> want(size_t(height), std::vector<bool>(480 * size_t(g.dot_width)));
            for (int b = 0; b < n; ++b)
                for (size_t r = 0; r < bands[first_band + size_t(b)].rows.size(); ++r)
                    for (int x = 0; x < 480; ++x)
                        if (bands[first_band + size_t(b)].rows[r][size_t(x)])
                            for (int c = 0; c < g.dot_width; ++c)
                                want[size_t(b * g.advance) + r][size_t(x * g.dot_width + c)] = true;
            // Below the last band's advance the axis strip may print over
            // the band's lowest pins: there a dot must show, a gap need not.
            const int exact = (n - 1) * g.advance + std::min(g.advance, int(bands[first_band].rows.size()));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < 480 * g.dot_width; ++x) {
                    const uint8_t got = png.at(g.x0 + x, tops[size_t(panel)] + y);
                    if (y < exact || want[size_t(y)][size_t(x)]) {
                        ASSERT_EQ(got, want[size_t(y)][size_t(x)] ? 1 : 0)
                            << "panel " << panel << " pixel row " << y << " column " << x;
                    }
                }
            first_band += size_t(n) + 1;  // and the axis strip
        }
        // The same page straight from the renderer.
        StreamError error;
        int pages = 0;
        render_print_stream(
            stream, t,
            [&](const PageImage& page, int) {
                ++pages;
                EXPECT_TRUE(page.pixels == png.pixels) << "the PNG holds the rendered page";
            },
            error);
        EXPECT_EQ(pages, 1);
    }
}

// A PCL printer puts column 0 of the logical page 1/4 inch in from the
// sheet's left edge on letter paper and 71/300 inch on A4, and a dot on the
// 75-dpi picture lands on the pixel nearest its place.
TEST_F(OrbrenderTest, PclDotsLandWhereThePrinterPutsThem) {
    // One 75-dpi raster dot at the first line's baseline (187.5/300 inch
    // down: pixel row 46.875), then one 30/300 inch (a column) further right.
    const std::string dot =
        "\x1b"
        "E\x1b*t75R\x1b*r1A\x1b*b1W\x80\x1b*rB";
    const std::string moved =
        "\x1b"
        "E\x1b&a1C\x1b*t75R\x1b*r1A\x1b*b1W\x80\x1b*rB";
    const struct {
        PaperSize paper;
        const std::string& stream;
        int x, y;
    } cases[] = {
        {PaperSize::letter, dot, 19, 47},    // 75/4 = 18.75
        {PaperSize::letter, moved, 26, 47},  // (75 + 30)/4 = 26.25
        {PaperSize::a4, dot, 18, 47},        // 71/4 = 17.75
    };
    for (const auto& c : cases) {
        installation_settings().paper = c.paper;
        StreamError error;
        std::vector<std::pair<int, int>> dots;
        const std::vector<uint8_t> bytes(c.stream.begin(), c.stream.end());
        render_print_stream(
            bytes, StreamType::hpl,
            [&](const PageImage& page, int) {
                for (int y = 0; y < page.height; ++y)
                    for (int x = 0; x < page.width; ++x)
                        if (page.at(x, y)) dots.emplace_back(x, y);
            },
            error);
        EXPECT_FALSE(error.failed) << error.message;
        EXPECT_EQ(dots, (std::vector<std::pair<int, int>>{{c.x, c.y}}));
    }
    installation_settings().paper = PaperSize::letter;
}

TEST_F(OrbrenderTest, DamagedOrUnknownStreamsWriteNoPicture) {
    const std::vector<uint8_t> chart = chart_stream("HPL");
    const struct {
        const char* name;
        std::string bytes;
        const char* type;
        const char* message;
    } cases[] = {
        {"cut inside raster data", std::string(chart.begin(), chart.begin() + 600), "HPL",
         "inside graphics data at byte"},
        {"cut inside an escape",
         "\x1b"
         "E\x1b&l68",
         "HPD", "ends inside an escape sequence"},
        {"PCL read as dot matrix", std::string(chart.begin(), chart.end()), "OTH", "Unknown printer command"},
        {"dot-matrix graphics too short", "\x1bK\xe0\x01\x01\x02", "OTH", "inside graphics data"},
        {"24-pin graphics on a 9-pin printer", std::string("\x1b*\x20\x01\x00\x01\x02\x03", 8), "OTH",
         "24-pin graphics"},
        {"control byte no printer knows",
         "ab\x05"
         "cd",
         "P24", "Unknown control byte 5"},
    };
    for (const auto& c : cases) {
        const fs::path in = installation().root() / "bad.prn";
        write_file(in, c.bytes);
        const std::string prefix = (installation().root() / "bad").string();
        const auto [status, out] = run_command(orbrender() + " --type " + c.type + " --out " + shell_quote(prefix) +
                                               " " + shell_quote(in.string()) + " 2>&1");
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        EXPECT_NE(out.find("is not a readable"), std::string::npos) << c.name << ": " << out;
        EXPECT_FALSE(fs::exists(prefix + "-1.png")) << c.name;
    }
}

// The printer type of SYSPARMS.IDX is one reading everywhere: case does not
// matter, and a type none of the four is OTH for the chart page, the
// picture sink and orbrender alike.
TEST_F(OrbrenderTest, APrinterTypeInAnyCaseChartsToPicturesAndRenders) {
    const struct {
        const char* stored;
        const char* as;
    } cases[] = {{"hpl", "HPL"}, {"Hpd", "HPD"}, {"p24", "P24"}, {"oth", "OTH"}, {"LPT", "OTH"}, {"", "OTH"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::vector<uint8_t> stream = chart_stream(c.stored);
        EXPECT_EQ(stream, chart_stream(c.as)) << "the chart page prints the type it names";

        // The same chart to a .png path: every page becomes a picture.
        SysParms parms = test_system_parameters();
        parms.printer_type = c.stored;
        installation().write_system_parameters(parms);
        load_system_parameters();
        fs::remove_all("pictures");
        fs::create_directory("pictures");
        setenv(kPrinterVariable, "pictures/chart.png", 1);
        run_with_keys("ACME{Enter}{Esc}", &run_stock_charts);
        EXPECT_FALSE(printer_state().failed);
        reset_printer_state();
        unsetenv(kPrinterVariable);
        EXPECT_EQ(directory_entries("pictures"), std::vector<std::string>{"chart-1.png"});

        // orbrender without --type reads the installation's type as the
        // programs do: the picture of --type with the type it names.
        const fs::path in = installation().root() / "chart.prn";
        write_file(in, std::string(stream.begin(), stream.end()));
        const auto [status, out] = run_command(orbrender() + " --out stored " + shell_quote(in.string()) + " 2>&1");
        EXPECT_EQ(status, 0) << out;
        const auto [named_status, named_out] =
            run_command(orbrender() + " --type " + c.as + " --out named " + shell_quote(in.string()) + " 2>&1");
        EXPECT_EQ(named_status, 0) << named_out;
        PageImage stored, named, sink;
        ASSERT_TRUE(read_page_png("stored-1.png", stored));
        ASSERT_TRUE(read_page_png("named-1.png", named));
        ASSERT_TRUE(read_page_png("pictures/chart-1.png", sink));
        EXPECT_TRUE(stored.pixels == named.pixels);
        EXPECT_TRUE(sink.pixels == named.pixels) << "the picture sink draws the same page";
    }
}

TEST_F(OrbrenderTest, TypeFromTheInstallationAndStreamFromStandardInput) {
    SysParms parms = test_system_parameters();
    parms.printer_type = "OTH";
    installation().write_system_parameters(parms);
    // Two pages of report text: a form feed between them.
    write_file("report.prn", std::string("STOP LOSS REPORT\r\n\x0c"
                                         "PROFIT MANAGER REPORT\r\n\x0c"));
    const auto [status, out] = run_command(orbrender() + " < report.prn");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "page-1.png\npage-2.png\n");
    PageImage p;
    ASSERT_TRUE(read_page_png("page-1.png", p));
    EXPECT_EQ(p.dpi_x, 120) << "the 9-pin picture";
    EXPECT_TRUE(p.marked) << "the text is drawn";

    const auto [bad_type, message] = run_command(orbrender() + " --type LPT report.prn 2>&1");
    EXPECT_EQ(bad_type, 2);
    EXPECT_NE(message.find("unknown printer type"), std::string::npos) << message;
    EXPECT_EQ(run_command(orbrender() + " --help").first, 0);
}

}  // namespace
