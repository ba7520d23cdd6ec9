// Block files: plain binary files addressed by numbered units.
//
// Unit n of size s starts at byte (n - 1) * s; a Block is the unit of 512
// bytes. Every read or write transfers one unit at its offset with one
// positioned transfer; nothing is cached here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr size_t kBlockSize = 512;
using Block = std::array<uint8_t, kBlockSize>;

class Pager;

// An open POSIX file descriptor that is closed when the handle goes away.
class BlockFile {
public:
    BlockFile() = default;
    explicit BlockFile(int fd) : fd_(fd) {}
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;
    BlockFile(BlockFile&& other) noexcept
        : pager_(other.pager_), pager_file_(other.pager_file_), written_(other.written_), fd_(other.release()) {}
    BlockFile& operator=(BlockFile&& other) noexcept;
    ~BlockFile() { close(); }

    // The descriptor; negative when the file is not open.
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes the file; one written past a pager is synced first when the
    // power-loss setting is on (installation_settings().power_loss).
    void close();
    // Marks the file as written (write_unit does so).
    void mark_written() const { written_ = true; }
    int release();

    // A file of a keyed pair goes through its pair's pager (pager.h): reads
    // are served from its cache, writes wait in it for the commit.
    void set_pager(Pager* pager, int file) {
        pager_ = pager;
        pager_file_ = file;
    }
    Pager* pager() const { return pager_; }
    int pager_file() const { return pager_file_; }

    // Member by member: the reset test compares a state with a fresh one.
    friend bool operator==(const BlockFile&, const BlockFile&) = default;

private:
    Pager* pager_ = nullptr;
    int pager_file_ = 0;
    mutable bool written_ = false;
    int fd_ = -1;
};

// Opens the file for reading and writing; a file that does not exist is
// created (mode 0666 before umask) with one zero Block as its first 512
// bytes (with the power-loss setting on, synced, and its directory too). The name is resolved without regard to case (file_services.h).
// The handle is not open when the file can neither be opened nor created.
BlockFile open_data_file(const std::string& path);

enum class OpenMode { read_only, read_write };
// Opens an existing file only (resolved without case); never creates one.
BlockFile open_existing_file(const std::string& path, OpenMode mode = OpenMode::read_write);

// Return the number of bytes transferred, or -1 for a unit number below 1 or
// a unit beyond the 32-bit offset range, or a closed handle. A read past the
// end of the file transfers fewer bytes and leaves the rest of the buffer as
// it was; a write past the end extends the file.
int read_block(const BlockFile& file, int32_t n, std::span<uint8_t, kBlockSize> buffer);
int write_block(const BlockFile& file, int32_t n, std::span<const uint8_t, kBlockSize> buffer);
int read_unit(size_t size, const BlockFile& file, int32_t n, std::span<uint8_t> buffer);
int write_unit(size_t size, const BlockFile& file, int32_t n, std::span<const uint8_t> buffer);

// Length of the open file in bytes, -1 when it cannot be told.
int64_t file_length(const BlockFile& file);

// Positioned transfers of the descriptor itself, past any pager: every byte
// asked for, retrying short transfers; the bytes transferred, -1 on an error.
int pread_all(int fd, int64_t offset, std::span<uint8_t> buffer);
int pwrite_all(int fd, int64_t offset, std::span<const uint8_t> buffer);
