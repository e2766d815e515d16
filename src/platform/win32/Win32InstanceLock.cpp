/*
 * Gives Windows single-instance locking. The lock is a handle to a file opened with no sharing,
 * held by a CWin32InstanceLock until it is destroyed. IsPrivateFolder checks, and can create, the
 * folder meant to hold such a file; FallbackPrivateFolder names one under the temporary folder.
 * Narrow names become UTF-16 through the code page NameCodePage picks, and folder names go back
 * out as UTF-8.
 */
#include "core/io/InstanceLock.h"

#include "platform/win32/Win32Names.h"
#include "platform/win32/Win32Security.h"

#include <windows.h>

namespace kltio {
namespace {

// An empty name, or bytes invalid in the chosen code page, give false and leave wide untouched.
bool ToWide(const std::string& name, std::wstring& wide) {
    const UINT codePage = NameCodePage(name);
    const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(),
                                             static_cast<int>(name.size()), nullptr, 0);
    if (name.empty() || length <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(),
                          static_cast<int>(name.size()), wide.data(), length);
    return true;
}

// A string that fails to convert, or an empty one, yields an empty name.
std::string FromWide(const std::wstring& wide) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(),
                          length, nullptr, nullptr);
    return name;
}

// The lock is the open file itself: opened with no sharing, nobody else can open it until
// the handle is closed, which the system does when the process ends in any way.
class CWin32InstanceLock : public CInstanceLock {
public:
    explicit CWin32InstanceLock(HANDLE handle) : m_hFile(handle) {}
    ~CWin32InstanceLock() override { ::CloseHandle(m_hFile); }

private:
    HANDLE m_hFile;
};

} // namespace

bool IsPrivateFolder(const std::string& path, bool create) {
    std::wstring wide;
    if (!ToWide(path, wide)) {
        return false;
    }
    // Any failure here, including a folder that already exists, is ignored: the checks below
    // decide the result either way.
    if (create) {
        win32::CPrivateSecurity security(true);
        if (security.Attributes()) {
            ::CreateDirectoryW(wide.c_str(), security.Attributes());
        }
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // Private means a real folder, not a junction or other reparse point, owned by the current
    // user and closed to other users.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && win32::OwnedByCurrentUser(wide) &&
           win32::ClosedToOtherUsers(wide);
}

std::string FallbackPrivateFolder() {
    std::wstring temp(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    // A temporary path that is unavailable or too long for the buffer falls back to the system's
    // own; the user's SID after "klt-" keeps each user's folder apart.
    if (length == 0 || length >= temp.size()) {
        temp = L"C:\\Windows\\Temp\\";
    } else {
        temp.resize(length);
    }
    return FromWide(temp + L"klt-" + win32::CurrentUserSid());
}

std::unique_ptr<CInstanceLock> CInstanceLock::TryAcquire(const std::string& path, Result& result) {
    // Failed stands unless the open fails for sharing, which means another process already holds
    // the lock.
    result = Result::Failed;
    std::wstring wide;
    if (!ToWide(path, wide)) {
        return nullptr;
    }
    // A link in place of the lock file is opened as the link, and refused.
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_SHARING_VIOLATION) {
            result = Result::HeldByOther;
        }
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A reparse point or folder at the path gives Failed, not HeldByOther.
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        ::CloseHandle(handle);
        return nullptr;
    }
    result = Result::Acquired;
    return std::make_unique<CWin32InstanceLock>(handle);
}

} // namespace kltio
