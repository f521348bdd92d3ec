#pragma once

// Where the simulated driver's control pipe lives on Windows, and the rules
// both of its ends apply before they trust it. Shared by the driver and
// veldran-sim.
//
// The pipe is \\.\pipe\veldran-sim-PID, local only, its security
// descriptor giving the user who runs the program, and nobody else, access
// (administrators included). Each end checks that the process at the other
// end runs as this user: the server the client's, the client the server's
// (and that it is the process the name says).

#include <windows.h>

#include <sddl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vsim {

// Each side gives the other this long for a whole request or reply.
constexpr std::chrono::seconds controlDeadline{2};

inline std::wstring controlPipeName(unsigned long pid)
{
    return L"\\\\.\\pipe\\veldran-sim-" + std::to_wstring(pid);
}

// The user a process runs as (its token's user SID), empty when unknown.
inline std::vector<unsigned char> processUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token) == 0)
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool got =
        size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
    CloseHandle(token);
    if (!got)
        return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER *>(buffer.data())->User.Sid;
    const auto *const bytes = static_cast<const unsigned char *>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

inline std::vector<unsigned char> thisUser()
{
    return processUser(GetCurrentProcess());
}

// True when the process pid runs as this user.
inline bool processIsThisUser(unsigned long pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return false;
    const std::vector<unsigned char> user = processUser(process);
    CloseHandle(process);
    return !user.empty() && user == thisUser();
}

// The security descriptor of the pipe: full access for this user alone
// (a protected DACL, so that nothing is inherited), owned by the user.
struct LocalFreeDeleter {
    void operator()(void *memory) const { LocalFree(memory); }
};
using PipeSecurity = std::unique_ptr<void, LocalFreeDeleter>;

inline PipeSecurity userOnlySecurity()
{
    std::vector<unsigned char> user = thisUser();
    LPWSTR sid = nullptr;
    if (user.empty() || ConvertSidToStringSidW(user.data(), &sid) == 0)
        return nullptr;
    const std::wstring text = std::wstring(L"O:") + sid + L"D:P(A;;GA;;;" + sid + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr)
        == 0)
        return nullptr;
    return PipeSecurity(descriptor);
}

} // namespace vsim
