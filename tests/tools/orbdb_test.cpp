// The orbdb tool run as a user runs it: load, dump and verify of a pair.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <chrono>
#include <thread>

#include "storage/block_file.h"
#include "storage/codec.h"
#include "support/crash_run.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

// Runs the built orbdb program in a scratch folder and checks its exit status, its messages and
// the bytes it leaves. A test writes a CSV, loads it into a pair (.IDX and .DAT) under DATA, then
// dumps, verifies or rebuilds that pair by its relative name. Between runs some tests damage
// single blocks through the storage library, and others fork a child that writes the pair and is
// killed. SetUp must make the folder before any of this, and TearDown removes it with everything
// in it.
class Orbdb : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = fs::path(ORB_BINARY_DIR) / "tools" / "orbdb" / "orbdb";
        // The skip leaves SetUp here with dir_ still empty. TearDown runs all the same, and
        // removing an empty path removes nothing.
        if (!fs::exists(tool_)) GTEST_SKIP() << "orbdb not built";
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders. A folder left under the same name is cleared first.
        dir_ = fs::temp_directory_path() / ("orb_orbdb_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "DATA");
    }
    void TearDown() override { fs::remove_all(dir_); }

    ToolRun run(const std::string& args) { return run_in_directory(dir_.string(), tool_.string(), args); }
    // Read as binary so that bytes compare exactly. A file that does not exist reads as an empty
    // string, so a pair without a journal can still be compared before and after a run.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The stream is a temporary: it is flushed and closed at the end of the statement, before the
    // tool is started on the file.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    fs::path tool_, dir_;
};

const char* const kPortfolioHeader =
    "number,date,direction,security_type,ticker,quantity,price,amount,fees,total,link,status,current_price,highest,"
    "lowest,"
    "price_date,units\n";

TEST_F(Orbdb, HelpNamesTheCommands) {
    const ToolRun r = run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word :
         {"verify NAME", "dump NAME --layout", "load NAME --layout", "seclist", "acclist", "portfolio"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // An unknown command is status 2, apart from the status 1 of a load that refused some rows.
    EXPECT_EQ(run("frobnicate DATA/X").status, 2);
}

TEST_F(Orbdb, LoadRefusesBadRowsByLineAndDumpGivesTheRestBackInKeyOrder) {
    const std::string good2 =
        "1001,03/02/26,B,S,IBM,100,125.5000,1255000.00,9.95,1255009.95,0,A,126.2500,130.0000,120.0625,03/02/26,1\n";
    // The harder of the two good rows: a ticker with a comma needs its quotes back in the dump,
    // and the dates lie on both sides of the turn of the century.
    const std::string good1 =
        "1000,12/31/99,S,E,\"A,B\",5,0.0625,31.25,1.00,30.25,0,A,0.0625,0.0625,0.0625,01/05/00,100\n";
    write("in.csv", std::string(kPortfolioHeader) + good2 +
                        "1002,13/01/26,B,S,XX,1,1,1,1,1,0,A,1,1,1,03/02/26,1\n"         // line 3: month 13
                        "1003,03/02/26,B,S,XX,1,1.23456,1,1,1,0,A,1,1,1,03/02/26,1\n"   // line 4: 5 decimals
                        "1004,03/02/26,B,S,XX,1,1,-5.00,1,1,0,A,1,1,1,03/02/26,1\n"     // line 5: negative money
                        "1005,03/02/26,X,S,XX,1,1,1,1,1,0,A,1,1,1,03/02/26,1\n"         // line 6: direction
                        "1006,03/02/26,B,S,XX\n"                                        // line 7: too few cells
                        "1007,03/02/26,B,S,XX,1,1.0512,1,1,1,0,A,1,1,1,03/02/26,1\n" +  // line 8: 512/10000 reads as 0
                        good1);
    const ToolRun load = run("load DATA/PFT12 --layout portfolio in.csv");
    // Status 1 tells that rows were refused; the good rows before and after them are stored
    // nevertheless.
    EXPECT_EQ(load.status, 1);
    for (int line : {3, 4, 5, 6, 7, 8})
        EXPECT_NE(load.err.find("in.csv:" + std::to_string(line) + ":"), std::string::npos) << line;
    EXPECT_EQ(load.err.find("in.csv:2:"), std::string::npos);
    EXPECT_EQ(load.err.find("in.csv:9:"), std::string::npos);

    const ToolRun dump = run("dump DATA/PFT12 --layout portfolio");
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.out, std::string(kPortfolioHeader) + good1 + good2);
    // The stored bytes of transaction 1001, record 1.
    const std::string dat = read(dir_ / "DATA" / "PFT12.DAT");
    // Records are 64 bytes and lie in the order they were loaded, so record 1 is transaction 1001
    // although 1000 comes first by key.
    ASSERT_GE(dat.size(), 64u);
    const std::string rec = dat.substr(0, 64);
    EXPECT_EQ(rec.substr(2, 2), "BS");
    // The length is given because a string built from the literal alone would end at its zero byte
    // and lose the padding.
    EXPECT_EQ(rec.substr(4, 4), std::string("IBM\0", 4));
    // Numbers are stored low byte first: 88 13 is 0x1388 = 5000, the .5000 of 125.5000 in
    // ten-thousandths. In the same way 60 FA 7A 07 below is 0x077AFA60 = 125500000.
    EXPECT_EQ(rec.substr(14, 4), std::string("\x7D\xFF\x88\x13", 4));  // 125 with the marker, 5000
    EXPECT_EQ(rec.substr(18, 4), std::string("\x60\xFA\x7A\x07", 4));  // 125500000 cents

    const ToolRun verify = run("verify DATA/PFT12");
    EXPECT_EQ(verify.status, 0) << verify.out;
    // Two keys for eight rows: a refused row leaves nothing in the index.
    EXPECT_NE(verify.out.find("2 keys"), std::string::npos);
}

// A day the stored form would give back as another day, or a date that does
// not exist, is refused by line; every other row dumps back as it was typed.
TEST_F(Orbdb, LoadRefusesDatesTheStoredFormCannotKeep) {
    struct Case {
        const char* date;
        const char* refusal;  // nullptr: stored
    };
    // Each limit is tried with its neighbour: 12/31/79 is stored and 12/30/79 is not, 09/16/69 is
    // stored and 09/17/69 is not. Year 79 is 1979 and year 69 is 2069. With 01/01/80 as day 0,
    // which puts 04/20/79 at -256, the days kept run from -1 to 32766. The February dates try the
    // calendar itself: 2024 has a 29th, 2025 has not.
    const Case cases[] = {
        {"04/20/79", "outside 12/31/79 to 09/16/69"},  // day -256
        {"04/21/79", "outside"},
        {"12/30/79", "outside"},
        {"12/31/79", nullptr},
        {"01/01/80", nullptr},
        {"09/16/69", nullptr},
        {"09/17/69", "outside"},
        {"12/31/69", "outside"},
        {"02/31/25", "no such date"},
        {"02/29/24", nullptr},
        {"02/29/25", "no such date"},
    };
    std::string csv = "symbol,name,type,market,group,options,status,first_date\n";
    std::string portfolio = kPortfolioHeader;
    for (size_t i = 0; i < std::size(cases); ++i) {
        csv += "S" + std::to_string(i) + ",Name,S,NY,01,Y,A," + cases[i].date + "\n";
        portfolio += std::to_string(1000 + i) + "," + cases[i].date + ",B,S,IBM,1,1,1,1,1,0,A,1,1,1,03/02/26,1\n";
    }
    write("s.csv", csv);
    write("p.csv", portfolio);
    const ToolRun seclist = run("load DATA/SECLIST --layout seclist s.csv");
    const ToolRun pft = run("load DATA/PFT1 --layout portfolio p.csv");
    EXPECT_EQ(seclist.status, 1);
    EXPECT_EQ(pft.status, 1);
    const std::string seclist_dump = run("dump DATA/SECLIST --layout seclist").out;
    const std::string pft_dump = run("dump DATA/PFT1 --layout portfolio").out;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.date);
        const std::string line = ":" + std::to_string(i + 2) + ":";
        for (const ToolRun* r : {&seclist, &pft}) {
            const size_t at = r->err.find(line);
            if (c.refusal == nullptr) {
                EXPECT_EQ(at, std::string::npos) << r->err;
            } else {
                // This must stop the test: substr below would throw if it were given npos as its
                // start.
                ASSERT_NE(at, std::string::npos) << r->err;
                // The reason is looked for only up to the end of this message, because other rows
                // are refused with the same words.
                EXPECT_NE(r->err.substr(at, r->err.find('\n', at) - at).find(c.refusal), std::string::npos) << r->err;
            }
        }
        // The whole row is searched for, with its date as typed. A date stored as another day
        // would fail here even if load had said nothing.
        const bool in_seclist =
            seclist_dump.find("S" + std::to_string(i) + ",Name,S,NY,01,Y,A," + c.date + "\n") != std::string::npos;
        const bool in_pft = pft_dump.find(std::to_string(1000 + i) + "," + c.date + ",B,") != std::string::npos;
        EXPECT_EQ(in_seclist, c.refusal == nullptr) << seclist_dump;
        EXPECT_EQ(in_pft, c.refusal == nullptr) << pft_dump;
    }
}

TEST_F(Orbdb, DumpChangesNothingAndVerifyListsViolations) {
    write("s.csv",
          "symbol,name,type,market,group,options,status,first_date\n"
          "IBM,\"Int'l \"\"Business\"\" Machines\",S,NY,01,Y,A,01/02/90\n"
          "AAPL,Apple,S,NQ,02,N,I,12/12/80\n");
    ASSERT_EQ(run("load DATA/SECLIST --layout seclist s.csv").status, 0);
    // Both files are kept as they were after the load, so that a dump that writes even one byte is
    // noticed.
    const std::string idx = read(dir_ / "DATA" / "SECLIST.IDX"), dat = read(dir_ / "DATA" / "SECLIST.DAT");
    // The name in small letters must find the files SECLIST.IDX and SECLIST.DAT.
    const ToolRun dump = run("dump DATA/seclist --layout seclist");
    EXPECT_EQ(dump.out,
              "symbol,name,type,market,group,options,status,first_date\n"
              "AAPL,Apple,S,NQ,02,N,I,12/12/80\n"
              "IBM,\"Int'l \"\"Business\"\" Machines\",S,NY,01,Y,A,01/02/90\n");
    EXPECT_EQ(read(dir_ / "DATA" / "SECLIST.IDX"), idx);
    EXPECT_EQ(read(dir_ / "DATA" / "SECLIST.DAT"), dat);
    EXPECT_EQ(run("verify DATA/SECLIST").status, 0);

    {
        // The inner braces end the life of f before orbdb opens the same file.
        BlockFile f = open_existing_file((dir_ / "DATA" / "SECLIST.IDX").string());
        Block b{};
        read_block(f, 2, b);
        b[249] = 200;  // a count no node holds
        write_block(f, 2, b);
    }
    const ToolRun bad = run("verify DATA/SECLIST");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("block 2: 200 keys"), std::string::npos) << bad.out;
    // None of the damaged node's rows are printed, only the header.
    EXPECT_EQ(run("dump DATA/SECLIST --layout seclist").out,
              "symbol,name,type,market,group,options,status,first_date\n");
    // A pair that is not there is status 2; one that is there but damaged is status 1.
    EXPECT_EQ(run("verify DATA/NOSUCH").status, 2);
}

// 300 securities loaded through orbdb: several leaves and two levels.
std::string many_rows() {
    std::string csv = "symbol,name,type,market,group,options,status,first_date\n";
    // The symbols run from S1000 to S3093 (1000 + 299 * 7). All have four digits, so their order
    // as text is their order as numbers and the dump gives the rows in load order.
    for (int i = 0; i < 300; ++i)
        csv += "S" + std::to_string(1000 + i * 7) + ",Name " + std::to_string(i) + ",S,NY,01,Y,A,01/02/90\n";
    return csv;
}

// Overwrites a few bytes of one block and leaves the rest as they were, by reading the block,
// changing it and writing it back. The bytes must fit in the block from offset on.
void patch(const fs::path& file, int block, size_t offset, std::initializer_list<uint8_t> bytes) {
    BlockFile f = open_existing_file(file.string());
    Block b{};
    read_block(f, block, b);
    size_t at = offset;
    for (uint8_t v : bytes) b[at++] = v;
    write_block(f, block, b);
}

TEST_F(Orbdb, VerifyWarnsOfLeaksAndDumpSaysWhereAnEarlyEndStoppedIt) {
    write("s.csv", many_rows());
    ASSERT_EQ(run("load DATA/SECLIST --layout seclist s.csv").status, 0);
    const fs::path idx = dir_ / "DATA" / "SECLIST.IDX";
    // A record counter one past the records: record 301 belongs to nothing.
    patch(idx, 1, 22, {46, 1});
    const ToolRun leak = run("verify DATA/SECLIST");
    // A leak is only a warning: the pair still counts as sound and the status stays 0.
    EXPECT_EQ(leak.status, 0) << leak.out;
    EXPECT_NE(leak.out.find("warning: record 301"), std::string::npos) << leak.out;
    EXPECT_NE(leak.out.find("0 leaked blocks and 1 leaked records"), std::string::npos) << leak.out;
    EXPECT_NE(leak.out.find("sound; 300 keys"), std::string::npos) << leak.out;
    // 45 + 1 * 256 = 301, the number after the last of 300 records. The 46 above made it 302, so
    // record 301 counted as used. It is put back so that the next damage is judged alone.
    patch(idx, 1, 22, {45, 1});

    // The first leaf loses its right link: the walk ends after it.
    Block root{};
    {
        BlockFile f = open_existing_file(idx.string());
        Block h{};
        read_block(f, 1, h);
        // Bytes 28 and 29 of block 1 hold the number of the root block.
        read_block(f, get_u16(h, 28), root);
    }
    // With two levels the root's first child, whose number is at byte 84, is already the leftmost
    // leaf, where a walk in key order starts.
    const int32_t first_leaf = get_u16(root, 84);
    // Bytes 254 and 255 of a leaf name its right neighbour, and 0 ends the chain. The other leaves
    // stay whole but the walk no longer reaches them.
    patch(idx, first_leaf, 254, {0, 0});
    const ToolRun dump = run("dump DATA/SECLIST --layout seclist");
    // The rows that were reached do not make the dump a success: it compares them with the 300
    // keys the index claims and ends with status 1.
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.err.find("stopped early"), std::string::npos) << dump.err;
    EXPECT_NE(dump.err.find("the index holds 300 keys"), std::string::npos) << dump.err;
    EXPECT_NE(dump.err.find("the last with key S"), std::string::npos) << dump.err;
    EXPECT_EQ(run("verify DATA/SECLIST").status, 1);
}

TEST_F(Orbdb, RebuildRecoversTheRecordsOfAPairDamagedInItsIndex) {
    write("s.csv", many_rows());
    ASSERT_EQ(run("load DATA/SECLIST --layout seclist s.csv").status, 0);
    const std::string whole = run("dump DATA/SECLIST --layout seclist").out;
    const fs::path idx = dir_ / "DATA" / "SECLIST.IDX", dat = dir_ / "DATA" / "SECLIST.DAT";
    // A flipped signature byte and a root pointing nowhere.
    patch(idx, 1, 108, {0xF7});
    // Low byte first this is block 0x7000 = 28672.
    patch(idx, 1, 28, {0, 0x70});
    // The damaged bytes are kept because the .BAK files must hold the pair exactly as rebuild
    // found it.
    const std::string bad_idx = read(idx), bad_dat = read(dat);
    EXPECT_EQ(run("verify DATA/SECLIST").status, 1);
    const ToolRun r = run("rebuild DATA/SECLIST --layout seclist");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The root leads nowhere, yet all 300 keys are still recovered from the index and none has to
    // be made from a record.
    EXPECT_NE(r.out.find("rebuilt with 300 records: 300 through the index"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SECLIST.IDX.BAK"), std::string::npos) << r.out;
    EXPECT_EQ(read(dir_ / "DATA" / "SECLIST.IDX.BAK"), bad_idx);
    EXPECT_EQ(read(dir_ / "DATA" / "SECLIST.DAT.BAK"), bad_dat);
    EXPECT_EQ(run("verify DATA/SECLIST").status, 0);
    EXPECT_EQ(run("dump DATA/SECLIST --layout seclist").out, whole);

    // An index gone altogether: the security list is keyed by its symbols.
    fs::remove(idx);
    // The .BAK files of the first rebuild have not been removed by the test; the second rebuild
    // must succeed all the same.
    const ToolRun again = run("rebuild DATA/SECLIST --layout seclist");
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("300 from records alone"), std::string::npos) << again.out;
    EXPECT_EQ(run("dump DATA/SECLIST --layout seclist").out, whole);
}

// A child that runs a script of stores and deletes on DATA/CRASH, killed
// before its n-th write (0: not killed); the number of operations it had
// confirmed.
uint32_t run_killed(const fs::path& data, const std::vector<crash_run::Op>& ops, int n) {
    int pipe_fds[2];
    // Without a pipe the answer is 0, the same as for a child killed before it confirmed anything.
    if (::pipe(pipe_fds) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The script names its pair plainly as CRASH, so the child must stand in the data folder.
        // It leaves by _exit so that it does not run the test program's exit handlers or flush its
        // copied output buffers.
        if (::chdir(data.c_str()) != 0) ::_exit(2);
        // The child inherits the parent's counter; from zero, n counts the child's own writes.
        storage_settings().writes_done = 0;
        storage_settings().kill_at_write = n;
        ::_exit(crash_run::run_script("CRASH", ops, pipe_fds[1]) ? 0 : 3);
    }
    ::close(pipe_fds[1]);
    // Each confirmation is one 32-bit count and the last one read is kept. The loop ends when the
    // child's death closes the pipe, which is why the parent has to close its own write end first.
    uint32_t confirmed = 0, v = 0;
    while (::read(pipe_fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) confirmed = v;
    ::close(pipe_fds[0]);
    // The wait is only to collect the child; being killed is the expected end, so its status is
    // not looked at.
    int status = 0;
    ::waitpid(child, &status, 0);
    return confirmed;
}

// After a killed writer, verify and dump judge the pair as a program would
// find it (the killed commit read through), say it is sound, give the
// confirmed records, and change no byte of the three files.
TEST_F(Orbdb, AfterAKilledWriterVerifyAndDumpSeeThePairAsAProgramDoesAndWriteNothing) {
    const std::vector<crash_run::Op> ops = crash_run::script(11, 40);
    const fs::path data = dir_ / "DATA";
    int hot = 0, advised = 0, wrong_dumps = 0, changed = 0, points = 0;
    // Every third write is a kill point, from 1 up to 400 at most; the loop ends sooner once the
    // script runs to its end.
    for (int n = 1; n <= 400; n += 3) {
        // Each kill point starts without a pair, so n means the same place in the script whatever
        // the run before left behind.
        for (const char* ext : {".IDX", ".DAT", ".JNL"}) fs::remove(data / (std::string("CRASH") + ext));
        const uint32_t confirmed = run_killed(data, ops, n);
        if (confirmed >= ops.size()) break;             // past the script's last write
        if (!fs::exists(data / "CRASH.IDX")) continue;  // killed before the index was made
        ++points;
        const std::string jnl = read(data / "CRASH.JNL");
        // The control page's "commit in progress" (bytes 288-295) left set.
        if (jnl.size() > 296 && jnl.substr(288, 8) != std::string(8, '\0')) ++hot;
        // Taken before either tool runs, so it covers what verify and dump together might change.
        const std::string before = read(data / "CRASH.IDX") + read(data / "CRASH.DAT") + jnl;
        const ToolRun v = run("verify DATA/CRASH --record-size 128");
        // The word "rebuild" counts as a failure even beside status 0: a pair that only needs its
        // journal must not be reported as damaged.
        if (v.status != 0 || v.out.find("sound") == std::string::npos || v.out.find("rebuild") != std::string::npos) {
            ++advised;
            ADD_FAILURE() << "kill point " << n << ": " << v.out << v.err;
        }
        const ToolRun d = run("dump DATA/CRASH --layout seclist");
        // Rows: the header and one per key of the state before or after
        // the operation in flight.
        const size_t rows = static_cast<size_t>(std::count(d.out.begin(), d.out.end(), '\n'));
        // The child may die after an operation took effect but before it was confirmed, so both
        // states are right. With 5 keys after the confirmed operations and 6 after the next, 6 or
        // 7 lines pass, the header included.
        const size_t keys_before = crash_run::model_after(ops, confirmed).size(),
                     keys_after = crash_run::model_after(ops, confirmed + 1).size();
        if (d.status != 0 || (rows != keys_before + 1 && rows != keys_after + 1)) ++wrong_dumps;
        if (read(data / "CRASH.IDX") + read(data / "CRASH.DAT") + read(data / "CRASH.JNL") != before) ++changed;
    }
    std::printf(
        "kill points %d (%d with a commit in progress): verify advised a rebuild %d times, dumps wrong %d, files "
        "changed %d\n",
        points, hot, advised, wrong_dumps, changed);
    // Guards the test itself: without enough kills in the middle of a commit, the zeros below
    // would prove little.
    EXPECT_GT(hot, 10);
    EXPECT_EQ(advised, 0);
    EXPECT_EQ(wrong_dumps, 0);
    EXPECT_EQ(changed, 0);
}

// Beside a program that stores and deletes all the while, verify always
// finds the pair sound: it reads one state of it under the shared lock.
TEST_F(Orbdb, VerifyBesideAWriterFindsThePairSound) {
    const fs::path data = dir_ / "DATA";
    const std::vector<crash_run::Op> ops = crash_run::script(5, 300);
    const pid_t writer = ::fork();
    if (writer == 0) {
        if (::chdir(data.c_str()) != 0) ::_exit(2);
        // Many rounds, so that the writer is still busy while the verify runs go on; it is killed
        // afterwards. The -1 stands in place of a pipe, since nobody reads confirmations here.
        for (int round = 0; round < 1000; ++round)
            if (!crash_run::run_script("CRASH", ops, -1)) ::_exit(3);
        ::_exit(0);
    }
    // A head start, so that the writer can make the pair before the first verify looks for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int sound = 0, runs = 0;
    // A failed run is recorded without leaving the test, so the writer is still killed and
    // collected after the loop.
    for (; runs < 60; ++runs) {
        const ToolRun v = run("verify DATA/CRASH --record-size 128");
        if (v.status == 0 && v.out.find("sound") != std::string::npos) ++sound;
        else ADD_FAILURE() << v.out << v.err;
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    std::printf("verify beside a writer: %d of %d runs sound\n", sound, runs);
    EXPECT_EQ(sound, runs);
}

// A tool that waits for a lock says so on standard error and gives up
// after --wait with exit status 2; rebuild waits while another program has
// the pair open and then refuses, naming it.
TEST_F(Orbdb, AWaitIsToldAndGivenUpAfterWaitSeconds) {
    write("s.csv", many_rows());
    ASSERT_EQ(run("load DATA/SECLIST --layout seclist s.csv").status, 0);
    // Open here (keys hold 29 characters: the name relative to the pair's
    // directory): rebuild must wait.
    const fs::path home = fs::current_path();
    fs::current_path(dir_);
    crash_run::Fields f;
    const int16_t opened = f.call('O', "DATA/SECLIST");
    // Changed back before the assertion: if that ended the test, the process would otherwise stand
    // in the folder TearDown removes.
    fs::current_path(home);
    ASSERT_GE(opened, 0);
    const auto t0 = std::chrono::steady_clock::now();
    const ToolRun rebuild = run("rebuild DATA/SECLIST --layout seclist --wait 1");
    const auto rebuild_took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(rebuild.status, 2);
    EXPECT_NE(rebuild.err.find("orbdb: waiting for another program to finish with DATA/SECLIST"), std::string::npos)
        << rebuild.err;
    EXPECT_NE(rebuild.err.find("gave up waiting for DATA/SECLIST after 1 s"), std::string::npos) << rebuild.err;
    // One second was asked for. The lower bound, a little under it, shows that rebuild really
    // waited, and the upper one that it did not go on waiting.
    EXPECT_GE(rebuild_took, std::chrono::milliseconds(900));
    EXPECT_LT(rebuild_took, std::chrono::seconds(5));
    // No backup was made: rebuild gave up before it began to replace the pair.
    EXPECT_FALSE(fs::exists(dir_ / "DATA" / "SECLIST.IDX.BAK"));
    // A pair held for a write: dump and verify wait, then give up.
    ASSERT_EQ(isam_hold(true), 1);
    // The seconds may follow --wait as a word of their own or after an equals sign.
    for (const char* args : {"dump DATA/SECLIST --layout seclist --wait 1", "verify DATA/SECLIST --wait=1"}) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("gave up waiting for DATA/SECLIST"), std::string::npos) << args << r.err;
    }
    EXPECT_EQ(run("verify DATA/SECLIST --wait x").status, 2);
    // The pair is closed and the hold dropped. That both commands now succeed shows that only the
    // lock had stopped them.
    f.call('C');
    reset_storage_state();
    EXPECT_EQ(run("verify DATA/SECLIST --wait 1").status, 0);
    EXPECT_EQ(run("rebuild DATA/SECLIST --layout seclist --wait 1").status, 0);
}

}  // namespace
