/*
 * Finds a shared module by file name, loads it with dlopen and looks up one symbol in it. The
 * folders are tried in order until one holds the file, and the handle is then kept, so later calls
 * go straight to the symbol lookup.
 */
#include "platform/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

namespace {

// The folder of the running program, with a trailing "/"; empty when
// /proc does not tell.
std::string program_folder() {
    std::array<char, 4096> path{};
    // readlink adds no terminating NUL, so the string is built from the count it returns.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return "";
    std::string p(path.data(), static_cast<size_t>(n));
    return p.substr(0, p.rfind('/') + 1);
}

std::vector<std::string> module_folders() {
    std::vector<std::string> folders;
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("ORB_MODULE_DIR"); dir != nullptr && *dir != '\0') {
        folders.push_back(std::string(dir) + "/");
        return folders;
    }
    if (const std::string here = program_folder(); !here.empty()) {
        folders.push_back(here);
        // The final "" makes the path end in "/", so that a file name can be appended directly.
        folders.push_back((std::filesystem::path(here) / ORB_MODULE_RELATIVE_DIR / "").lexically_normal().string());
    }
    folders.push_back(ORB_BUILD_MODULE_DIR "/");
    return folders;
}

}  // namespace

const void* module_symbol(const std::string& file, const char* symbol, std::string& why) {
    // Loaded once and kept for the process, as the program's own code is:
    // the state reset of a program run leaves them alone.
    static std::map<std::string, void*> loaded;
    // A failed search leaves a null handle here, so the next call searches again.
    void*& handle = loaded[file];
    if (handle == nullptr) {
        std::string looked;
        for (const std::string& folder : module_folders()) {
            const std::string path = folder + file;
            if (::access(path.c_str(), F_OK) != 0) {
                looked += (looked.empty() ? "" : ", ") + folder;
                continue;
            }
            // The first folder holding the file decides: if that copy does not load, later folders
            // are not tried. RTLD_NOW makes unresolved functions fail here, not in mid-job.
            handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                const char* reason = ::dlerror();
                why = "the module " + path + ", which does not load: " + (reason ? reason : "no reason given");
                return nullptr;
            }
            break;
        }
        if (handle == nullptr) {
            why = "the module " + file + ", which is not installed (looked in " + looked + ")";
            return nullptr;
        }
    }
    ::dlerror();
    const void* address = ::dlsym(handle, symbol);
    if (address == nullptr) why = "the module " + file + ", which lacks " + symbol + " (another version of the suite?)";
    return address;
}
