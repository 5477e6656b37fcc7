/*
 * Lists, reads, stops and deletes Win32 services over one connection to the Service Control
 * Manager, which Connect has to open first. Services gathers the names in batches and hands each
 * to Read, which joins the manager's configuration and state with the ServiceDll value from the
 * registry. Stopping and deleting open the service again by name, each with just the rights it
 * needs. ReadInstalledServices does the connecting and listing in one call.
 */
#include "platform/ServiceManager.h"

#include "platform/TickCount.h"

#include <algorithm>

namespace {
std::wstring ServiceDllOf(const std::wstring& name) {
    // The manager's configuration does not say it: it lies where the host reads it.
    const std::wstring key = std::wstring(ServicesKey) + L"\\" + name + L"\\Parameters";
    wchar_t data[MAX_PATH * 2] = {};
    // One character of the 520 is held back, so the zeroed array stays terminated. A longer value
    // makes the query fail and counts as no DLL.
    DWORD size = sizeof(data) - sizeof(wchar_t), type = REG_NONE;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return {};
    const LSTATUS status = RegQueryValueExW(handle, L"ServiceDll", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // A registry string may be stored with or without its terminator, so the text ends at the
    // first NUL or at the size read.
    return std::wstring(data, wcsnlen(data, size / sizeof(wchar_t)));
}

bool ReadConfig(SC_HANDLE service, std::wstring& imagePath) {
    DWORD needed = 0;
    // This call is meant to fail: it only yields the size, which covers the structure and the
    // strings it points to in the same buffer.
    QueryServiceConfigW(service, nullptr, 0, &needed);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service, config, needed, &needed)) return false;
    imagePath = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
    return true;
}
}  // namespace

bool ServiceManager::Connect(DWORD& error) {
    // The rights to stop or delete are asked for when a service is opened, so a connection can
    // succeed and a later stop still be refused.
    manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    error = manager_ ? ERROR_SUCCESS : GetLastError();
    return static_cast<bool>(manager_);
}

std::vector<InstalledService> ServiceManager::Services() const {
    std::vector<InstalledService> services;
    if (!manager_) return services;
    std::vector<std::wstring> names;
    // Carries the position from one batch to the next, so it must outlive the loop's round.
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0, count = 0;
        std::vector<BYTE> buffer(64 * 1024);
        const BOOL done = EnumServicesStatusW(manager_.get(), SERVICE_WIN32, SERVICE_STATE_ALL,
                                              reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data()),
                                              static_cast<DWORD>(buffer.size()), &needed, &count, &resume);
        // ERROR_MORE_DATA still delivers a usable batch; another error ends the listing with the
        // names gathered so far.
        if (!done && GetLastError() != ERROR_MORE_DATA) break;
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
        // The names are copied because the entries point into this round's buffer.
        for (DWORD index = 0; index < count; ++index) names.emplace_back(entries[index].lpServiceName);
        if (done || count == 0) break;
    }
    for (const std::wstring& name : names) {
        InstalledService entry;
        if (Read(name, entry)) services.push_back(std::move(entry));
    }
    return services;
}

bool ServiceManager::Read(const std::wstring& name, InstalledService& service) const {
    UniqueServiceHandle handle(OpenServiceW(manager_.get(), name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    SERVICE_STATUS status = {};
    // Clears what the caller passed in, so a failed read leaves nothing but the name.
    service = InstalledService{name, {}, {}, false};
    if (!handle || !QueryServiceStatus(handle.get(), &status) || !ReadConfig(handle.get(), service.imagePath)) return false;
    // Paused and starting services count as running too.
    service.running = status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING;
    service.serviceDll = ServiceDllOf(name);
    return true;
}

InstalledServices ReadInstalledServices() {
    InstalledServices read;
    ServiceManager manager;
    read.read = manager.Connect(read.error);
    if (read.read) read.services = manager.Services();
    return read;
}

ServiceManager::Stop ServiceManager::StopService(const std::wstring& name, unsigned long limitMs,
                                                 const std::function<void()>& waiting, DWORD& error) const {
    error = ERROR_SUCCESS;
    UniqueServiceHandle service(OpenServiceW(manager_.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
        error = GetLastError();
        return Stop::Failed;
    }
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status)) {
        error = GetLastError();
        return Stop::Failed;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) return Stop::Stopped;
    // A service already stopping refuses a second request; waiting for it is all there is to do.
    if (status.dwCurrentState != SERVICE_STOP_PENDING && !ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        error = GetLastError();
        // The service may have changed state since the query; these two errors lead to a fresh
        // look instead of a failure.
        if (error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL && error != ERROR_SERVICE_NOT_ACTIVE) return Stop::Failed;
        if (!QueryServiceStatus(service.get(), &status)) return Stop::Failed;
        error = ERROR_SUCCESS;
    }
    // A limit of 0 still sends the stop request, then gives up at once unless the service has
    // already stopped.
    const Ticks deadline = TickCount() + limitMs;
    // The pause follows the latest hint: 3000 ms gives 300, 0 gives 50 and 20000 gives 500.
    while (status.dwCurrentState != SERVICE_STOPPED) {
        if (TickCount() >= deadline) return Stop::TimedOut;
        if (waiting) waiting();
        // The service's own hint says how long a step takes; a tenth of it, within reason.
        Sleep(std::min<DWORD>(std::max<DWORD>(status.dwWaitHint / 10, 50), 500));
        if (!QueryServiceStatus(service.get(), &status)) {
            error = GetLastError();
            return Stop::Failed;
        }
    }
    return Stop::Stopped;
}

DWORD ServiceManager::DeleteService(const std::wstring& name) const {
    UniqueServiceHandle service(OpenServiceW(manager_.get(), name.c_str(), DELETE));
    if (!service) return GetLastError();
    // The leading :: picks the Windows function; without it the name would mean this method.
    if (!::DeleteService(service.get())) {
        const DWORD error = GetLastError();
        // Deleted already by this run (or marked so by another tool): it is going.
        return error == ERROR_SERVICE_MARKED_FOR_DELETE ? ERROR_SUCCESS : error;
    }
    return ERROR_SUCCESS;
}
