#include "removal/RegistryBackup.h"

#include "platform/RegistryNames.h"
#include "platform/Unique.h"
#include "removal/RegFileFormat.h"
#include "run/OwnFiles.h"
#include "run/RegistryKeeping.h"
#include "run/RunContext.h"
#include "run/RunError.h"

#include <algorithm>
#include <cwchar>
#include <limits>
#include <set>

std::wstring BackupFileName(const SYSTEMTIME& utc, int attempt) {
    wchar_t name[64];
    swprintf(name, 64, L"RegistryBackup-%04u%02u%02uT%02u%02u%02uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
             utc.wMinute, utc.wSecond);
    std::wstring text = name;
    if (attempt > 1) text += L"-" + std::to_wstring(attempt);
    return text + L".reg";
}

std::vector<std::wstring> PreviewLines(const std::vector<RegKeyRecord>& keys, bool isValue) {
    std::vector<std::wstring> lines;
    if (isValue) {
        for (const RegKeyRecord& key : keys)
            for (const RegValueRecord& value : key.values) lines.push_back(key.name + L", value \"" + value.name + L"\"");
        return lines;
    }
    // Read parents first with sub-keys in order; the deletion goes depth first from the last
    // sub-key, which is exactly the reverse.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) lines.push_back(key->name);
    return lines;
}

namespace {
// Through the handle the sweep judged, never by name: what was put in the item's place since
// is not read. A value whose key is a link at this point is not read through it, and stays.
RegistryKeeper::Kept ReadKeepable(const RegistryItem& item, std::vector<RegKeyRecord>& keys) {
    keys.clear();
    if (!item.held || !*item.held) return RegistryKeeper::Kept::Yes;  // nothing there to lose
    if (item.isValue && item.held->IsLink()) return RegistryKeeper::Kept::Linked;
    const std::wstring name = RegeditKeyName(item.root, item.held->get(), item.subKey);
    if (!item.isValue) {
        keys = ReadOpenKeyTree(*item.held, name);
    } else if (std::optional<RegKeyRecord> key = ReadOpenKeyValue(*item.held, name, item.valueName)) {
        keys.push_back(std::move(*key));
    }
    for (RegKeyRecord& key : keys) key.name = NameInUsersHive(item, key.name);
    // A name in it that could not be written back (see FitsRegFile) keeps the item.
    return std::all_of(keys.begin(), keys.end(), FitsRegFile) ? RegistryKeeper::Kept::Yes
                                                              : RegistryKeeper::Kept::NameUnfit;
}

[[noreturn]] void CannotCreate(const std::wstring& path, const std::wstring& why) {
    throw RunError(FormatText(L"Cannot create file \"%s\". %s", path.c_str(), why.c_str()));
}

// One file per run, made when the first item is kept, each addition flushed to disk before
// the deletion it precedes: a run that ends by an error or a power cut still has every
// deleted key and value in it.
class BackupFile : public RegistryKeeper {
public:
    explicit BackupFile(RunContext& run) : run_(run) {}

    Kept Keep(const RegistryItem& item) override {
        std::vector<RegKeyRecord> keys;
        if (const Kept kept = ReadKeepable(item, keys); kept != Kept::Yes) return kept;
        if (keys.empty()) return Kept::Yes;  // nothing there to lose
        std::wstring text;
        if (!file_) {
            Create();
            text = L"\xFEFF";
            text += RegFileHeading;
        }
        // regedit can put a hive's keys back only where the hive is loaded, under the user's SID.
        if (!item.hiveFile.empty() && notedHives_.insert(item.hiveFile).second)
            text += HiveNote(item.userSid, item.hiveFile);
        for (const RegKeyRecord& key : keys) text += FormatRegKey(key);
        if (text.size() > std::numeric_limits<DWORD>::max() / sizeof(wchar_t)) throw RunError(L"Stream write error");
        const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        DWORD written = 0;
        if (!WriteFile(file_.get(), text.data(), size, &written, nullptr) || written != size ||
            !FlushFileBuffers(file_.get()))
            throw RunError(L"Stream write error");
        return Kept::Yes;
    }

    std::wstring SavedTo() const override { return file_ ? path_ : std::wstring{}; }

private:
    void Create() {
        SYSTEMTIME utc{};
        GetSystemTime(&utc);
        if (!run_.Own.Hold())
            CannotCreate(run_.Own.PathOf(BackupFileName(utc, 1)), SystemErrorText(ERROR_ACCESS_DENIED));
        for (int attempt = 1;; ++attempt) {
            const std::wstring name = BackupFileName(utc, attempt);
            // Never over an earlier run's backup, never through anything put in its place.
            DWORD error = ERROR_SUCCESS;
            const OpenedItem::Result result = run_.Own.Folder().OpenFile(
                name, GENERIC_WRITE, FILE_SHARE_READ, OpenedItem::Disposition::New, nullptr, file_, error);
            if (result == OpenedItem::Result::Opened) {
                path_ = run_.Own.PathOf(name);
                run_.KeepOwnFile(path_);
                return;
            }
            if (result != OpenedItem::Result::Failed || error != ERROR_FILE_EXISTS || attempt == 100)
                CannotCreate(run_.Own.PathOf(name), NotOursText(result, error));
        }
    }

    RunContext& run_;
    UniqueFile file_;
    std::wstring path_;
    std::set<std::wstring> notedHives_;
};

class Preview : public RegistryKeeper {
public:
    explicit Preview(RunContext& run) : run_(run) {}
    // Lists what the normal run would delete: nothing of an item it would have to leave.
    Kept Keep(const RegistryItem& item) override {
        std::vector<RegKeyRecord> keys;
        if (const Kept kept = ReadKeepable(item, keys); kept != Kept::Yes) return kept;
        for (const std::wstring& line : PreviewLines(keys, item.isValue)) run_.RegistryPreview.Add(line);
        return Kept::Yes;
    }
    std::wstring SavedTo() const override { return {}; }

private:
    RunContext& run_;
};
}  // namespace

std::unique_ptr<RegistryKeeper> MakeRegistryKeeper(RunContext& run) {
    if (run.DebugMode) return std::make_unique<Preview>(run);
    return std::make_unique<BackupFile>(run);
}
