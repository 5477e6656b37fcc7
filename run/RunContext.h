#pragma once
// One run's state: the six work lists, the debug switch and the host's log.
// The run driver owns it; each phase borrows it.
#include "platform/RegistryScan.h"
#include "platform/ServiceManager.h"
#include "platform/TaskScheduler.h"
#include "run/Ahead.h"
#include "run/JudgedPath.h"
#include "run/OwnFiles.h"
#include "run/ProtectedLocations.h"
#include "run/RecoveryRecord.h"
#include "run/RemovedPaths.h"
#include "run/RunHost.h"
#include "run/RunRecord.h"
#include "run/TextList.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class RegistryKeeper;

struct RunContext {
    // The record is the caller's when given (a host reads it after the run), else the run's own.
    // The own folder is the caller's when given (the run driver holds it from before the lock).
    RunContext(RunHost& runHost, bool debug, RunRecord* record = nullptr, OwnFolder* own = nullptr);
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // The run in progress, for the walkers' and the tree removal's own checks; null outside a run.
    static RunContext* Current();

    void Log(const std::wstring& line) {
        if (!pending_.empty()) host.Log(std::exchange(pending_, std::wstring()));
        host.Log(line);
    }
    // A heading said only once a line follows it: what the program adds to the fixed steps stays
    // out of a log where it has nothing to say. True from EndHeading when it was said.
    void HeadingBeforeNext(const std::wstring& line) { pending_ = line; }
    bool EndHeading() { return std::exchange(pending_, std::wstring()).empty(); }
    // True when the folder must not be walked or deleted; the log says so once per folder.
    bool DeclineProtected(const JudgedPath& folder);
    // The same verdict, without a line.
    bool IsProtectedFolder(const JudgedPath& folder);
    // A folder passed over for its shape (relative, network): the line, once.
    void ReportSkipped(const std::wstring& folder);
    // A product's registry trace: its line, and the record.
    void FoundProduct(const std::wstring& name, bool makerValue);
    // An uninstall entry in one user's own hive: "<name> found. (<profile folder>)", and the record.
    void FoundUserProduct(const std::wstring& name, const std::wstring& profile);
    // An edition installed with Windows Installer: "<name> found. (Windows Installer)", and the
    // record. Its index in the record's products.
    size_t FoundInstallerProduct(const std::wstring& name, const std::wstring& code);
    // A target the run leaves in place: "Could not delete file: " or "... folder: " and the
    // path, and the reason in the record.
    enum class Target { File, Folder };
    void ReportLeft(Target kind, const std::wstring& path, const std::wstring& reason);
    // What a walk below a judged folder learnt: it entered the folder, or declined it.
    void RecordWalked(const std::wstring& folder, bool isProtected);
    // A record a standard user can change left what it named in place: its line, and the record.
    void ReportUntrusted(const std::wstring& record);
    // A registry link (or a key holding one) in a hive its user can change, left as it is.
    void ReportLinkedKey(const std::wstring& item);

private:
    RunRecord ownRecord_;
    OwnFolder ownFolder_;
    std::wstring pending_;
    // NoteRemovedFileIn's last folder, by its keys, and their numbers in Removed.
    std::wstring notedQuick_, notedKey_;
    std::uint32_t quickNumber_ = 0, keyNumber_ = 0;

public:
    RunHost& host;
    const bool DebugMode;
    RunRecord& Record;
    TextList FileTargets{TextList::Kind::Sorted};
    TextList FolderTargets{TextList::Kind::Sorted};
    TextList ScratchA;
    TextList ScratchB;
    TextList ScratchC;
    TextList ProductFolderNames{TextList::Kind::Sorted};

    ShellFolders Shell;  // before Protected, which is read from it
    const ProtectedLocations Protected = ProtectedLocations::OfThisSystem(Shell);
    TextList ReportedProtected{TextList::Kind::Sorted};
    // Files found to be links, or to lie below one: left in place and reported in both modes.
    TextList LinkedFiles{TextList::Kind::Sorted};

    // Files this program writes itself (log, report, recovery record, backup): whatever the
    // sweeps collect, the run never deletes them, nor the folders that hold them.
    void KeepOwnFile(const std::wstring& path);
    // By name first, so cheap for any other file. These two only read, so the file pass's workers
    // ask them side by side (own files are all kept before the deletions begin).
    bool IsOwnFile(const std::wstring& path) const;
    bool HasOwnFiles() const { return !ownFiles_.empty(); }
    // True when one of them lies in the folder or below it.
    bool HoldsOwnFile(const JudgedPath& folder) const;

    // The program's own folder (its record, backups, the scanner's saves), held once the run
    // needs it; everything in it is reached through that handle.
    OwnFolder& Own;

    // Set up by the run driver (RegistryKeeping); null when a phase runs on its own.
    const RecoveryRecord* Recovery = nullptr;
    RegistryKeeper* Keeper = nullptr;
    // What the registry sweep found that a registry deletion would make the run forget.
    RecoveryFindings Found;
    // Found.Count() when the record was last saved: findings only grow, so a deletion that
    // follows nothing new does not write the whole record again.
    std::optional<size_t> FoundSaved;
    // A debug run: every key and value a normal run would delete, in its order.
    TextList RegistryPreview;
    // Keys below HKEY_LOCAL_MACHINE that the run deletes whole (a debug run: would), as
    // "Software\..." in either view's spelling: their per-user VirtualStore copies go too.
    std::vector<std::wstring> RemovedMachineKeys;
    // The services and scheduled tasks, read on threads of their own while the run goes on, for the look.
    std::unique_ptr<AheadRead<InstalledServices>> ServicesAhead;
    std::unique_ptr<AheadRead<ScheduledTasks>> TasksAhead;
    // A debug run's: the machine's classes, read while the phases before the look go on.
    std::unique_ptr<AheadRead<std::vector<KeptScan>>> ClassesAhead;

    // What the deletion passes removed (a debug run: would remove), for the registrations that
    // point there. Each path is kept in its full text and in its long names.
    RemovedPaths Removed;
    // Noted before the folder goes, while its 8.3 name can still be read; forgotten when it stays whole.
    void NoteRemovedFolder(const JudgedPath& folder);
    void ForgetRemovedFolder(const JudgedPath& folder);
    void NoteRemovedFile(const std::wstring& path, bool queued = false);
    // The same for a file whose name a folder's listing gave (a long name), with its folder's
    // keys already made (QuickKey(folder), and CaseKey(CanonicalPath(folder))) and found in no
    // removed folder: many files of one folder need not each look up every part of their path again.
    void NoteRemovedFileIn(std::wstring_view path, std::wstring_view folderQuick, std::wstring_view folderKey);
    // Case key of a path's full text (no long names looked up): what Removed is asked first.
    static std::wstring QuickKey(const std::wstring& path);

    // What records a standard user can change named, held back until the registry sweep knows
    // what the trusted records name (by their own text: a manifest's path, a key and value).
    struct HeldBack {
        std::wstring record;
        std::vector<std::wstring> folders;
        std::vector<std::wstring> listed;  // a manifest's lines, as paths
    };
    std::deque<HeldBack> Untrusted;  // a deque: a record's entry stays put while others join
    // The installation folders trusted records name (canonical case keys), unprotected ones only.
    std::vector<std::wstring> TrustedFolderKeys;

private:
    std::unordered_map<std::wstring, bool> verdicts_;  // by the folder text's case key
    struct OwnFile {
        std::wstring nameKey;  // case key of the file's name
        std::wstring key;      // case key of its canonical path
        std::wstring path;
    };
    std::vector<OwnFile> ownFiles_;
    RunContext* previous_;
};

using Phase = void (*)(RunContext&);
