/*
 * Registers, for the current user, a ProgID that opens files with this executable and lists it
 * among the programs that open .txt. It does so only when the running exe lies in the folder the
 * installer recorded. RegisterShellIfInstalled reads the exe's path and that folder and compares
 * them through IsInstalledCopy. It then writes through RegisterShell and SetString under HKCU
 * Software\Classes and tells Explorer.
 */
#include "shell/win32/ShellRegistration.h"

#include <shlobj.h>

#include <vector>

namespace w32 {

namespace {

constexpr const wchar_t* PROG_ID = L"KLT.Document";

bool SetString(HKEY root, const std::wstring& subKey, const wchar_t* name,
               const std::wstring& value) {
    // The key is created when it is missing, and a null name writes the key's default value. The
    // size counts bytes with the terminating null: "KLT" is 4 wide characters, so 8 bytes.
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG status =
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

std::wstring FolderOf(const std::wstring& path) {
    // Cut at the last backslash or slash: C:\KLT\klt.exe gives C:\KLT, and a bare file name gives
    // an empty string.
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return path;
}

} // namespace

bool IsInstalledCopy(const std::wstring& exePath, const std::wstring& installDir) {
    const std::wstring folder = WithoutTrailingSeparator(FolderOf(exePath));
    const std::wstring installed = WithoutTrailingSeparator(installDir);
    // An empty folder on either side never matches. CompareStringOrdinal with TRUE ignores case,
    // so C:\klt equals C:\KLT.
    return !installed.empty() && !folder.empty() &&
           ::CompareStringOrdinal(folder.c_str(), static_cast<int>(folder.size()),
                                  installed.c_str(), static_cast<int>(installed.size()),
                                  TRUE) == CSTR_EQUAL;
}

bool RegisterShell(HKEY classes, const std::wstring& exePath) {
    const std::wstring progId = PROG_ID;
    // Each write is attempted even after an earlier one failed, because SetString runs before "&&
    // ok"; the result is false if any write failed.
    bool ok = SetString(classes, progId, nullptr, L"KLT");
    ok = SetString(classes, progId + L"\\DefaultIcon", nullptr, exePath + L",0") && ok;
    ok = SetString(classes, progId + L"\\shell\\open\\command", nullptr,
                   L"\"" + exePath + L"\" \"%1\"") &&
         ok;
    ok = SetString(classes, L".txt\\OpenWithProgids", PROG_ID, L"") && ok;
    return ok;
}

void RegisterShellIfInstalled() {
    std::vector<wchar_t> exe(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    // The buffer holds paths up to the system's length limit. A return equal to the buffer's size
    // means the name was cut, and then nothing is registered.
    if (length == 0 || length >= exe.size()) {
        return;
    }
    std::vector<wchar_t> folder(32768, L'\0');
    // RegGetValueW takes and returns the size in bytes, not in characters.
    DWORD size = static_cast<DWORD>(folder.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\KLT", L"InstallDir", RRF_RT_REG_SZ, nullptr,
                       folder.data(), &size) != ERROR_SUCCESS) {
        return;
    }
    const std::wstring exePath(exe.data(), length);
    if (!IsInstalledCopy(exePath, folder.data())) {
        return;
    }
    HKEY classes = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &classes, nullptr) != ERROR_SUCCESS) {
        return;
    }
    RegisterShell(classes, exePath);
    ::RegCloseKey(classes);
    // Explorer reads the new entries.
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

} // namespace w32
