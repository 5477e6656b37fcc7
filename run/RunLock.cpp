#include "run/RunLock.h"

#include "platform/SystemFunctions.h"

#include <sddl.h>

namespace {
using CreateBoundaryFunction = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using AddSidFunction = BOOL(WINAPI*)(HANDLE*, PSID);
using DeleteBoundaryFunction = VOID(WINAPI*)(HANDLE);
using CreateNamespaceFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenNamespaceFunction = HANDLE(WINAPI*)(LPVOID, LPCWSTR);
using CloseNamespaceFunction = BOOLEAN(WINAPI*)(HANDLE, ULONG);

constexpr wchar_t NamespaceName[] = L"ZentavorCleanup";
constexpr wchar_t MutexName[] = L"ZentavorCleanup\\Run";

template <typename Function>
Function Kernel(const char* name) {
    return LoadedFunction<Function>(L"kernel32.dll", name);
}
}  // namespace

RunLock::RunLock() {
    if (!LockInNamespace()) LockInFile();
}

RunLock::~RunLock() {
    if (held_ && mutex_) ReleaseMutex(mutex_.get());
    mutex_.reset();
    if (namespace_) Kernel<CloseNamespaceFunction>("ClosePrivateNamespace")(namespace_, 0);
    if (boundary_) Kernel<DeleteBoundaryFunction>("DeleteBoundaryDescriptor")(boundary_);
}

// False where the system has no private namespaces, or this one could not be had.
bool RunLock::LockInNamespace() {
    const auto createBoundary = Kernel<CreateBoundaryFunction>("CreateBoundaryDescriptorW");
    const auto addSid = Kernel<AddSidFunction>("AddSIDToBoundaryDescriptor");
    const auto createNamespace = Kernel<CreateNamespaceFunction>("CreatePrivateNamespaceW");
    const auto openNamespace = Kernel<OpenNamespaceFunction>("OpenPrivateNamespaceW");
    if (!createBoundary || !addSid || !createNamespace || !openNamespace ||
        !Kernel<CloseNamespaceFunction>("ClosePrivateNamespace") || !Kernel<DeleteBoundaryFunction>("DeleteBoundaryDescriptor"))
        return false;
    // Wine's answer is null, and its AddSIDToBoundaryDescriptor ends the process when called.
    boundary_ = createBoundary(NamespaceName, 0);
    if (!boundary_) return false;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    UniqueHlocal descriptor;
    // Only a process whose token holds the Administrators group can make a namespace with it in
    // the boundary; the namespace and its mutex are the administrators' and SYSTEM's alone.
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) || !addSid(&boundary_, sid) ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1,
                                                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()),
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    namespace_ = createNamespace(&attributes, boundary_, NamespaceName);
    if (!namespace_ && GetLastError() == ERROR_ALREADY_EXISTS) namespace_ = openNamespace(boundary_, NamespaceName);
    if (!namespace_) return false;
    mutex_.reset(CreateMutexW(&attributes, FALSE, MutexName));
    if (!mutex_) {
        busy_ = GetLastError() == ERROR_ACCESS_DENIED;  // there, and not ours to open: another account's run
        return busy_;
    }
    // An abandoned mutex is ours now: the run that held it ended without letting go.
    const DWORD wait = WaitForSingleObject(mutex_.get(), 0);
    held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    busy_ = !held_;
    return true;
}

void RunLock::LockInFile() {
    if (!own_.Hold()) return;
    DWORD error = ERROR_SUCCESS;
    const OpenedItem::Result result = own_.Folder().OpenFile(RunLockFileName, GENERIC_READ | DELETE, 0,
                                                             OpenedItem::Disposition::Either, nullptr, file_, error);
    if (result == OpenedItem::Result::Opened) {
        DeleteOnClose(file_.get());  // gone with the run, however it ends
        held_ = true;
        return;
    }
    // Held open without sharing by another run; or, once it let go, still going.
    busy_ = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_FILE_EXISTS;
}
