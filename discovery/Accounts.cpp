#include "discovery/Accounts.h"

#include "platform/SystemFunctions.h"
#include "platform/SystemLibraries.h"

namespace {
// netapi32 is not one of the system's known DLLs: imported, it would be looked for in the
// program's folder first. It is loaded from the system folder on first use and kept.
struct NetApi {
    decltype(&::NetWkstaGetInfo) NetWkstaGetInfo = nullptr;
    decltype(&::NetUserEnum) NetUserEnum = nullptr;
    decltype(&::NetApiBufferFree) NetApiBufferFree = nullptr;

    bool Complete() const { return NetWkstaGetInfo && NetUserEnum && NetApiBufferFree; }
};

const NetApi& Service() {
    static const NetApi api = [] {
        NetApi loaded;
        const HMODULE module = LoadSystemLibrary(L"netapi32.dll").release();
        loaded.NetWkstaGetInfo = ModuleFunction<decltype(loaded.NetWkstaGetInfo)>(module, "NetWkstaGetInfo");
        loaded.NetUserEnum = ModuleFunction<decltype(loaded.NetUserEnum)>(module, "NetUserEnum");
        loaded.NetApiBufferFree = ModuleFunction<decltype(loaded.NetApiBufferFree)>(module, "NetApiBufferFree");
        return loaded;
    }();
    return api;
}

enum class WkstaField { ComputerName, LanGroup };

std::wstring WorkstationText(WkstaField field) {
    const NetApi& net = Service();
    if (!net.Complete()) return {};
    LPBYTE buffer = nullptr;
    const NET_API_STATUS status = net.NetWkstaGetInfo(nullptr, 100, &buffer);
    std::wstring text;
    if (status == NERR_Success && buffer) {
        const auto* info = reinterpret_cast<const WKSTA_INFO_100*>(buffer);
        const wchar_t* value = field == WkstaField::ComputerName ? info->wki100_computername : info->wki100_langroup;
        if (value) text = value;
    }
    if (buffer) net.NetApiBufferFree(buffer);
    return text;
}

// Level 0 (names only), every kind of account, small pages of 256 bytes.
constexpr DWORD NamesOnly = 0;
constexpr DWORD AllAccounts = 0;
constexpr DWORD PageBytes = 256;
}  // namespace

std::wstring NetComputerName() { return WorkstationText(WkstaField::ComputerName); }
std::wstring NetGroupName() { return WorkstationText(WkstaField::LanGroup); }

void EnumerateAccountsWith(const UserEnumCall& enumerate, const BufferFreeCall& release, TextList& accounts,
                           const std::wstring& server) {
    DWORD resumeHandle = 0;  // set once: each call goes on where the last one stopped
    NET_API_STATUS status = ERROR_MORE_DATA;
    while (status == ERROR_MORE_DATA) {
        LPBYTE buffer = nullptr;
        DWORD entriesRead = 0;
        DWORD totalEntries = 0;
        status = enumerate(server.c_str(), NamesOnly, AllAccounts, &buffer, PageBytes, &entriesRead, &totalEntries,
                           &resumeHandle);
        if ((status == NERR_Success || status == ERROR_MORE_DATA) && buffer) {
            const auto* names = reinterpret_cast<const USER_INFO_0*>(buffer);
            for (DWORD i = 0; i < entriesRead; ++i)
                if (names[i].usri0_name) accounts.Add(names[i].usri0_name);
        }
        // The service hands over a buffer with ERROR_MORE_DATA too; free whatever came back.
        if (buffer) release(buffer);
    }
}

void EnumerateAccounts(TextList& accounts, const std::wstring& server) {
    const NetApi& net = Service();
    if (!net.Complete()) return;
    EnumerateAccountsWith(net.NetUserEnum, net.NetApiBufferFree, accounts, server);
}
