/*
 * Gates registry deletions: the findings so far are saved first, then the item goes to the keeper,
 * and only a true answer lets the caller delete it. The constructor publishes the record and the
 * keeper through the run context, where the free functions look for them, and the destructor
 * withdraws both. Without a keeper nothing is saved or kept; a debug run saves nothing but still
 * asks the keeper.
 */
#include "run/RegistryKeeping.h"

#include "run/RunContext.h"
#include "run/RunError.h"

RegistryKeeping::RegistryKeeping(RunContext& run) : run_(run) {
    // A debug run keeps nothing: it uses the folder where it is there, and makes none.
    if (run.Own.Hold(!run.DebugMode)) {
        record_ = std::make_unique<RecoveryRecord>(run.Own.Folder(), RecoveryRecordName);
        // Known from the start, so the folder that holds them is never taken for a target.
        run.KeepOwnFile(record_->Path());
        run.KeepOwnFile(record_->ScratchPath());
    } else if (run.Own.Blocked() || (!run.DebugMode && !run.Own.Path().empty())) {
        run.Log(L"The program's own folder cannot be used (a link in its place, or a folder it cannot take over): " +
                run.Own.Path());
    }
    keeper_ = MakeRegistryKeeper(run);
    // Null in a debug run or when the folder could not be held; SaveFindings turns that into an
    // error in a normal run.
    run.Recovery = record_.get();
    run.Keeper = keeper_.get();
}

RegistryKeeping::~RegistryKeeping() {
    // Borrowed pointers: cleared here, before the members that own the objects are destroyed.
    run_.Recovery = nullptr;
    run_.Keeper = nullptr;
}

void RegistryKeeping::Completed() {
    if (!run_.DebugMode && record_) record_->Remove();
}

std::wstring NameInUsersHive(const RegistryItem& item, const std::wstring& name) {
    if (item.userSid.empty()) return name;
    // With subKey "Tmp\Software" and userSid "S-1-5-21-7", "HKEY_USERS\Tmp\Software" becomes
    // "HKEY_USERS\S-1-5-21-7\Software". A subKey without a backslash is the mount name whole.
    const std::wstring mount = L"HKEY_USERS\\" + item.subKey.substr(0, item.subKey.find(L'\\'));
    // The match must end at a backslash or at the name's end, so mount "Tmp" leaves
    // "HKEY_USERS\Tmp2" alone.
    if (name.size() < mount.size() || _wcsnicmp(name.c_str(), mount.c_str(), mount.size()) != 0 ||
        (name.size() > mount.size() && name[mount.size()] != L'\\'))
        return name;
    return L"HKEY_USERS\\" + item.userSid + name.substr(mount.size());
}

std::wstring RegistryItemText(const RegistryItem& item) {
    const wchar_t* root = item.root == HKEY_CURRENT_USER ? L"HKEY_CURRENT_USER\\"
                          : item.root == HKEY_USERS      ? L"HKEY_USERS\\"
                                                         : L"HKEY_LOCAL_MACHINE\\";
    std::wstring text = NameInUsersHive(item, root + item.subKey);
    if (item.isValue) text += L", value \"" + item.valueName + L"\"";
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n') c = L'\xFFFD';
    return text;
}

void SaveFindings(RunContext& run) {
    if (!run.Keeper || run.DebugMode) return;
    if (!run.Recovery)
        throw RunError(FormatText(L"Cannot create file \"%s\". %s", run.Own.PathOf(RecoveryRecordName).c_str(),
                                  SystemErrorText(ERROR_ACCESS_DENIED).c_str()));
    // The findings only grow: nothing new since the last save leaves the record as written.
    if (run.FoundSaved == run.Found.Count()) return;
    run.Recovery->Save(run.Found);
    // Set after the save, so one that throws is tried again at the next call.
    run.FoundSaved = run.Found.Count();
}

bool KeepBeforeDeleting(RunContext& run, const RegistryItem& item) {
    if (!run.Keeper) return true;
    SaveFindings(run);
    const RegistryKeeper::Kept kept = run.Keeper->Keep(item);
    if (kept == RegistryKeeper::Kept::Yes) {
        // Noted once the deletion is allowed, not once it has succeeded.
        if (item.root == HKEY_LOCAL_MACHINE && !item.isValue) run.RemovedMachineKeys.push_back(item.subKey);
        return true;
    }
    const std::wstring text = RegistryItemText(item);
    if (kept == RegistryKeeper::Kept::Linked) {
        run.Log(L"Registry entry left (its key is a link, which the run never follows): " + text);
        run.Record.left.push_back({text, L"its key is a registry link"});
        return false;
    }
    run.Log(L"Registry entry left (a name the backup cannot hold): " + text);
    run.Record.left.push_back({text, L"a name with a line break, which a registry backup cannot hold"});
    return false;
}
