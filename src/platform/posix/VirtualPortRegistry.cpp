#include "platform/posix/VirtualPortRegistry.h"

#include "core/io/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vports {
namespace {

std::string EntryPath(pid_t pid) {
    return RegistryDirectory() + "/" + std::to_string(pid) + ".port";
}

bool ProcessAlive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The folder under /tmp is open to anyone who makes it first: only a real folder of this
// user's is read (another's could list ports that are not there, or hold links).
bool IsOwnFolder(const std::string& directory) {
    struct stat info {};
    return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

std::string RegistryDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && fs::is_directory(runtime)) {
        return std::string(runtime) + "/klt-ports";
    }
    return "/tmp/klt-ports-" + std::to_string(::getuid());
}

bool Register(const std::string& portName, const std::string& description) {
    // Made for this user alone; one that another user made (or a link) is refused.
    std::error_code error;
    if (!kltio::CreatePrivateFolder(RegistryDirectory(), error)) {
        return false;
    }
    // Written to a new temporary file and renamed, so a reader never sees half an entry and
    // no link at the entry's name is followed.
    const std::unique_ptr<kltio::CAtomicFile> entry = kltio::CAtomicFile::Create(
        EntryPath(::getpid()), error, kltio::FileAccess::OwnerOnly, kltio::LinkRule::Refuse);
    const std::string text = portName + "\n" + description + "\n";
    return entry && entry->Write(text.data(), text.size(), error) && entry->Commit(error);
}

void Unregister() {
    std::error_code ignored;
    fs::remove(EntryPath(::getpid()), ignored);
}

std::vector<Entry> List() {
    std::vector<Entry> entries;
    if (!IsOwnFolder(RegistryDirectory())) {
        return entries;
    }
    std::error_code error;
    for (const auto& file : fs::directory_iterator(RegistryDirectory(), error)) {
        const fs::path& path = file.path();
        if (path.extension() != ".port") {
            continue;
        }
        char* end = nullptr;
        const std::string stem = path.stem().string();
        const long pid = std::strtol(stem.c_str(), &end, 10);
        if (end == stem.c_str() || *end != '\0') {
            continue;
        }
        if (!ProcessAlive(static_cast<pid_t>(pid))) {
            std::error_code ignored;
            fs::remove(path, ignored);
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        Entry entry;
        if (std::getline(in, entry.portName) && !entry.portName.empty()) {
            std::getline(in, entry.description);
            entries.push_back(std::move(entry));
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.portName < b.portName; });
    return entries;
}

} // namespace vports
