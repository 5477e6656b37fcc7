#include "platform/WindowsInstaller.h"

#include "platform/SystemFunctions.h"
#include "platform/SystemLibraries.h"

namespace {
constexpr DWORD ContextAll = 7;              // MSIINSTALLCONTEXT_ALL
constexpr wchar_t EveryUser[] = L"s-1-1-0";  // the Installer's word for "all users"
}  // namespace

WindowsInstaller::WindowsInstaller() : msi_(LoadSystemLibrary(L"msi.dll")) {
    enumProducts_ = ModuleFunction<EnumProductsEx>(msi_.get(), "MsiEnumProductsExW");
    productInfo_ = ModuleFunction<GetProductInfoEx>(msi_.get(), "MsiGetProductInfoExW");
    productState_ = ModuleFunction<QueryProductState>(msi_.get(), "MsiQueryProductStateW");
}

std::vector<InstalledProduct> WindowsInstaller::Products() const {
    std::vector<InstalledProduct> products;
    if (!enumProducts_) return products;
    for (const wchar_t* user : {EveryUser, static_cast<const wchar_t*>(nullptr)}) {
        UINT status = ERROR_SUCCESS;
        for (DWORD index = 0;; ++index) {
            wchar_t code[39] = {};
            wchar_t sid[256] = {};
            DWORD sidLength = 256;
            DWORD context = 0;
            status = enumProducts_(nullptr, user, ContextAll, index, code, &context, sid, &sidLength);
            if (status != ERROR_SUCCESS) break;
            products.push_back({code, context, sid});
        }
        // Only where the question for every user is refused is the current user's asked.
        if (!products.empty() || status == ERROR_NO_MORE_ITEMS) break;
    }
    return products;
}

std::wstring WindowsInstaller::ProductInfo(const InstalledProduct& product, const wchar_t* property) const {
    if (!productInfo_) return {};
    const wchar_t* sid = product.userSid.empty() ? nullptr : product.userSid.c_str();
    std::wstring value(64, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD length = static_cast<DWORD>(value.size());
        const UINT status = productInfo_(product.code.c_str(), sid, product.context, property, value.data(), &length);
        if (status == ERROR_SUCCESS) {
            value.resize(length);
            return value;
        }
        if (status != ERROR_MORE_DATA) break;
        value.assign(length + 1, L'\0');
    }
    return {};
}

int WindowsInstaller::ProductState(const std::wstring& code) const {
    return productState_ ? productState_(code.c_str()) : -1;
}
