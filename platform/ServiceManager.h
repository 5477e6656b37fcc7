#pragma once
// The Service Control Manager, reached through its own calls: a service is listed, read, stopped
// and deleted by the manager, never by editing its key (the manager keeps its own database and
// would not learn of the change until a restart).
#include "platform/Unique.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

using UniqueServiceHandle = UniqueAny<SC_HANDLE, unique_traits::NullEmpty<SC_HANDLE, ::CloseServiceHandle>>;

// The key the manager keeps a service in, below HKEY_LOCAL_MACHINE.
inline constexpr wchar_t ServicesKey[] = L"System\\CurrentControlSet\\Services";

struct InstalledService {
    std::wstring name;
    std::wstring imagePath;   // as the manager holds it: quotes, arguments and environment strings kept
    std::wstring serviceDll;  // Parameters\ServiceDll of a service a host process (svchost) loads; else empty
    bool running = false;     // neither stopped nor stopping when listed
};

class ServiceManager {
public:
    // Connected with the rights to list, stop and delete; false (with the error) when refused.
    bool Connect(DWORD& error);
    // Every Win32 service (drivers are the system's business), with its configuration; a service
    // that cannot be read is passed over.
    std::vector<InstalledService> Services() const;
    // One service as it stands now; false when it is gone (or cannot be read).
    bool Read(const std::wstring& name, InstalledService& service) const;

    enum class Stop { Stopped, TimedOut, Failed };
    // Asks it to stop and waits while it stops, at most `limitMs`, calling `waiting` between looks.
    // Stopped when it is stopped (also when it already was).
    Stop StopService(const std::wstring& name, unsigned long limitMs, const std::function<void()>& waiting,
                     DWORD& error) const;
    // Marks it for deletion: the manager removes it (and its key) once nothing holds it open and it
    // is stopped; a service still running goes at the next restart. ERROR_SUCCESS or the error.
    DWORD DeleteService(const std::wstring& name) const;

private:
    UniqueServiceHandle manager_;
};

// Every Win32 service, through a connection of its own (so any thread may ask). `read` false
// where the manager refused: `error` says why.
struct InstalledServices {
    bool read = false;
    DWORD error = ERROR_SUCCESS;
    std::vector<InstalledService> services;
};
InstalledServices ReadInstalledServices();
