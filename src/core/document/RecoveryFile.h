#pragma once

#include <string>
#include <system_error>

class CKLTDoc;

// The history of a reception that has not been saved yet, kept in the user's state folder so
// that a crash, a logout or a kill costs at most what arrived since it was last written. It
// holds exactly what saving the history would write, and only the user may read it.
class CRecoveryFile {
public:
    static constexpr const char* FILE_NAME = "unsaved-history.txt";

    // The folder for this user: $XDG_STATE_HOME/klt, or ~/.local/state/klt when that is not
    // set (or not an absolute path, which the convention says to ignore). Empty when neither
    // is known.
    static std::string DefaultFolder(const char* xdgStateHome, const char* home);
    // The same, from this process's environment.
    static std::string DefaultFolder();

    explicit CRecoveryFile(std::string folder);

    // Empty when the folder is unknown; nothing is then written or found.
    const std::string& Path() const { return m_strPath; }

    // True when a recovery file is there.
    bool Exists() const;

    // Replaces the file whole with the history's file text; the folder is created for the
    // user alone if needed. A symbolic link as the file or as the folder is never followed
    // (kltio::FileError::SymbolicLink): it could make the history replace any file.
    bool Write(const CKLTDoc& doc, std::error_code& error) const;

    // Reads the file into the history (see CKLTDoc::LoadFromFile); a link is refused.
    bool Load(CKLTDoc& doc, std::error_code& error) const;

    // Removes the file, if there is one (not through a linked folder).
    void Remove() const;

    // Removes what a write killed before its end left behind (its temporary files), once at
    // start, while no other copy of the app writes the file.
    void RemoveStaleTemporaries() const;

    // Why recovery cannot be kept, from the error of a Write that failed.
    enum class Problem {
        NoFolder, // no state folder is known (no HOME)
        Link,     // a symbolic link as the file or its folder, refused
        NotAFile, // a folder (or a file where the folder belongs) takes the place
        Other,    // anything else: a full disk, a folder of another user, ...
    };
    static Problem ProblemOf(const std::error_code& error);

    // The reason told to the user: one of strings 114 to 116, or the system's text for Other.
    static std::string ProblemReason(const std::error_code& error);
    // The file, or its folder while the file has no name yet (no state folder known).
    const std::string& Place() const { return m_strPath.empty() ? m_strFolder : m_strPath; }
    // What the user is told, once, when a Write failed: string 113 with the place and reason.
    std::string ProblemMessage(const std::error_code& error) const;

private:
    bool ThroughLink() const;

    std::string m_strFolder;
    std::string m_strPath;
};
