/*
 * POSIX file access over raw descriptors: readers and writers for files, standard streams and
 * devices, plus replacement of whole files. CAtomicFile::Create follows links by the given rule
 * and opens a uniquely named temporary beside the target, giving it the target's mode. Write fills
 * the temporary, and Commit syncs it, renames it over the target and syncs the folder. If Commit
 * never succeeds, the destructor deletes the temporary, and RemoveStaleTemporaries clears ones
 * left by an earlier run by matching the same name pattern. Errors pass through LastError, so a
 * full quota reads as a full disk.
 */
#include "core/io/FileIO.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kltio {
namespace {

// Caps the copied name so "." + stem + "." + six characters is at most 208 bytes; Create and
// RemoveStaleTemporaries must use the same cap or stale temporaries are not found.
constexpr std::size_t TEMP_STEM_MAX = 200;

// A full quota is a full disk to the user; the portable code knows no quota.
std::error_code LastError() {
    // Reads errno, so it must be called right after the failing call, before anything else can
    // change errno.
    return {errno == EDQUOT ? ENOSPC : errno, std::generic_category()};
}

// Examples: "a/b" gives "a", "/x" gives "/", "x" gives ".".
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "/tmp/log.txt" gives "log.txt"; a path ending in '/' gives an empty name.
std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Links the kernel follows at most; a longer chain is a loop.
constexpr int LINK_CHAIN_MAX = 40;

// Follows the symbolic links at path's last component by the rule. resolved is where the
// chain ends: a name that is no link (or does not exist), or, for a link whose target is no
// name (a descriptor's link under /proc, such as "pipe:[42]"), that link itself.
bool ResolveLinks(const std::string& path, LinkRule rule, std::string& resolved,
                  std::error_code& error, bool* endsAtLink = nullptr) {
    // Starts at path, so a name that is no link, or does not exist, comes back unchanged and can
    // still be created.
    resolved = path;
    if (endsAtLink != nullptr) {
        *endsAtLink = false;
    }
    for (int step = 0; step < LINK_CHAIN_MAX; ++step) {
        struct stat info {};
        if (::lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        if (rule == LinkRule::Refuse) {
            error = FileError::SymbolicLink;
            return false;
        }
        // Only the user and root can have made it; anyone else's may have been planted in a
        // shared folder to make this user write elsewhere.
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            error = FileError::LinkOfAnotherUser;
            return false;
        }
        // readlink does not add a terminator, so one byte is held back for it.
        char target[PATH_MAX];
        const ssize_t length = ::readlink(resolved.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            error = LastError();
            return false;
        }
        target[length] = '\0';
        std::string next = target;
        if (next[0] != '/') {
            struct stat probe {};
            const std::string relative = DirectoryOf(resolved) + "/" + next;
            // A relative target is treated as a pseudo-name only when it does not exist and
            // contains ':'; otherwise it is followed as a path joined to the link's folder.
            if (::lstat(relative.c_str(), &probe) != 0 && next.find(':') != std::string::npos) {
                if (endsAtLink != nullptr) {
                    *endsAtLink = true;
                }
                return true; // not a name: the link itself is opened
            }
            next = relative;
        }
        resolved = next;
    }
    // After 40 links the chain counts as a loop and fails with ELOOP.
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return false;
}

// Identifies a file by device and inode number; on failure the callers return a default
// FileIdentity.
FileIdentity IdentityOfStat(const struct stat& info) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.node = static_cast<std::uint64_t>(info.st_ino);
    identity.known = true;
    identity.regular = S_ISREG(info.st_mode);
    return identity;
}

FileIdentity IdentityOfDescriptor(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? IdentityOfStat(info) : FileIdentity{};
}

// Loops over partial writes and retries writes cut short by a signal (EINTR).
bool WriteAll(int fd, const char* data, std::size_t size, std::error_code& error) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = LastError();
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

class CDescriptorReader : public CByteReader {
public:
    // owned decides whether the destructor closes fd; standard input is passed as not owned, so it
    // stays open.
    CDescriptorReader(int fd, bool owned, std::uint64_t sizeHint)
        : m_fd(fd), m_bOwned(owned), m_nSizeHint(sizeHint) {}
    ~CDescriptorReader() override {
        if (m_bOwned) {
            ::close(m_fd);
        }
    }
    bool Read(char* buffer, std::size_t size, std::size_t& received,
              std::error_code& error) override {
        for (;;) {
            // Returns true with received 0 at end of input and retries on EINTR.
            const ssize_t got = ::read(m_fd, buffer, size);
            if (got >= 0) {
                received = static_cast<std::size_t>(got);
                return true;
            }
            if (errno != EINTR) {
                received = 0;
                error = LastError();
                return false;
            }
        }
    }
    std::uint64_t SizeHint() const override { return m_nSizeHint; }
    FileIdentity Identity() const override { return IdentityOfDescriptor(m_fd); }

private:
    int m_fd;
    bool m_bOwned;
    std::uint64_t m_nSizeHint;
};

class CDescriptorWriter : public CByteWriter {
public:
    // Never closes fd; it is used for standard output.
    explicit CDescriptorWriter(int fd) : m_fd(fd) {}
    bool Write(const char* data, std::size_t size, std::error_code& error) override {
        return WriteAll(m_fd, data, size, error);
    }

private:
    int m_fd;
};

// A device or FIFO written as it stands.
class CInPlaceOutput : public COutput {
public:
    explicit CInPlaceOutput(int fd) : m_fd(fd) {}
    ~CInPlaceOutput() override { ::close(m_fd); }
    bool Write(const char* data, std::size_t size, std::error_code& error) override {
        return WriteAll(m_fd, data, size, error);
    }
    // Nothing is left to do here, because every Write already went straight to the node.
    bool Commit(std::error_code& error) override {
        error.clear();
        return true;
    }

private:
    int m_fd;
};

class CPosixAtomicFile : public CAtomicFile {
public:
    CPosixAtomicFile(int fd, std::string tempPath, std::string path)
        : m_fd(fd), m_strTempPath(std::move(tempPath)), m_strPath(std::move(path)) {}
    // An uncommitted temporary is deleted, so an abandoned or failed write leaves the target as it
    // was.
    ~CPosixAtomicFile() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_bCommitted) {
            ::unlink(m_strTempPath.c_str());
        }
    }
    bool Write(const char* data, std::size_t size, std::error_code& error) override {
        return m_fd >= 0 && WriteAll(m_fd, data, size, error);
    }
    bool Commit(std::error_code& error) override {
        if (m_fd < 0) {
            error = std::make_error_code(std::errc::bad_file_descriptor);
            return false;
        }
        // The data is synced before the rename, so the target name never points at content that is
        // not yet on disk; the comma expression records the error and yields false.
        bool ok = ::fsync(m_fd) == 0 || (error = LastError(), false);
        const int closed = ::close(m_fd);
        m_fd = -1;
        // A close error is reported only when fsync succeeded, so the first error is the one
        // returned.
        if (closed != 0 && ok) {
            error = LastError();
            ok = false;
        }
        ok = ok && (::rename(m_strTempPath.c_str(), m_strPath.c_str()) == 0 ||
                    (error = LastError(), false));
        // m_bCommitted stays false here, so the destructor removes the temporary.
        if (!ok) {
            return false;
        }
        m_bCommitted = true;
        // Make the rename itself durable.
        const int dirFd =
            ::open(DirectoryOf(m_strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The rename has already taken effect, so a folder that cannot be opened or synced does
        // not fail the commit.
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        error.clear();
        return true;
    }

private:
    int m_fd;
    std::string m_strTempPath;
    std::string m_strPath;
    bool m_bCommitted = false;
};

} // namespace

std::string FileNameOfPath(const std::string& path) {
    return FileNameOf(path);
}

NodeKind ClassifyPath(const std::string& path) {
    struct stat info {};
    // Follows links, and any stat failure, including permission denied, counts as Missing.
    if (::stat(path.c_str(), &info) != 0) {
        return NodeKind::Missing;
    }
    if (S_ISREG(info.st_mode)) {
        return NodeKind::Regular;
    }
    if (S_ISDIR(info.st_mode)) {
        return NodeKind::Directory;
    }
    return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? NodeKind::Device : NodeKind::Other;
}

std::unique_ptr<CByteReader> OpenForReading(const std::string& path, bool regularOnly,
                                            bool& notAFile, std::error_code& error) {
    notAFile = false;
    // "-" means standard input only for callers that accept more than regular files.
    if (!regularOnly && path == "-") {
        return StandardInput();
    }
    struct stat info {};
    // The first check reports a non-file without opening it, since opening a FIFO can wait for a
    // writer.
    if (regularOnly) {
        if (::stat(path.c_str(), &info) != 0) {
            error = LastError();
            return nullptr;
        }
        if (!S_ISREG(info.st_mode)) {
            notAFile = true;
            error = std::make_error_code(std::errc::invalid_argument);
            return nullptr;
        }
    }
    // Non-blocking for the open only, and checked again in case the name changed meanwhile.
    const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        error = LastError();
        return nullptr;
    }
    if (::fstat(fd, &info) != 0) {
        error = LastError();
        ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = std::make_error_code(std::errc::is_a_directory);
        // notAFile is set for a directory only when regular files were demanded.
        notAFile = regularOnly;
        return nullptr;
    }
    if (regularOnly && !S_ISREG(info.st_mode)) {
        ::close(fd);
        notAFile = true;
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    if (regularOnly) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    const std::uint64_t sizeHint =
        S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    return std::make_unique<CDescriptorReader>(fd, true, sizeHint);
}

std::unique_ptr<COutput> OpenInPlace(const std::string& path, std::error_code& error) {
    std::string resolved;
    bool descriptorLink = false;
    if (!ResolveLinks(path, LinkRule::FollowOwn, resolved, error, &descriptorLink)) {
        return nullptr;
    }
    // No O_CREAT or O_TRUNC: the node is written as it stands, never made or emptied. Where
    // the chain ended at a name, a link put there meanwhile is not followed.
    const int fd = ::open(resolved.c_str(),
                          O_WRONLY | O_NOCTTY | O_CLOEXEC | (descriptorLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        error = LastError();
        return nullptr;
    }
    struct stat info {};
    // Regular files and directories are refused; only devices, FIFOs and similar nodes are written
    // in place.
    if (::fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<CInPlaceOutput>(fd);
}

std::unique_ptr<CByteReader> StandardInput() {
    return std::make_unique<CDescriptorReader>(STDIN_FILENO, false, 0);
}

std::unique_ptr<CByteWriter> StandardOutput() {
    return std::make_unique<CDescriptorWriter>(STDOUT_FILENO);
}

std::unique_ptr<CAtomicFile> CAtomicFile::Create(const std::string& requestedPath,
                                                 std::error_code& error, FileAccess access,
                                                 LinkRule links) {
    std::string path;
    // The rule decides whether a link at the target is followed, and whose links are accepted.
    if (!ResolveLinks(requestedPath, links, path, error)) {
        return nullptr;
    }
    const std::string directory = DirectoryOf(path);

    // The rename replaces whatever is at path then, a link put there meanwhile included,
    // without following it.
    struct stat existing {};
    // lstat, not stat: the target was already resolved, and what the rename will replace is the
    // entry itself.
    const bool replacing = ::lstat(path.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
    }
    // The rename would replace a write-protected file as easily as any other; refuse as
    // writing into it would.
    if (replacing && ::access(path.c_str(), W_OK) != 0) {
        error = LastError();
        return nullptr;
    }

    // The temporary name must fit in a directory entry even when the target's name nearly
    // fills one.
    const std::string tempStem = FileNameOf(path).substr(0, TEMP_STEM_MAX);
    std::string tempPath = directory + "/." + tempStem + ".XXXXXX";
    std::vector<char> tempName(tempPath.begin(), tempPath.end());
    tempName.push_back('\0');
    // The temporary sits in the target's folder so the rename stays within one filesystem.
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) {
        error = LastError();
        return nullptr;
    }
    // Owned from here on, so an fchmod failure destroys it and the temporary is deleted.
    auto file = std::make_unique<CPosixAtomicFile>(fd, tempName.data(), path);

    // mkstemp makes the file private; give it the old file's mode, or the usual one.
    mode_t mode = 0666;
    if (access == FileAccess::OwnerOnly) {
        mode = 0600;
    } else if (replacing) {
        mode = existing.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set to 0 and then restored; with umask
        // 022 the mode becomes 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (::fchmod(fd, mode) != 0) {
        error = LastError();
        return nullptr;
    }
    return file;
}

bool CreatePrivateFolder(const std::string& path, std::error_code& error) {
    if (path.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // Parents first, each made for the user alone when it is missing.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            error = LastError();
            return false;
        }
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = LastError();
        return false;
    }
    struct stat info {};
    // Checks with lstat after mkdir, because mkdir succeeds silently (EEXIST) when something
    // already stands at the path.
    if (::lstat(path.c_str(), &info) != 0) {
        error = LastError();
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        error = FileError::SymbolicLink; // it could lead anywhere
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    // Group and other bits are removed from an existing folder of this user.
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        error = LastError();
        return false;
    }
    return true;
}

void RemoveStaleTemporaries(const std::string& path) {
    // Only in a real folder, and only regular files of this user with the names Create
    // gives: "." + the target's name + "." + six characters.
    const int folder =
        ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    // On success the DIR takes over folder, and closedir closes it.
    DIR* entries = ::fdopendir(folder);
    if (entries == nullptr) {
        ::close(folder);
        return;
    }
    const std::string prefix = "." + FileNameOf(path).substr(0, TEMP_STEM_MAX) + ".";
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        struct stat info {};
        // For target "log.txt" the prefix is ".log.txt.", so only 15-byte names such as
        // ".log.txt." plus six characters match.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

bool IsSymbolicLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

FileIdentity IdentityOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? IdentityOfStat(info) : FileIdentity{};
}

FileIdentity StandardOutputIdentity() {
    return IdentityOfDescriptor(STDOUT_FILENO);
}

// With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the process.
void ReportBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

bool RemoveFile(const std::string& path, std::error_code& error) {
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = LastError();
        return false;
    }
    return true;
}

bool RenameDurably(const std::string& from, const std::string& to, std::error_code& error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = LastError();
        return false;
    }
    // Unlike Commit, a folder that cannot be opened or synced is reported as a failure.
    const int dirFd = ::open(DirectoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = LastError();
        return false;
    }
    const bool synced = ::fsync(dirFd) == 0 || (error = LastError(), false);
    ::close(dirFd);
    return synced;
}

bool AppendDurably(const std::string& path, std::string_view bytes, std::error_code& error) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = LastError();
        return false;
    }
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes is reported as an I/O error, which also ends the loop instead of
        // repeating it.
        if (written <= 0) {
            error = written < 0 ? LastError() : std::make_error_code(std::errc::io_error);
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Syncs only when every byte was written, and a close error counts only when nothing failed
    // before it.
    ok = ok && (::fsync(fd) == 0 || (error = LastError(), false));
    if (::close(fd) != 0 && ok) {
        error = LastError();
        ok = false;
    }
    return ok;
}

bool IsWritable(const std::string& path) {
    struct stat info {};
    // Follows links; a directory never counts as writable.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           ::access(path.c_str(), W_OK) == 0;
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace kltio
