/*
 * Opens and creates binary files and moves numbered units between them and memory. A unit request
 * first becomes a byte offset; a handle with a pager passes it on to that pager, while one without
 * goes to the descriptor through loops that resume interrupted and short transfers. A handle owns
 * its descriptor and remembers direct writes, which decides whether closing syncs it.
 */
#include "storage/block_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/installation_settings.h"
#include "platform/file_services.h"
#include "storage/pager.h"

BlockFile& BlockFile::operator=(BlockFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed first, or its descriptor would leak. The pager and the
        // written mark are copied before release(), which clears them in other.
        close();
        pager_ = other.pager_;
        pager_file_ = other.pager_file_;
        written_ = other.written_;
        fd_ = other.release();
    }
    return *this;
}

void BlockFile::close() {
    if (fd_ >= 0) {
        // Syncing needs the descriptor still open. write_unit leaves written_ unset for writes
        // that go through a pager.
        if (written_ && installation_settings().power_loss) storage_sync(fd_);
        ::close(fd_);
    }
    fd_ = -1;
    pager_ = nullptr;
    written_ = false;
}

int BlockFile::release() {
    const int fd = fd_;
    fd_ = -1;
    pager_ = nullptr;
    written_ = false;
    return fd;
}

namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Offset of unit n, or -1 when n is below 1 or the offset leaves 32 bits.
int64_t unit_offset(size_t size, int32_t n) {
    if (n < 1 || size == 0) return -1;
    // With 512-byte units, unit 3 starts at 1024, and unit 4194304 is the last one accepted, at
    // 2147483136.
    const int64_t offset = static_cast<int64_t>(n - 1) * static_cast<int64_t>(size);
    if (offset > std::numeric_limits<int32_t>::max()) return -1;
    return offset;
}

int transfer_in(int fd, int64_t offset, std::span<uint8_t> buffer) {
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // An error after some bytes were read shows only as a short count, so a caller that needs
        // a whole unit must compare the result with its size.
        if (got < 0) return done ? static_cast<int>(done) : -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int>(done);
}

int transfer_out(int fd, int64_t offset, std::span<const uint8_t> buffer) {
    storage_write_point();
    storage_trace(StorageIo{StorageIo::Kind::write, fd, offset, buffer});
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t put = ::pwrite(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        // A result of 0 ends the loop too, since retrying without progress might never finish.
        if (put <= 0) return done ? static_cast<int>(done) : -1;
        done += static_cast<size_t>(put);
    }
    return static_cast<int>(done);
}

}  // namespace

int pread_all(int fd, int64_t offset, std::span<uint8_t> buffer) { return transfer_in(fd, offset, buffer); }
int pwrite_all(int fd, int64_t offset, std::span<const uint8_t> buffer) { return transfer_out(fd, offset, buffer); }

BlockFile open_data_file(const std::string& path) {
    const std::string name = resolve_path(path);
    BlockFile file(open_retrying(name.c_str(), O_RDWR));
    if (file.is_open()) return file;
    // O_EXCL: a file that appeared meanwhile is not overwritten.
    file = BlockFile(open_retrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666));
    // Creation also fails when another process made the file after the first open; that file is
    // then taken as it is, with no zero block written.
    if (!file.is_open()) return BlockFile(open_retrying(name.c_str(), O_RDWR));
    const Block zero{};
    write_block(file, 1, zero);
    if (installation_settings().power_loss) {
        storage_sync(file.fd());
        sync_directory_of(name);
    }
    return file;
}

BlockFile open_existing_file(const std::string& path, OpenMode mode) {
    const std::string name = resolve_path(path);
    struct stat st {};
    // Directories are refused here because a read-only open of one can succeed.
    if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return BlockFile();
    return BlockFile(open_retrying(name.c_str(), mode == OpenMode::read_only ? O_RDONLY : O_RDWR));
}

int read_unit(size_t size, const BlockFile& file, int32_t n, std::span<uint8_t> buffer) {
    const int64_t offset = unit_offset(size, n);
    if (offset < 0 || !file.is_open()) return -1;
    // The offset uses the full unit size even when the buffer is shorter: a 16-byte buffer for
    // 512-byte unit 3 gets 16 bytes from 1024.
    if (file.pager()) return file.pager()->read(file.pager_file(), offset, buffer.first(std::min(size, buffer.size())));
    return transfer_in(file.fd(), offset, buffer.first(std::min(size, buffer.size())));
}

int write_unit(size_t size, const BlockFile& file, int32_t n, std::span<const uint8_t> buffer) {
    const int64_t offset = unit_offset(size, n);
    if (offset < 0 || !file.is_open()) return -1;
    if (file.pager())
        return file.pager()->write(file.pager_file(), offset, buffer.first(std::min(size, buffer.size())));
    file.mark_written();
    return transfer_out(file.fd(), offset, buffer.first(std::min(size, buffer.size())));
}

int read_block(const BlockFile& file, int32_t n, std::span<uint8_t, kBlockSize> buffer) {
    return read_unit(kBlockSize, file, n, buffer);
}

int write_block(const BlockFile& file, int32_t n, std::span<const uint8_t, kBlockSize> buffer) {
    return write_unit(kBlockSize, file, n, buffer);
}

int64_t file_length(const BlockFile& file) {
    // Writes waiting in the pager's cache may not have reached the descriptor's file yet, so fstat
    // could give an older length.
    if (file.is_open() && file.pager()) return file.pager()->length(file.pager_file());
    struct stat st {};
    if (!file.is_open() || ::fstat(file.fd(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}
