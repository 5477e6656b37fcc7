#include "platform/SystemLibraries.h"

#include "platform/SystemFunctions.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {
constexpr DWORD SearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32, which XP's headers do not name
}

bool RestrictDllSearch() {
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    const auto setDefault = LoadedFunction<SetDefaultDllDirectoriesCall>(L"kernel32.dll", "SetDefaultDllDirectories");
    if (setDefault && setDefault(SearchSystem32)) return true;
    SetDllDirectoryW(L"");
    return false;
}

namespace {
// Libraries loaded ahead, each until a LoadSystemLibrary takes it over, and the names still
// being loaded: a LoadSystemLibrary of one of those waits for it rather than load it beside.
std::mutex aheadMutex;
std::condition_variable aheadLoaded;
std::vector<std::wstring> loadingAhead;
std::vector<std::pair<std::wstring, HMODULE>> loadedAhead;

HMODULE TakeLoadedAhead(const wchar_t* fileName) {
    std::unique_lock lock(aheadMutex);
    aheadLoaded.wait(lock, [fileName] {
        return std::find(loadingAhead.begin(), loadingAhead.end(), fileName) == loadingAhead.end();
    });
    for (auto entry = loadedAhead.begin(); entry != loadedAhead.end(); ++entry) {
        if (entry->first != fileName) continue;
        const HMODULE module = entry->second;
        loadedAhead.erase(entry);
        return module;
    }
    return nullptr;
}

UniqueModule LoadFromSystemFolder(const wchar_t* fileName) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring path(folder, length);
    if (path.back() != L'\\') path += L'\\';
    path += fileName;
    // Given a full path, the altered search order looks for the DLL's own imports in its
    // folder first instead of the program's; unlike the LOAD_LIBRARY_SEARCH flags, XP has it.
    return UniqueModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

DWORD CALLBACK LoadNamed(void* context) {
    const std::unique_ptr<std::vector<const wchar_t*>> names(static_cast<std::vector<const wchar_t*>*>(context));
    for (const wchar_t* name : *names) {
        UniqueModule module = LoadFromSystemFolder(name);
        {
            const std::lock_guard lock(aheadMutex);
            if (module) loadedAhead.emplace_back(name, module.release());
            loadingAhead.erase(std::find(loadingAhead.begin(), loadingAhead.end(), name));
        }
        aheadLoaded.notify_all();
    }
    return 0;
}
}  // namespace

UniqueModule LoadSystemLibrary(const wchar_t* fileName) {
    if (HMODULE module = TakeLoadedAhead(fileName)) return UniqueModule(module);
    return LoadFromSystemFolder(fileName);
}

void LoadSystemLibrariesAhead(std::initializer_list<const wchar_t*> fileNames) {
    auto names = std::make_unique<std::vector<const wchar_t*>>(fileNames);
    {
        const std::lock_guard lock(aheadMutex);
        loadingAhead.insert(loadingAhead.end(), fileNames.begin(), fileNames.end());
    }
    if (QueueUserWorkItem(LoadNamed, names.get(), WT_EXECUTELONGFUNCTION)) {
        (void)names.release();
        return;
    }
    // Without the pool thread each library is loaded where it is first needed, as before.
    {
        const std::lock_guard lock(aheadMutex);
        for (const wchar_t* name : fileNames) loadingAhead.erase(std::find(loadingAhead.begin(), loadingAhead.end(), name));
    }
    aheadLoaded.notify_all();
}
