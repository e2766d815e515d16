#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

// Files as the core sees them: byte sources and sinks. The platform layer implements the
// functions declared here; nothing in the core opens a file by itself.
namespace kltio {

// The name after the last folder separator of a path, by the platform's rules: '/' on POSIX;
// '\\' or '/' on Windows, where a Shift-JIS trail byte that looks like '\\' separates nothing.
std::string FileNameOfPath(const std::string& path);

// Failures of the output rule that the system has no code for.
enum class FileError {
    InputIsOutput = 1, // the output would be written into the file being read
    LinkOfAnotherUser, // a symbolic link that another user made, never followed
    SymbolicLink,      // a symbolic link where none is followed
};
// Inline, so that the platform layer, which the core's library links after itself, has it.
class CFileErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "klt file"; }
    std::string message(int code) const override {
        switch (static_cast<FileError>(code)) {
        case FileError::InputIsOutput:
            return "input file is output file";
        case FileError::LinkOfAnotherUser:
            return "symbolic link of another user, not followed";
        case FileError::SymbolicLink:
            return "symbolic link, not followed";
        }
        return "unknown error";
    }
};
inline std::error_code make_error_code(FileError error) {
    static const CFileErrorCategory category;
    return {static_cast<int>(error), category};
}

// Which file a name or an open file is: equal identities are the same file, whatever the
// names. Empty (unknown) for a name that does not exist or a file that cannot be looked at.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    bool known = false;
    bool regular = false; // a regular file, not a device, a pipe or a folder
    bool operator==(const FileIdentity& other) const {
        return known && other.known && device == other.device && node == other.node;
    }
};
FileIdentity IdentityOf(const std::string& path); // a symbolic link is followed
FileIdentity StandardOutputIdentity();

// A source of bytes: a file, a device, a pipe or standard input.
class CByteReader {
public:
    virtual ~CByteReader() = default;
    // Reads up to size bytes into buffer; received is 0 at the end of the input. Retries on
    // interruption; false with error set when the read failed.
    virtual bool Read(char* buffer, std::size_t size, std::size_t& received,
                      std::error_code& error) = 0;
    // The size of a regular file when it was opened, 0 when unknown.
    virtual std::uint64_t SizeHint() const { return 0; }
    // The file being read, when it can be known.
    virtual FileIdentity Identity() const { return {}; }
};

// A sink of bytes.
class CByteWriter {
public:
    virtual ~CByteWriter() = default;
    // Writes all size bytes or fails with error set.
    virtual bool Write(const char* data, std::size_t size, std::error_code& error) = 0;
};

// What a path names (a symbolic link is followed). Device: a character or block device;
// Other: a FIFO or a socket.
enum class NodeKind { Missing, Regular, Directory, Device, Other };
NodeKind ClassifyPath(const std::string& path);

// Opens a path for reading. With regularOnly, anything but a regular file is refused before
// it is opened for real (so the open never blocks on a FIFO or a device), with notAFile set.
// Without it, "-" is standard input. A directory is always refused (is_a_directory).
std::unique_ptr<CByteReader> OpenForReading(const std::string& path, bool regularOnly,
                                            bool& notAFile, std::error_code& error);

// The process's standard input and output.
std::unique_ptr<CByteReader> StandardInput();
std::unique_ptr<CByteWriter> StandardOutput();

// Makes a write into a pipe whose reader has gone fail with an error (broken_pipe) instead of
// ending the process without a word.
void ReportBrokenPipes();

// Whether standard error is a terminal (a console window), where a status line can be
// redrawn in place.
bool StandardErrorIsTerminal();

// Whether the existing file at path may be written by this user: false when it is missing,
// a folder, or read-only for the user.
bool IsWritable(const std::string& path);

// Where written output goes, finished by Commit. Destroying it uncommitted abandons the
// output: a file being replaced keeps its old contents.
class COutput : public CByteWriter {
public:
    virtual bool Commit(std::error_code& error) = 0;
};

// What the output rule does with an existing node that is neither a regular file nor a
// directory (a device, a FIFO, a socket).
enum class OtherNodes {
    WriteInPlace, // open it and write into it as it stands (the command-line tools)
    Refuse,       // refuse it with notAFile set (the app, which saves only files)
};

// The output rule shared by the app and every tool. An existing regular file (or a symbolic
// link to one: the file is replaced, the link stays) or a new name is written atomically
// (CAtomicFile). A directory is refused (is_a_directory). Anything else that exists is never
// replaced by a file: see OtherNodes. With WriteInPlace, "-" is standard output, and so is a
// name of the file that standard output already is (/dev/stdout of a file opened for
// appending is appended to, not replaced). A symbolic link that another user made is never
// followed (LinkOfAnotherUser).
std::unique_ptr<COutput> OpenForWriting(const std::string& path, OtherNodes others, bool& notAFile,
                                        std::error_code& error);

// True when writing to path (as OpenForWriting takes it, "-" being standard output) would
// write into the regular file that in reads: the output would destroy the input or feed it
// for ever. Devices and pipes are never the same file in that sense.
bool OutputIsInput(const CByteReader& in, const std::string& path);

// An existing node that is not a regular file or a directory, opened for writing as it
// stands (no create, no truncate); refused with invalid_argument if it turned into a regular
// file or a directory meanwhile. Links are followed as CAtomicFile follows them (FollowOwn).
// Used by OpenForWriting.
std::unique_ptr<COutput> OpenInPlace(const std::string& path, std::error_code& error);

// Who may read a file that is written.
enum class FileAccess {
    Usual,     // the old file's permissions, or the user's default ones for a new file
    OwnerOnly, // the user alone, whatever the old file allowed (on Windows: an access list
               // that grants the user alone, in place of the inherited one)
};

// What writing does with a symbolic link at the target's name.
enum class LinkRule {
    // Followed when it is the user's own (or the system's): the file it names is replaced,
    // the link stays. One that another user made is refused (LinkOfAnotherUser), so nobody
    // can plant a link where this user, root in particular, is about to write.
    FollowOwn,
    Refuse, // any link is refused (SymbolicLink)
};

// A file written whole or not at all: the bytes go to a new temporary file (created
// exclusively) beside the target, which Commit flushes to disk and renames over the target.
// Destroying it uncommitted removes the temporary file and leaves the target untouched.
// Symbolic links: see LinkRule. A write-protected target is refused.
class CAtomicFile : public COutput {
public:
    static std::unique_ptr<CAtomicFile> Create(const std::string& path, std::error_code& error,
                                               FileAccess access = FileAccess::Usual,
                                               LinkRule links = LinkRule::FollowOwn);
};

// Removes the temporary files that a CAtomicFile for path left behind when its process was
// killed before Commit. Only for a target that no other process writes at the same time.
void RemoveStaleTemporaries(const std::string& path);

// Whether the name is a symbolic link itself (the link is not followed).
bool IsSymbolicLink(const std::string& path);

// Makes sure a folder for the user's own data exists: it and any missing parents are created
// for the user alone. An existing folder of the user's is restricted to the user; one that
// belongs to someone else (permission_denied), a symbolic link (SymbolicLink) or a path that
// is not a folder (not_a_directory) is refused.
bool CreatePrivateFolder(const std::string& path, std::error_code& error);

// Removes a file; a file that is not there is no error.
bool RemoveFile(const std::string& path, std::error_code& error);

// Renames a file over to (replacing it), then flushes to's folder so that the rename
// outlives a power loss (on Windows the move is written through; folders cannot be flushed).
bool RenameDurably(const std::string& from, const std::string& to, std::error_code& error);

// Appends bytes to the file at path (created for the user's default permissions when
// missing) and flushes it to disk before returning.
bool AppendDurably(const std::string& path, std::string_view bytes, std::error_code& error);

} // namespace kltio

namespace std {
template <> struct is_error_code_enum<kltio::FileError> : true_type {};
} // namespace std
