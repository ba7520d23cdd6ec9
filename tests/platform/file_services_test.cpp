/*
 * Checks the file calls that keep DOS manners on a file system where upper and lower case are
 * different names. Searches, deletes, renames and path lookups take a name in any case, find its
 * real spelling on disk and answer with DOS status codes. The tests on disk compare both the
 * status and the files left afterwards. The last two tests touch no files: they check pattern
 * matching and which names may serve as symbol file names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "support/installation.h"

namespace {

namespace fs = std::filesystem;

// The paths in these tests are relative and DATA is not created here, so the tests count on the
// base class having set up both.
class FileServicesTest : public InstallationTest {};

// Collects the matches of one pattern in the order the search gives them. The one SearchArea
// carries the position from find_first to each find_next, so it must stay the same object for the
// whole loop.
std::vector<std::string> search(const std::string& pattern, uint8_t attributes) {
    std::vector<std::string> names;
    SearchArea area;
    int status = find_first(pattern, attributes, area);
    while (status == kDosOk) {
        names.emplace_back(area.name.data());
        status = find_next(area);
    }
    // A search that stopped for another reason, such as a missing directory, fails here instead of
    // passing as an empty list.
    EXPECT_EQ(status, kDosNoMoreFiles) << pattern;
    EXPECT_EQ(find_next(area), kDosNoMoreFiles) << pattern;  // and stays at the end
    return names;
}

TEST_F(FileServicesTest, SearchMatchesWithoutCaseAndSkipsDirectories) {
    write_file("DATA/a.DAT", std::string(512, 'x'));
    write_file("DATA/B.dat", "b");
    write_file("DATA/c.txt", "c");
    write_file("DATA/longername1.dat", "too long for 8.3");
    write_file("DATA/.hidden.dat", "h");
    fs::create_directory("DATA/DIR.DAT");
    // The order is by byte value, not by creation or alphabet: 'B' (0x42) comes before 'a' (0x61).
    EXPECT_EQ(search("DATA/*.dat", kAttrArchive), (std::vector<std::string>{"B.dat", "a.DAT"}));
    // 0x27 holds the archive bit 0x20 and the three low bits but not the directory bit 0x10, so
    // DIR.DAT stays out; so does the name with the leading dot.
    EXPECT_EQ(search("data/*.DAT", 0x27), (std::vector<std::string>{"B.dat", "a.DAT"}));
    EXPECT_EQ(search("DATA/*.dat", kAttrArchive | kAttrDirectory),
              (std::vector<std::string>{"B.dat", "DIR.DAT", "a.DAT"}));
    EXPECT_EQ(search("DATA/?.*", kAttrArchive), (std::vector<std::string>{"B.dat", "a.DAT", "c.txt"}));

    SearchArea area;
    // A pattern without wildcards also goes through the search, and the area reports the spelling
    // on disk, not the one asked for.
    ASSERT_EQ(find_first("DATA/A.DAT", kAttrArchive, area), kDosOk);
    EXPECT_STREQ(area.name.data(), "a.DAT");
    EXPECT_EQ(area.size, 512u);
    EXPECT_EQ(area.attribute, kAttrArchive);
}

TEST_F(FileServicesTest, SearchFailures) {
    SearchArea area;
    // A directory without a match and a directory that is missing give different codes, so a
    // caller can tell them apart.
    EXPECT_EQ(find_first("DATA/*.dat", kAttrArchive, area), kDosNoMoreFiles);
    EXPECT_EQ(find_first("NOWHERE/*.dat", kAttrArchive, area), kDosPathNotFound);
}

TEST_F(FileServicesTest, FileExistsOnlyForFiles) {
    write_file("DATA/XYZ.dat", "x");
    EXPECT_EQ(file_exists("DATA/XYZ.dat"), 1);
    EXPECT_EQ(file_exists("data/xyz.DAT"), 1);
    EXPECT_EQ(file_exists("DATA"), 0);
    EXPECT_EQ(file_exists("DATA/"), 0);
    EXPECT_EQ(file_exists("DATA/ABC.dat"), 0);
    EXPECT_EQ(file_exists(""), 0);
}

TEST_F(FileServicesTest, DeleteAndRenameResolveCase) {
    write_file("DATA/seclist.dat", "s");
    EXPECT_EQ(file_delete("DATA/SECLIST.DAT"), kDosOk);
    EXPECT_FALSE(fs::exists("DATA/seclist.dat"));
    EXPECT_EQ(file_delete("DATA/SECLIST.DAT"), kDosFileNotFound);
    EXPECT_EQ(file_delete("NOWHERE/SECLIST.DAT"), kDosPathNotFound);
    // A directory is refused, not removed, and the code differs from that of a missing file.
    EXPECT_EQ(file_delete("DATA"), kDosAccessDenied);
    EXPECT_TRUE(fs::is_directory("DATA"));

    write_file("DATA/old.dat", "o");
    write_file("DATA/TAKEN.DAT", "t");
    EXPECT_EQ(file_rename("DATA/OLD.DAT", "DATA/NEW.dat"), kDosOk);
    EXPECT_EQ(read_text_file("DATA/NEW.dat"), "o");  // the new file gets the name as spelled
    // An existing file of the new name (in any case) is never replaced.
    EXPECT_EQ(file_rename("DATA/NEW.dat", "DATA/taken.dat"), kDosAccessDenied);
    EXPECT_EQ(read_text_file("DATA/TAKEN.DAT"), "t");
    EXPECT_EQ(file_rename("DATA/GONE.DAT", "DATA/X.DAT"), kDosFileNotFound);
    // Renaming to another spelling of the same name changes the spelling.
    EXPECT_EQ(file_rename("DATA/new.dat", "DATA/NEW.DAT"), kDosOk);
    // One entry for each file shows that the change of spelling left no second copy behind.
    EXPECT_EQ(directory_entries("DATA"), (std::vector<std::string>{"NEW.DAT", "TAKEN.DAT"}));
}

TEST_F(FileServicesTest, ResolvePathPrefersExactThenAnyCase) {
    fs::create_directory("Prices");
    write_file("Prices/IBM.dat", "i");
    EXPECT_EQ(resolve_path("PRICES/ibm.DAT"), "Prices/IBM.dat");
    // For a file that does not exist yet, the directory part still takes its real spelling while
    // the last part stays as given. With no such directory the whole path comes back unchanged.
    EXPECT_EQ(resolve_path("prices/NEW.DAT"), "Prices/NEW.DAT");
    EXPECT_EQ(resolve_path("MISSING/NEW.DAT"), "MISSING/NEW.DAT");
    EXPECT_EQ(resolve_path("Prices/IBM.dat"), "Prices/IBM.dat");
}

TEST_F(FileServicesTest, DirectoryNamesResolveFromOneReadingAndFollowTheirRenames) {
    fs::create_directory("Quotes");
    write_file("Quotes/ibm.dat", "i");
    // Two files that differ only in case make the lookup ambiguous on purpose; this needs a file
    // system that tells the two names apart.
    write_file("Quotes/IBM.DAT", "I");
    write_file("Quotes/acme.dat", "a");
    DirectoryNames names("QUOTES");
    ASSERT_TRUE(names.opened());
    EXPECT_EQ(names.directory(), "Quotes/");
    EXPECT_EQ(names.find("ibm.dat"), "ibm.dat") << "the exact spelling first";
    // Neither file is spelled Ibm.Dat, so byte order decides: 'I' (0x49) comes before 'i' (0x69).
    EXPECT_EQ(names.find("Ibm.Dat"), "IBM.DAT") << "else the first in name order";
    EXPECT_EQ(names.find("ACME.DAT"), "acme.dat");
    EXPECT_EQ(names.find("NEW.DAT"), "");
    // No file is spelled exactly IBM.dat, but two match it without case, and that is enough to
    // refuse.
    EXPECT_EQ(names.rename("acme.dat", "IBM.dat"), kDosAccessDenied) << "never over another file";
    EXPECT_EQ(names.rename("acme.dat", "ACME2.DAT"), kDosOk);
    // The object's own rename has to update its list as well as the disk: the old name is gone and
    // the new one is found without a second reading.
    EXPECT_EQ(names.find("acme.dat"), "");
    EXPECT_EQ(names.find("acme2.dat"), "ACME2.DAT");
    EXPECT_EQ(read_text_file("Quotes/ACME2.DAT"), "a");
    EXPECT_EQ(names.rename("ACME2.DAT", "acme2.dat"), kDosOk) << "another spelling of its own name";
    EXPECT_EQ(directory_entries("Quotes"), (std::vector<std::string>{"IBM.DAT", "acme2.dat", "ibm.dat"}));
    // A file made after the reading is still never replaced.
    write_file("Quotes/LATE.DAT", "l");
    // The list was read before LATE.DAT was made, so the refusal cannot come from the list alone.
    EXPECT_EQ(names.rename("acme2.dat", "LATE.DAT"), kDosAccessDenied);
    EXPECT_EQ(read_text_file("Quotes/LATE.DAT"), "l");
    EXPECT_FALSE(DirectoryNames("NOWHERE").opened());
}

TEST(FileNames, PatternsAndSafeNames) {
    EXPECT_TRUE(dos_pattern_match("*.dat", "a.DAT"));
    // As in DOS, *.* also matches a name that has no dot.
    EXPECT_TRUE(dos_pattern_match("*.*", "README"));
    EXPECT_TRUE(dos_pattern_match("PFT??.IDX", "pft12.idx"));
    EXPECT_FALSE(dos_pattern_match("*.dat", "a.data"));
    // Each question mark stands for one character at most, so two of them cannot cover the three
    // digits.
    EXPECT_FALSE(dos_pattern_match("PFT??.IDX", "PFT123.IDX"));
    for (const char* ok : {"IBM", "BRK-B", "a1"}) EXPECT_TRUE(is_safe_file_name(ok)) << ok;
    for (const char* bad : {"", "../X", "A/B", "A.B", "A B", "\x81"}) EXPECT_FALSE(is_safe_file_name(bad)) << bad;
}

// PFT is reserved only when nothing but digits follows, and at least one: PFT1 is, PFT and PFT1A
// are not. The other reserved names must match whole, in any case, so SECLISTS stays free.
TEST(FileNames, ReservedNamesAreNeverSymbols) {
    struct Case {
        const char* name;
        bool reserved;
    };
    const Case cases[] = {
        {"SECLIST", true},  {"seclist", true}, {"AccList", true}, {"ACCTCODE", true},
        {"acctcode", true}, {"PFT1", true},    {"pft12", true},   {"PFT0007", true},
        {"PFT", false},     {"PFTX", false},   {"PFT1A", false},  {"SECLISTS", false},
        {"ACCT", false},    {"SEC", false},    {"IBM", false},    {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_reserved_data_name(c.name), c.reserved) << c.name;
        // Only this direction holds: the empty name is not reserved and still is no symbol name,
        // as the last list shows.
        if (c.reserved) {
            EXPECT_FALSE(is_symbol_file_name(c.name)) << c.name;
        }
    }
    for (const char* ok : {"IBM", "BRK-B", "PFT", "PFTX", "a1"}) EXPECT_TRUE(is_symbol_file_name(ok)) << ok;
    for (const char* bad : {"", "A.B", "\x1b[31m", " SP"}) EXPECT_FALSE(is_symbol_file_name(bad)) << bad;
}

}  // namespace
