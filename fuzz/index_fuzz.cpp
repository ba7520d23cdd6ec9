// Fuzz target of the keyed storage: the input is a pair NAME.IDX, NAME.DAT
// (two bytes, little-endian, give the length of the IDX part; the rest is
// NAME.DAT), on which G, F, N, L, P, S and D run through isam_call, with
// keys taken from the input and from what the walks find. Then the checker
// runs over whatever is left. Nothing may crash, hang, or write a file
// other than the two and the journal and checksums beside them, and the
// files stay within a bounded size.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/index.h"
#include "storage/index_check.h"
#include "storage/isam.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<int16_t, 12> kBounds{0, 0, 8, 43, 44, 46, 48, 49, 50, 58, 66, 128};
constexpr std::array<int16_t, 22> kMap{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

const fs::path& work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("orb_index_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

struct Pair {
    std::array<std::array<char, 64>, 11> buffers{};
    std::array<char*, 11> fields{};
    std::array<char, kIndexKeyBufferSize> key{};
    Pair() {
        for (size_t i = 0; i < buffers.size(); ++i) fields[i] = buffers[i].data();
    }
    int16_t call(char letter, const std::string& k = {}) {
        if (!k.empty() || letter == 'S') {
            key.fill(0);
            std::memcpy(key.data(), k.data(), std::min<size_t>(k.size(), key.size() - 1));
        }
        return isam_call(letter, key.data(), 8, fields, kBounds, kMap, 128);
    }
    // Walks with a step bound; collects the keys met.
    void walk(char first, char step, std::vector<std::string>& seen) {
        for (int16_t r = call(first), steps = 0; r > 0 && steps < 3000; r = call(step), ++steps)
            if (seen.size() < 64) seen.emplace_back(key.data());
    }
};

void write_file(const fs::path& p, const uint8_t* data, size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = work_dir();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    size_t idx_len = size >= 2 ? static_cast<size_t>(data[0] | (data[1] << 8)) : 0;
    const uint8_t* rest = size >= 2 ? data + 2 : data;
    const size_t rest_size = size >= 2 ? size - 2 : 0;
    if (idx_len > rest_size) idx_len = rest_size;
    write_file(dir / "FZ.IDX", rest, idx_len);
    write_file(dir / "FZ.DAT", rest + idx_len, rest_size - idx_len);
    const auto idx_size = fs::file_size(dir / "FZ.IDX"), dat_size = fs::file_size(dir / "FZ.DAT");

    reset_storage_state();
    Pair p;
    std::string base = (dir / "FZ").string();
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    isam_call('O', name.data(), 0, p.fields, kBounds, kMap, 128);

    std::vector<std::string> keys{"A", "IBM", "ZZZZ", "m"};
    // A few keys cut from the input itself.
    for (size_t at = 0; at + 4 <= rest_size && keys.size() < 8; at += rest_size / 4 + 1) {
        std::string k(reinterpret_cast<const char*>(rest + at), 4);
        k = k.substr(0, std::strlen(k.c_str()));
        if (!k.empty()) keys.push_back(k);
    }
    for (const auto& k : keys) p.call('G', k);
    p.walk('F', 'N', keys);
    p.walk('L', 'P', keys);
    for (size_t i = 0; i < keys.size(); ++i) {
        p.call('G', keys[i]);
        p.call(i % 3 == 0 ? 'P' : 'N');
        std::memcpy(p.buffers[1].data(), keys[i].data(), std::min<size_t>(keys[i].size(), 8));
        if (i % 2 == 0) p.call('S', keys[i]);
        else p.call('D', keys[i]);
    }
    std::vector<std::string> after;
    p.walk('F', 'N', after);
    p.walk('L', 'P', after);
    isam_call('C', name.data(), 0, p.fields, kBounds, kMap, 128);
    (void)index_check_pair(base, 128);
    reset_storage_state();

    // Only the two files, the pair's journal and its checksums exist, and no unit was
    // written past the 16-bit unit range (a damaged counter may place a unit
    // anywhere inside it).
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n != "FZ.IDX" && n != "FZ.DAT" && n != "FZ.JNL" && n != "FZ.SUM") std::abort();
    }
    if (fs::file_size(dir / "FZ.IDX") > std::max<uintmax_t>(idx_size, uintmax_t{kIndexMaxUnit} * 512)) std::abort();
    if (fs::file_size(dir / "FZ.DAT") > std::max<uintmax_t>(dat_size, uintmax_t{kIndexMaxUnit} * 128)) std::abort();
    if (fs::exists(dir / "FZ.SUM") && fs::file_size(dir / "FZ.SUM") > 512 + 16 * 32768) std::abort();
    return 0;
}
