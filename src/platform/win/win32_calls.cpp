#include "win32_calls.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>

#include <array>

namespace {

// Closes a process handle however the scope is left.
class HandleGuard {
public:
    explicit HandleGuard(HANDLE h) : m_handle(h) {}
    ~HandleGuard() {
        if (m_handle)
            CloseHandle(m_handle);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

constexpr DWORD kImagePathUnits = 260;
constexpr std::size_t kGuidBufferUnits = 1024;
constexpr DWORD kGuidBufferBytes = 1024;

} // namespace

std::uint32_t Win32Calls::foregroundProcessId() {
    HWND window = GetForegroundWindow();
    if (window == nullptr)
        return 0;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return static_cast<std::uint32_t>(pid);
}

std::wstring Win32Calls::processImagePath(std::uint32_t pid) {
    HandleGuard process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (process.get() == nullptr)
        return {};
    std::array<wchar_t, kImagePathUnits> buffer{};
    DWORD size = kImagePathUnits;
    if (QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size) == 0)
        return {};
    return std::wstring(buffer.data(), size);
}

void Win32Calls::forceMinimizeForeground() {
    HWND window = GetForegroundWindow();
    if (window != nullptr)
        ShowWindow(window, SW_FORCEMINIMIZE);
}

std::wstring Win32Calls::machineGuid() {
    std::array<wchar_t, kGuidBufferUnits> buffer{};
    DWORD type = 0;
    DWORD size = kGuidBufferBytes;
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography",
                                        L"MachineGuid", RRF_RT_REG_SZ, &type, buffer.data(), &size);
    if (status != ERROR_SUCCESS)
        return {};
    buffer.back() = L'\0';
    return std::wstring(buffer.data());
}
