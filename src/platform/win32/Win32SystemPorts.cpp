#include "core/reception/SystemPorts.h"

#include <windows.h>

#include <setupapi.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The device setup class "Ports (COM & LPT)".
constexpr GUID PORTS_CLASS = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          length, nullptr, nullptr);
    return result;
}

// A registry string of up to a few hundred characters, without the terminator that a value
// may or may not carry.
std::wstring Terminated(std::wstring text) {
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos) {
        text.resize(end);
    }
    return text;
}

// The port name ("COM5") that the port's driver registered.
std::wstring PortName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    const HKEY key =
        ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::wstring name(256, L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    const LONG status = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                           reinterpret_cast<BYTE*>(name.data()), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        return {};
    }
    name.resize(size / sizeof(wchar_t));
    return Terminated(std::move(name));
}

std::wstring TextProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    std::wstring text(512, L'\0');
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(
            devices, &device, property, &type, reinterpret_cast<BYTE*>(text.data()),
            static_cast<DWORD>(text.size() * sizeof(wchar_t)), nullptr) ||
        type != REG_SZ) {
        return {};
    }
    return Terminated(std::move(text));
}

// The ports the serial drivers announce in HARDWARE\DEVICEMAP\SERIALCOMM: value data is the
// port's name, the value's name the driver's device, which is all there is to describe it.
void AddDeviceMapPorts(std::vector<std::pair<std::wstring, std::wstring>>& found) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD nameLength = 256;
        std::wstring data(256, L'\0');
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LONG status = ::RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        data.resize(size / sizeof(wchar_t));
        found.emplace_back(Terminated(std::move(data)), std::wstring(name, nameLength));
    }
    ::RegCloseKey(key);
}

// The DOS device names "COMn" and what each stands for.
void AddDosDevicePorts(std::vector<std::pair<std::wstring, std::wstring>>& found) {
    std::vector<wchar_t> names(65536, L'\0');
    const DWORD length = ::QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
    for (std::size_t at = 0; at < length && names[at] != L'\0';) {
        const std::wstring name(names.data() + at);
        at += name.size() + 1;
        if (name.size() <= 3 ||
            ::CompareStringOrdinal(name.c_str(), 3, L"COM", 3, TRUE) != CSTR_EQUAL) {
            continue;
        }
        wchar_t target[512] = {};
        if (::QueryDosDeviceW(name.c_str(), target, 512) == 0) {
            target[0] = L'\0';
        }
        found.emplace_back(name, target);
    }
}

// When SetupAPI knows no port (Wine has no device in the class; some virtual port drivers
// register nowhere else), the ports of the device map and the DOS device names, each once.
std::vector<EnumeratedPort> PortsWithoutSetupApi() {
    std::vector<std::pair<std::wstring, std::wstring>> found;
    AddDeviceMapPorts(found);
    AddDosDevicePorts(found);
    std::vector<EnumeratedPort> ports;
    std::vector<std::wstring> seen;
    for (const auto& [name, description] : found) {
        bool known = name.empty();
        for (const std::wstring& other : seen) {
            known = known ||
                    ::CompareStringOrdinal(other.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
        }
        if (known) {
            continue;
        }
        seen.push_back(name);
        ports.push_back({ToUtf8(name), ToUtf8(description), false});
    }
    return ports;
}

} // namespace

// The ports present now, as Device Manager lists them: the name from the port's registry
// key, the description from its friendly name ("USB Serial Port (COM5)") or, lacking one,
// its device description. Virtual port drivers register in the same class.
std::vector<EnumeratedPort> EnumerateSystemPorts() {
    std::vector<EnumeratedPort> ports;
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return PortsWithoutSetupApi();
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const std::wstring name = PortName(devices, device);
        if (name.empty()) {
            continue;
        }
        std::wstring description = TextProperty(devices, device, SPDRP_FRIENDLYNAME);
        if (description.empty()) {
            description = TextProperty(devices, device, SPDRP_DEVICEDESC);
        }
        ports.push_back({ToUtf8(name), ToUtf8(description), false});
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return ports.empty() ? PortsWithoutSetupApi() : ports;
}
