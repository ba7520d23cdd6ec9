// The corruption matrix: a pair of 3,000 records is damaged in one place at a
// time, as a failing medium damages files (single bit flips, zeroed 512-byte
// sectors, files cut short; headers and bodies of NAME.IDX, NAME.DAT and
// NAME.JNL), and then read whole (every key by G, both walks), stored to and
// deleted from, in a child process that must finish within seconds. Each
// case is classed:
//   refused-unchanged  a read was refused (kIsamFailed), every read before
//                      was right, and the stores and deletes changed nothing
//   read-correct       every read gave the right answer (the damage lay
//                      where no read looks, or was harmless); the stores went
//                      through and everything reads right after them
//   silently-wrong     a read gave a wrong answer: a wrong record, a key
//                      missing, a walk ended early as if at the end
// and separately: stores into a pair found damaged that changed it, and
// cases that hung or crashed. The cases are drawn with a fixed seed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/index.h"
#include "storage/isam.h"
#include "support/installation.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 3000;
constexpr int16_t kSize = 64;
constexpr uint32_t kSeed = 20260103;
constexpr std::array<int16_t, 3> kBounds{0, 0, kSize};
constexpr std::array<int16_t, 22> kMap{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
const std::array<const char*, 4> kExt{".IDX", ".DAT", ".JNL", ".SUM"};

using Truth = std::map<std::string, std::string>;

struct Pair {
    std::array<char, kSize + 1> buffer{};
    std::array<char*, 2> fields{nullptr, buffer.data()};
    std::array<char, kIndexKeyBufferSize> key{};
    int16_t call(char letter, const std::string& k = {}) {
        if (letter != 'F' && letter != 'N' && letter != 'L' && letter != 'P') {
            key.fill(0);
            std::memcpy(key.data(), k.data(), std::min(k.size(), key.size() - 1));
        }
        return isam_call(letter, key.data(), 1, fields, kBounds, kMap, kSize);
    }
    int16_t store(const std::string& k, const std::string& value) {
        buffer.fill(0);
        std::memcpy(buffer.data(), value.data(), std::min<size_t>(value.size(), kSize));
        return call('S', k);
    }
    std::string record() const { return std::string(buffer.data(), kSize); }
};

std::string value_of(const std::string& k, int n) {
    std::string v = k + "|" + std::to_string(n) + "|";
    while (v.size() < static_cast<size_t>(kSize)) v += static_cast<char>('a' + v.size() % 26);
    return v.substr(0, kSize);
}

// What the reads of a case met.
struct Reads {
    bool refused = false;  // a read (or the open) was refused
    int wrong = 0;         // reads that gave a wrong answer
};

// Reads everything: every key by G, then the walk forward and backward.
// A refused read ends that part; everything before it must be right.
Reads read_all(Pair& p, const Truth& truth) {
    Reads out;
    for (const auto& [k, v] : truth) {
        const int16_t r = p.call('G', k);
        if (r == kIsamFailed) {
            out.refused = true;
            break;
        }
        if (r != 1 || p.record() != v) ++out.wrong;
    }
    for (const bool forward : {true, false}) {
        auto it = truth.begin();
        auto rit = truth.rbegin();
        int16_t r = p.call(forward ? 'F' : 'L');
        size_t seen = 0;
        for (; r > 0; r = p.call(forward ? 'N' : 'P')) {
            const bool at_end = forward ? it == truth.end() : rit == truth.rend();
            if (at_end) {
                ++out.wrong;  // a key the pair does not hold
                break;
            }
            const auto& [k, v] = forward ? *it : *rit;
            if (std::string(p.key.data()) != k || p.record() != v) {
                ++out.wrong;
                break;
            }
            ++seen;
            if (forward) ++it;
            else ++rit;
        }
        if (r == kIsamFailed) out.refused = true;
        else if (seen != truth.size()) ++out.wrong;  // ended early as if at the end
    }
    return out;
}

enum class Class { refused_unchanged, read_correct, silently_wrong, destroyed_more, hang };

struct Damage {
    int file = 0;  // 0 IDX, 1 DAT, 2 JNL
    int kind = 0;  // 0 bit flip, 1 zeroed sector, 2 cut short
    bool header = false;
    int64_t offset = 0;
    int bit = 0;
};

const char* const kKinds[] = {"bit flip", "zeroed sector", "cut short"};

std::vector<uint8_t> pair_bytes(const std::string& base) {
    std::vector<uint8_t> all = read_file(base + ".IDX");
    // Every open stamps the date and time of the open in the header.
    if (all.size() >= 18) std::fill_n(all.begin(), 18, uint8_t{0});
    const std::vector<uint8_t> dat = read_file(base + ".DAT");
    all.insert(all.end(), dat.begin(), dat.end());
    return all;
}

// One case, in this (child) process: the class.
Class run_case(const std::string& base, const Truth& truth) {
    reset_storage_state();
    set_storage_notice({});
    Pair p;
    const std::vector<uint8_t> damaged = pair_bytes(base);
    Reads reads;
    if (p.call('O', base) < 0) {
        reads.refused = true;
    } else {
        reads = read_all(p, truth);
    }
    if (reads.wrong) return Class::silently_wrong;
    // Stores after the reads: a new key, an existing key, a delete.
    const std::string first = truth.begin()->first, last = truth.rbegin()->first;
    const int16_t s1 = p.store("ZZNEWKEY", value_of("ZZNEWKEY", 1));
    const int16_t s2 = p.store(first, value_of(first, 2));
    const int16_t s3 = p.call('D', last);
    p.call('C');
    const bool all_refused = s1 == kIsamFailed && s2 == kIsamFailed && s3 == kIsamFailed;
    if (reads.refused)
        return all_refused && pair_bytes(base) == damaged ? Class::refused_unchanged : Class::destroyed_more;
    // Nothing was found: the stores went through, and the pair reads right
    // after them in a fresh run.
    if (s1 != 0 || s2 != 1 || s3 != 1) return s1 == kIsamFailed ? Class::refused_unchanged : Class::destroyed_more;
    Truth after = truth;
    after["ZZNEWKEY"] = value_of("ZZNEWKEY", 1);
    after[first] = value_of(first, 2);
    after.erase(last);
    reset_storage_state();
    Pair q;
    if (q.call('O', base) < 0) return Class::destroyed_more;
    const Reads again = read_all(q, after);
    q.call('C');
    return again.wrong || again.refused ? Class::destroyed_more : Class::read_correct;
}

class CorruptionMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orb_corrupt_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        home_ = fs::current_path();
        fs::current_path(dir_);
        reset_storage_state();
        std::mt19937 rng(kSeed);
        Pair p;
        ASSERT_GE(p.call('O', base_), 0);
        while (truth_.size() < static_cast<size_t>(kRecords)) {
            std::string k;
            const int len = 4 + static_cast<int>(rng() % 5);
            for (int i = 0; i < len; ++i) k += static_cast<char>('A' + rng() % 26);
            if (truth_.count(k)) continue;
            truth_[k] = value_of(k, 0);
            ASSERT_EQ(p.store(k, truth_[k]), 0);
        }
        p.call('C');
        reset_storage_state();
        for (size_t f = 0; f < kExt.size(); ++f) {
            pristine_[f] = read_file(base_ + kExt[f]);
            times_[f] = fs::last_write_time(base_ + kExt[f]);
        }
    }
    void TearDown() override {
        reset_storage_state();
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    // The pair as it was made, with its times: as if nothing had touched it
    // (without NAME.SUM: as a program that keeps no sums left it).
    void restore(bool sums) {
        for (size_t f = 0; f < kExt.size(); ++f) {
            write_file(base_ + kExt[f], pristine_[f]);
            fs::last_write_time(base_ + kExt[f], times_[f]);
        }
        if (!sums) fs::remove(base_ + ".SUM");
    }
    void apply(const Damage& d) {
        const std::string path = base_ + kExt[static_cast<size_t>(d.file)];
        const std::vector<uint8_t>& bytes = pristine_[static_cast<size_t>(d.file)];
        if (d.kind == 0) {
            const uint8_t b = static_cast<uint8_t>(bytes[static_cast<size_t>(d.offset)] ^ (1u << d.bit));
            damage_file(path, d.offset, std::span<const uint8_t>(&b, 1));
        } else if (d.kind == 1) {
            const std::array<uint8_t, 512> zero{};
            const size_t n = std::min<size_t>(512, bytes.size() - static_cast<size_t>(d.offset));
            damage_file(path, d.offset, std::span<const uint8_t>(zero.data(), n));
        } else {
            damage_file(path, d.offset, {});
        }
    }
    // Runs one case in a child that may take at most a few seconds.
    Class run(const Damage& d, bool sums) {
        restore(sums);
        apply(d);
        int fds[2];
        if (::pipe(fds) != 0) return Class::hang;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::alarm(20);
            const int c = static_cast<int>(run_case(base_, truth_));
            if (::write(fds[1], &c, sizeof c) != static_cast<ssize_t>(sizeof c)) ::_exit(3);
            ::_exit(0);
        }
        ::close(fds[1]);
        int c = -1;
        const ssize_t got = ::read(fds[0], &c, sizeof c);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (got != static_cast<ssize_t>(sizeof c) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return Class::hang;
        return static_cast<Class>(c);
    }
    // The sampled cases of one file: flips, zeroed sectors and cuts, a
    // quarter of each in the header (the first sector), the rest in the body.
    std::vector<Damage> cases(int file, int flips, int sectors, int cuts, std::mt19937& rng) const {
        const int64_t size = static_cast<int64_t>(pristine_[static_cast<size_t>(file)].size());
        std::vector<Damage> out;
        auto at = [&](bool header) {
            if (header || size <= 512)
                return static_cast<int64_t>(rng() % static_cast<uint32_t>(std::min<int64_t>(512, size)));
            return 512 + static_cast<int64_t>(rng() % static_cast<uint32_t>(size - 512));
        };
        auto add = [&](int kind, int count) {
            const int in_header = std::max(1, count / 4);
            for (int i = 0; i < count; ++i) {
                const bool header = i < in_header;
                const int64_t offset = kind == 1 ? at(header) / 512 * 512 : at(header);
                out.push_back({file, kind, header, offset, kind == 0 ? static_cast<int>(rng() % 8) : 0});
            }
        };
        add(0, flips);
        add(1, sectors);
        add(2, cuts);
        return out;
    }

    struct Matrix {
        std::map<std::tuple<int, int, bool>, std::array<int, 5>> table;  // file, kind, header -> classes
        std::array<std::array<int, 5>, 3> per_file{};
        std::vector<std::string> faults;
        size_t cases = 0;
    };
    Matrix run_matrix(bool sums) {
        std::mt19937 rng(kSeed);
        std::vector<Damage> all;
        for (const auto& [file, flips, sectors, cuts] :
             std::vector<std::array<int, 4>>{{0, 96, 24, 12}, {1, 96, 24, 12}, {2, 24, 4, 4}}) {
            const std::vector<Damage> c = cases(file, flips, sectors, cuts, rng);
            all.insert(all.end(), c.begin(), c.end());
        }
        Matrix m;
        m.cases = all.size();
        for (const Damage& d : all) {
            const Class c = run(d, sums);
            ++m.table[{d.file, d.kind, d.header}][static_cast<size_t>(c)];
            ++m.per_file[static_cast<size_t>(d.file)][static_cast<size_t>(c)];
            if (c == Class::silently_wrong || c == Class::destroyed_more || c == Class::hang)
                m.faults.push_back(std::string(kExt[static_cast<size_t>(d.file)]) + " " + kKinds[d.kind] + " at " +
                                   std::to_string(d.offset) + (d.kind == 0 ? " bit " + std::to_string(d.bit) : "") +
                                   (c == Class::silently_wrong ? ": silently wrong"
                                    : c == Class::hang         ? ": hang or crash"
                                                               : ": a write destroyed more"));
        }
        std::printf("corruption matrix %s NAME.SUM: %d records of %d bytes, seed %u, %zu cases\n",
                    sums ? "with" : "without", kRecords, kSize, kSeed, m.cases);
        std::printf("%-5s %-14s %-7s %6s %10s %8s %9s %8s %5s\n", "file", "damage", "where", "cases", "refused",
                    "correct", "wrong", "worse", "hang");
        for (const auto& [key, n] : m.table) {
            const auto& [file, kind, header] = key;
            std::printf("%-5s %-14s %-7s %6d %10d %8d %9d %8d %5d\n", kExt[static_cast<size_t>(file)] + 1, kKinds[kind],
                        header ? "header" : "body", n[0] + n[1] + n[2] + n[3] + n[4], n[0], n[1], n[2], n[3], n[4]);
        }
        return m;
    }

    fs::path dir_, home_;
    std::string base_ = "CORRUPT";
    Truth truth_;
    std::array<std::vector<uint8_t>, 4> pristine_;
    std::array<fs::file_time_type, 4> times_;
};

TEST_F(CorruptionMatrix, DamageIsRefusedOrHarmlessNeverReadAsDataNorWrittenOver) {
    const Matrix m = run_matrix(true);
    for (const std::string& f : m.faults) ADD_FAILURE() << f;
    for (size_t f = 0; f < 3; ++f)
        for (const Class c : {Class::silently_wrong, Class::destroyed_more, Class::hang})
            EXPECT_EQ(m.per_file[f][static_cast<size_t>(c)], 0) << kExt[f] << " class " << static_cast<int>(c);
}

// The same damage in a pair that a program keeping no sums wrote last: the
// structure is checked whole at the open and each read checks what it
// reads, but a flipped byte of a record, or of a key that keeps its order,
// is no fault of structure. No write makes anything worse, nothing hangs.
TEST_F(CorruptionMatrix, WithoutSumsTheStructureIsCheckedAndNoWriteMakesItWorse) {
    const Matrix m = run_matrix(false);
    for (size_t f = 0; f < 3; ++f)
        for (const Class c : {Class::destroyed_more, Class::hang})
            EXPECT_EQ(m.per_file[f][static_cast<size_t>(c)], 0) << kExt[f];
    // The index's structure alone still refuses every zeroed sector and cut.
    for (const auto& [key, n] : m.table) {
        if (std::get<0>(key) == 0 && std::get<1>(key) != 0) {
            EXPECT_EQ(n[static_cast<size_t>(Class::silently_wrong)], 0) << kKinds[std::get<1>(key)];
        }
    }
}

}  // namespace
