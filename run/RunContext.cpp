#include "run/RunContext.h"

#include "platform/CanonicalPath.h"
#include "platform/FileIdentity.h"

namespace {
RunContext* current = nullptr;  // the run and its phases live on the GUI thread only
}

RunContext::RunContext(RunHost& runHost, bool debug, RunRecord* record, OwnFolder* own)
    : host(runHost), DebugMode(debug), Record(record ? *record : ownRecord_), Own(own ? *own : ownFolder_),
      previous_(current) {
    current = this;
    for (const std::wstring& path : host.OwnFiles()) KeepOwnFile(path);
}

RunContext::~RunContext() { current = previous_; }

RunContext* RunContext::Current() { return current; }

bool RunContext::IsProtectedFolder(const JudgedPath& folder) {
    // A folder is judged once per run: the executor meets again what the sweeps judged.
    auto [verdict, added] = verdicts_.try_emplace(folder.TextKey(), false);
    if (added) verdict->second = Protected.IsProtected(folder);
    return verdict->second;
}

bool RunContext::DeclineProtected(const JudgedPath& folder) {
    if (!IsProtectedFolder(folder)) return false;
    ReportSkipped(folder.Text());
    return true;
}

void RunContext::ReportSkipped(const std::wstring& folder) {
    const int before = ReportedProtected.Count();
    ReportedProtected.Add(folder);
    if (ReportedProtected.Count() == before) return;
    Log(L"Protected folder skipped: " + folder);
    Record.protectedSkips.push_back(folder);
}

void RunContext::FoundProduct(const std::wstring& name, bool makerValue) {
    Log(name + (makerValue ? L" found. (Global)" : L" found."));
    Record.products.push_back({name, makerValue, {}, {}, {}});
}

void RunContext::FoundUserProduct(const std::wstring& name, const std::wstring& profile) {
    Log(name + L" found. (" + profile + L")");
    Record.products.push_back({name, false, {}, {}, profile});
}

size_t RunContext::FoundInstallerProduct(const std::wstring& name, const std::wstring& code) {
    Log(name + L" found. (Windows Installer)");
    Record.products.push_back({name, false, code, {}, {}});
    return Record.products.size() - 1;
}

void RunContext::ReportLeft(Target kind, const std::wstring& path, const std::wstring& reason) {
    Log((kind == Target::File ? L"Could not delete file: " : L"Could not delete folder: ") + path);
    Record.left.push_back({path, reason});
}

void RunContext::ReportUntrusted(const std::wstring& record) {
    Log(L"Left (non-administrators can change it): " + record);
    Record.left.push_back({record, L"non-administrators can change it"});
}

void RunContext::ReportLinkedKey(const std::wstring& item) {
    Log(L"Registry entry left (a link, which the run never follows): " + item);
    Record.left.push_back({item, L"a registry link in a hive its user can change"});
}

void RunContext::RecordWalked(const std::wstring& folder, bool isProtected) {
    if (isProtected) verdicts_[CaseKey(folder)] = true;
    else verdicts_.try_emplace(CaseKey(folder), false);
}

namespace {
std::wstring NameKey(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/:");
    return CaseKey(slash == std::wstring::npos ? path : path.substr(slash + 1));
}
}  // namespace

void RunContext::KeepOwnFile(const std::wstring& path) {
    const std::wstring canonical = CanonicalPath(path);
    ownFiles_.push_back({NameKey(path), CaseKey(canonical.empty() ? path : canonical), path});
}

bool RunContext::IsOwnFile(const std::wstring& path) const {
    const std::wstring nameKey = NameKey(path);
    for (const OwnFile& own : ownFiles_) {
        if (own.nameKey != nameKey) continue;
        if (CaseKey(CanonicalPath(path)) == own.key) return true;
        // Another spelling of the same file (a second drive letter for the disk).
        FileIdentity mine, theirs;
        if (ReadFileIdentity(path, theirs) && ReadFileIdentity(own.path, mine) && mine == theirs) return true;
    }
    return false;
}

bool RunContext::HoldsOwnFile(const JudgedPath& folder) const {
    if (ownFiles_.empty()) return false;
    // Asked of every folder a normal run removes: the long names only where they can matter.
    const std::wstring& prefix = folder.QuickInsideKey();
    if (prefix.empty()) return false;
    for (const OwnFile& own : ownFiles_)
        if (own.key.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

std::wstring RunContext::QuickKey(const std::wstring& path) {
    std::wstring key;
    return PlainCaseKey(path, key) ? key : CaseKey(FullDrivePath(path));
}

namespace {
// The folder's keys in each spelling a registration may use: its text, its long and its 8.3 names.
std::vector<std::wstring> FolderKeys(const JudgedPath& folder) {
    std::vector<std::wstring> keys{RunContext::QuickKey(folder.Text()), CaseKey(folder.Canonical())};
    wchar_t shortName[MAX_PATH];
    const DWORD length = GetShortPathNameW(folder.Text().c_str(), shortName, MAX_PATH);
    if (length > 0 && length < MAX_PATH) keys.push_back(RunContext::QuickKey(shortName));
    return keys;
}
}  // namespace

void RunContext::NoteRemovedFolder(const JudgedPath& folder) {
    const std::wstring quick = QuickKey(folder.Text());
    if (quick.empty() || Removed.InRemovedFolder(quick)) return;  // inside a folder already noted
    for (const std::wstring& key : FolderKeys(folder))
        if (!key.empty()) Removed.AddFolder(key);
}

void RunContext::ForgetRemovedFolder(const JudgedPath& folder) {
    for (const std::wstring& key : FolderKeys(folder))
        if (!key.empty()) Removed.ForgetFolder(key);
}

namespace {
// A folder's key as it stands before a file's name in the file's key: a drive root without its backslash.
std::wstring_view FolderPartOfKey(std::wstring_view key) {
    return !key.empty() && key.back() == L'\\' ? key.substr(0, key.size() - 1) : key;
}
}  // namespace

void RunContext::NoteRemovedFileIn(std::wstring_view path, std::wstring_view folderQuick, std::wstring_view folderKey) {
    const size_t slash = path.find_last_of(L'\\');
    const std::wstring_view name = slash == std::wstring_view::npos ? std::wstring_view() : path.substr(slash + 1);
    // An 8.3 name, a name the full path would trim (a final dot or space), or a folder without
    // keys: each part looked up, as for any file.
    if (folderQuick.empty() || folderKey.empty() || name.empty() || name.find(L'~') != std::wstring_view::npos ||
        name.back() == L'.' || name.back() == L' ')
        return NoteRemovedFile(std::wstring(path));
    // Most files follow another of their folder: its numbers are asked for only when it changes.
    if (folderQuick != notedQuick_ || folderKey != notedKey_) {
        notedQuick_.assign(folderQuick);
        notedKey_.assign(folderKey);
        quickNumber_ = Removed.FilesFolder(FolderPartOfKey(folderQuick));
        keyNumber_ = Removed.FilesFolder(FolderPartOfKey(folderKey));
    }
    Removed.AddFileIn(quickNumber_, name);
    if (keyNumber_ != quickNumber_) Removed.AddFileIn(keyNumber_, name);
}

void RunContext::NoteRemovedFile(const std::wstring& path, bool queued) {
    const std::wstring quick = QuickKey(path);
    if (quick.empty()) return;
    const std::wstring canonical = CaseKey(CanonicalPath(path));
    for (const std::wstring& key : {quick, canonical}) {
        if (key.empty()) continue;
        if (queued) Removed.AddQueued(key);
        else Removed.AddFile(key);
    }
}
