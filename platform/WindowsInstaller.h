#pragma once
// Windows Installer's own view of what it installed, from msi.dll loaded at run time by its
// full path in the system folder (the program imports no DLL outside the known ones; see
// SystemLibraries.h). Every question has an empty answer where msi.dll or a function is missing.
#include "platform/Unique.h"

#include <string>
#include <vector>

struct InstalledProduct {
    std::wstring code;     // "{...}", as the Installer spells it
    unsigned long context; // MSIINSTALLCONTEXT_USERMANAGED 1, _USERUNMANAGED 2, _MACHINE 4
    std::wstring userSid;  // empty for a machine-wide product
};

inline constexpr unsigned long InstallContextMachine = 4;

class WindowsInstaller {
public:
    WindowsInstaller();
    WindowsInstaller(const WindowsInstaller&) = delete;
    WindowsInstaller& operator=(const WindowsInstaller&) = delete;

    // Every product the Installer has registered, machine-wide and for every user it lets an
    // administrator see (the current user's only, where it refuses the question for all users).
    std::vector<InstalledProduct> Products() const;
    // One property ("ProductName", "Publisher", "InstallLocation"); empty when unknown.
    std::wstring ProductInfo(const InstalledProduct& product, const wchar_t* property) const;
    // MsiQueryProductStateW: 5 (INSTALLSTATE_DEFAULT) installed, -1 unknown; -1 without msi.dll.
    int ProductState(const std::wstring& code) const;

private:
    using EnumProductsEx = UINT(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, DWORD, LPWSTR, DWORD*, LPWSTR, LPDWORD);
    using GetProductInfoEx = UINT(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPCWSTR, LPWSTR, LPDWORD);
    using QueryProductState = int(WINAPI*)(LPCWSTR);

    UniqueModule msi_;
    EnumProductsEx enumProducts_ = nullptr;
    GetProductInfoEx productInfo_ = nullptr;
    QueryProductState productState_ = nullptr;
};
