/*
 * Finds the portfolio pairs of the data directory, reads one into memory in key order, and
 * replaces or removes the plain files beside them. A read checks the pair for damage before it
 * opens it and closes it again before returning. Replacing and removing both end with a sync of
 * the data directory, so that the changed name is on disk too. Nothing here takes the directory
 * lock by itself: an operation that changes several files holds a DataDirectoryLock around its
 * calls.
 */
#include "portfolio/portfolio_records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "base/settings.h"
#include "base/text_buffer.h"
#include "platform/file_services.h"
#include "storage/block_file.h"
#include "storage/isam.h"
#include "storage/isam_cursor.h"
#include "storage/pager.h"
#include "storage/sysparms.h"

int16_t TransactionFields::call(char letter, char* key) {
    return isam_call(letter, key, kTransactionFieldCount, ptr, kTransactionBounds, launch_settings().field_map,
                     kTransactionRecordLength);
}

TransactionBytes TransactionFields::record() const {
    TransactionBytes r{};
    std::array<const char*, kTransactionFieldCount + 1> p{};
    for (size_t i = 0; i < p.size(); ++i) p[i] = text[i].data();
    record_from_fields(p, r);
    return r;
}

void TransactionFields::set(const TransactionBytes& r) { fields_from_record(r, ptr); }

std::vector<std::string> portfolio_accounts() {
    std::vector<std::string> codes;
    SearchArea area;
    for (int r = find_first(data_path("PFT*.IDX"), 0, area); r == kDosOk; r = find_next(area)) {
        const std::string name = area.name.data();
        // The name is "PFT", the code and ".IDX", seven characters besides the code: "PFTAB1.IDX"
        // has ten, so three are taken from position 3, "AB1". "PFT.IDX" gives an empty code and is
        // passed over.
        const std::string code = name.substr(3, name.size() - 7);
        if (!code.empty() && !portfolio_file_name(code).empty()) codes.push_back(ascii_upper_text(code));
    }
    std::sort(codes.begin(), codes.end());
    // unique drops only equal neighbours, so the sort has to come first; file names that differ in
    // case give the same upper-case code.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

std::string portfolio_base(const std::string& code) { return data_path(portfolio_file_name(code)); }

int read_portfolio_records(const std::string& code, std::vector<PortfolioRecord>& out, std::string& problem) {
    out.clear();
    const std::string base = portfolio_base(code);
    if (portfolio_file_name(code).empty()) {
        problem = "\"" + code + "\" cannot be an account code";
        return 0;
    }
    // One file without the other still counts as a portfolio, so half a pair goes on to the damage
    // check instead of passing as empty.
    if (file_exists(base + ".IDX") != 1 && file_exists(base + ".DAT") != 1) return 1;
    if (const std::string damage = isam_damage(base); !damage.empty()) {
        problem = "the portfolio of account " + code + " is damaged: " + damage;
        return 0;
    }
    if (isam_open_reading(base) < 0) {
        isam_call('C', nullptr, 0, {}, {}, {}, 0);
        problem = "the portfolio of account " + code + " cannot be read";
        return 0;
    }
    IsamCursor c(kTransactionRecordLength);
    int16_t r = c.first();
    for (; r > 0; r = c.next()) {
        PortfolioRecord& p = out.emplace_back();
        p.number = c.key();
        std::copy(c.record().begin(), c.record().end(), p.bytes.begin());
    }
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    // The walk ends with 0 after the last record and with a negative value on a failure; out then
    // still holds the records read before it.
    if (r < 0) {
        problem = "the portfolio of account " + code + " cannot be read to its end";
        return 0;
    }
    return 1;
}

std::string hex_text(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

bool bytes_from_hex(std::string_view text, std::span<uint8_t> out) {
    // The exact length is checked first, so the index 2 * i + 1 below stays inside the text.
    // Lower-case digits are refused, and a bad digit leaves the bytes before it already written to
    // out.
    if (text.size() != out.size() * 2) return false;
    auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

bool read_data_text(const std::string& path, std::string& text, bool& exists) {
    text.clear();
    exists = file_exists(path) == 1;
    if (!exists) return true;
    BlockFile f = open_existing_file(path, OpenMode::read_only);
    if (!f.is_open()) return false;
    const int64_t length = file_length(f);
    // The limit is tested before the text is resized, so a huge file costs no memory.
    if (length < 0 || length > (int64_t{64} << 20)) return false;
    text.resize(static_cast<size_t>(length));
    return pread_all(f.fd(), 0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size())) == length;
}

namespace {

// The data directory as resolved; the current directory when none is set.
std::string data_directory_path() {
    const std::string dir = sys_parms().data_directory;
    return resolve_path(dir.empty() ? std::string(".") : dir);
}

}  // namespace

bool replace_data_file(const std::string& path, const std::string& text) {
    const std::string target = resolve_path(path);
    // The temporary file lies in the target's own directory, since a rename replaces a file in one
    // step only within one file system.
    const std::string temporary = target + ".NEW";
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    bool ok = pwrite_all(fd, 0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())) ==
              static_cast<int>(text.size());
    // The text must reach the disk before the rename; otherwise a crash could leave the target's
    // name on a file without its content.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (ok) storage_write_point();
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0 && sync_directory(data_directory_path());
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool remove_data_file(const std::string& path) {
    if (file_exists(path) != 1) return true;
    storage_write_point();
    return ::unlink(resolve_path(path).c_str()) == 0 && sync_directory(data_directory_path());
}

DataDirectoryLock::DataDirectoryLock(bool wait) {
    fd_ = ::open(data_directory_path().c_str(), O_RDONLY | O_DIRECTORY);
    // A directory that cannot be opened leaves held_ false as well, so the caller has to ask
    // held() even after a waiting lock.
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0;
}

DataDirectoryLock::~DataDirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}
