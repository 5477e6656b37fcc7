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
struct LoadedAhead {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::wstring> loading;
    std::vector<std::pair<std::wstring, HMODULE>> loaded;

    void NoLongerLoading(const wchar_t* fileName) {
        const auto entry = std::find(loading.begin(), loading.end(), fileName);
        if (entry != loading.end()) loading.erase(entry);
    }
};

// Never destroyed: the pool thread may still be loading while the program ends.
LoadedAhead& Ahead() {
    static LoadedAhead* const ahead = new LoadedAhead;
    return *ahead;
}

HMODULE TakeLoadedAhead(const wchar_t* fileName) {
    LoadedAhead& ahead = Ahead();
    std::unique_lock lock(ahead.mutex);
    ahead.changed.wait(lock, [&ahead, fileName] {
        return std::find(ahead.loading.begin(), ahead.loading.end(), fileName) == ahead.loading.end();
    });
    for (auto entry = ahead.loaded.begin(); entry != ahead.loaded.end(); ++entry) {
        if (entry->first != fileName) continue;
        const HMODULE module = entry->second;
        ahead.loaded.erase(entry);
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
    LoadedAhead& ahead = Ahead();
    for (const wchar_t* name : *names) {
        UniqueModule module = LoadFromSystemFolder(name);
        {
            const std::lock_guard lock(ahead.mutex);
            ahead.NoLongerLoading(name);  // first: a waiter must never wait for good
            try {
                if (module) ahead.loaded.emplace_back(name, module.get());
                (void)module.release();
            } catch (...) {
                // Kept nowhere: unloaded here, and its first user loads it again.
            }
        }
        ahead.changed.notify_all();
    }
    return 0;
}
}  // namespace

UniqueModule LoadSystemLibrary(const wchar_t* fileName) {
    if (HMODULE module = TakeLoadedAhead(fileName)) return UniqueModule(module);
    return LoadFromSystemFolder(fileName);
}

void LoadSystemLibrariesAhead(std::initializer_list<const wchar_t*> fileNames) {
    LoadedAhead& ahead = Ahead();
    auto names = std::make_unique<std::vector<const wchar_t*>>(fileNames);
    {
        const std::lock_guard lock(ahead.mutex);
        ahead.loading.insert(ahead.loading.end(), fileNames.begin(), fileNames.end());
    }
    if (QueueUserWorkItem(LoadNamed, names.get(), WT_EXECUTELONGFUNCTION)) {
        (void)names.release();
        return;
    }
    // Without the pool thread each library is loaded where it is first needed, as before.
    {
        const std::lock_guard lock(ahead.mutex);
        for (const wchar_t* name : fileNames) ahead.NoLongerLoading(name);
    }
    ahead.changed.notify_all();
}
