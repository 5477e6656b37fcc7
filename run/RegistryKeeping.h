#pragma once
// Before the registry sweep deletes a key or a value, the run keeps what the deletion would
// lose: the recovery record (everything found so far) and a copy of the key or value in a
// registry backup that regedit imports. A debug run deletes nothing: it lists what would go.
#include "platform/RegKey.h"
#include "run/RecoveryRecord.h"

#include <windows.h>

#include <memory>
#include <string>

struct RunContext;

struct RegistryItem {
    HKEY root = nullptr;
    std::wstring subKey;
    REGSAM view = 0;  // 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY
    bool isValue = false;  // one value of the key; else the key with everything below it
    std::wstring valueName;
    // A user's hive the run loaded itself, below HKEY_USERS under a name of its own (the first
    // part of subKey): the lines, the preview and the backup name it HKEY_USERS\<userSid>, where
    // it belongs, and the backup says to load `hiveFile` there before importing.
    std::wstring userSid = {};
    std::wstring hiveFile = {};
    // The key as the sweep opened and judged it, in its view: the key itself, or for a value the
    // key that holds it. The item is kept through this handle, never looked up again by name, so
    // nothing put in its place after the judgement is read. Null: there is nothing to keep.
    const RegKey* held = nullptr;
};

// The item's name as regedit would write it, for a hive the run loaded itself: its own mount
// name replaced by the user's SID. `name` is a full key name ("HKEY_USERS\<mount>\...").
std::wstring NameInUsersHive(const RegistryItem& item, const std::wstring& name);

class RegistryKeeper {
public:
    virtual ~RegistryKeeper() = default;
    enum class Kept {
        Yes,       // kept (or nothing there to keep): the deletion may go ahead
        NameUnfit, // a name regedit could not give back (one holding a line break)
        Linked,    // the value's key is a registry link: nothing is read through it
    };
    // Anything but Yes: the item must stay. Throws RunError when the backup cannot be written:
    // the deletion must not go ahead either, and the run ends.
    virtual Kept Keep(const RegistryItem& item) = 0;
    // The backup file once something has been kept in it; empty before that, and in a debug run.
    virtual std::wstring SavedTo() const = 0;
};

// The item as a log line shows it: root, key and value name; a line break becomes U+FFFD.
std::wstring RegistryItemText(const RegistryItem& item);

// A normal run's registry backup (in the program's own folder, made at the first item kept),
// or a debug run's preview (RunContext::RegistryPreview). Made by the backup writer.
std::unique_ptr<RegistryKeeper> MakeRegistryKeeper(RunContext& run);

// The run's recovery record and keeper, set up for the run's whole length.
class RegistryKeeping {
public:
    explicit RegistryKeeping(RunContext& run);
    ~RegistryKeeping();
    RegistryKeeping(const RegistryKeeping&) = delete;
    RegistryKeeping& operator=(const RegistryKeeping&) = delete;
    // A normal run that reached its end needs no recovery record any more.
    void Completed();

private:
    RunContext& run_;
    std::unique_ptr<RecoveryRecord> record_;
    std::unique_ptr<RegistryKeeper> keeper_;
};

// The sweep calls this where it deletes a key or a value (in a debug run, where it would). False
// when the item must stay (the log and the run's record say so, in both modes); true when the
// run has no keeper (a phase run on its own).
bool KeepBeforeDeleting(RunContext& run, const RegistryItem& item);
// Before a normal run lets another program delete registry entries (Windows Installer removing
// a product), the recovery record keeps what the run has found so far. Throws RunError when it
// cannot be written; nothing when the run has no keeper or is a debug run.
void SaveFindings(RunContext& run);
