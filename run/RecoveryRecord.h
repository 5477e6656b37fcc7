#pragma once
// The recovery record: what the registry sweep has found so far (installation folders and
// the paths their manifests list), kept in a file before each registry deletion. A run
// that stops halfway leaves it; the next run reads it before the sweep, so folders whose
// registry entries are already gone are still deleted. A run that completes removes it.
#include "platform/OpenedItem.h"
#include "run/TextList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which texts a list holds, so that one more costs no search through the list (a manifest lists
// up to a hundred thousand paths): a table of entry numbers placed by the text's hash, at most
// half full, four bytes a place. The list only grows; entries appended to it directly (a record
// read back) are taken in the next time the index is asked.
class FoundIndex {
public:
    // Appends the text unless the list holds it already (the same text exactly); true when added.
    bool Add(TextList& list, std::wstring_view text);

private:
    // The place of the text, or of the empty slot where it would go.
    size_t Probe(const TextList& list, std::wstring_view text) const;
    void Take(const TextList& list, int entry);  // a new entry of the list
    void Grow(const TextList& list);

    std::vector<std::uint32_t> slots_;  // entry number + 1; 0 is an empty slot
    int covered_ = 0;                   // the list's first entries, taken in
};

// Plain lists, which keep a path in about its length in bytes: a large manifest's paths are
// also in the run's work lists, and a string each here would cost three times as much again.
struct RecoveryFindings {
    RecoveryFindings() = default;
    RecoveryFindings(const std::vector<std::wstring>& folders, const std::vector<std::wstring>& listed) {
        for (const std::wstring& folder : folders) installFolders.Add(folder);
        for (const std::wstring& path : listed) listedPaths.Add(path);
    }

    TextList installFolders;  // as the sweep took them (the names derive from them)
    TextList listedPaths;     // files and folders a manifest listed and that existed

    // Each adds the text unless its list holds it already, keeping the order found.
    void RememberInstallFolder(std::wstring_view folder) { folderIndex_.Add(installFolders, folder); }
    void RememberListedPath(std::wstring_view path) { listedIndex_.Add(listedPaths, path); }

    bool Empty() const { return installFolders.Count() == 0 && listedPaths.Count() == 0; }
    size_t Count() const { return static_cast<size_t>(installFolders.Count()) + static_cast<size_t>(listedPaths.Count()); }
    // What was found, not how it is indexed.
    bool operator==(const RecoveryFindings& other) const {
        return installFolders.Items() == other.installFolders.Items() && listedPaths.Items() == other.listedPaths.Items();
    }

private:
    FoundIndex folderIndex_;
    FoundIndex listedIndex_;
};

// The record's text: a first line naming it, one tagged line per entry, a last line that
// shows it was written whole. Each line ends with CR LF.
std::wstring FormatRecoveryRecord(const RecoveryFindings& findings);
// Nothing when the text is not a whole record of ours (another file, cut short, an unknown line).
std::optional<RecoveryFindings> ParseRecoveryRecord(std::wstring_view text);

inline constexpr wchar_t RecoveryRecordName[] = L"Recovery.txt";

// The record and its scratch file in a folder held open (the program's own): read, written,
// replaced and removed relative to that handle, never through a link.
class RecoveryRecord {
public:
    RecoveryRecord(const OpenedItem& folder, std::wstring name) : folder_(folder), name_(std::move(name)) {}
    std::wstring Path() const { return folder_.Path() + L"\\" + name_; }
    // The scratch file a save is written to before it replaces the record.
    std::wstring ScratchName() const { return name_ + L".new"; }
    std::wstring ScratchPath() const { return folder_.Path() + L"\\" + ScratchName(); }

    enum class State { Absent, Read, Damaged };
    State Load(RecoveryFindings& findings) const;
    // Written whole to the scratch file, flushed to disk, then put in the record's place in
    // one step, so a power cut leaves the earlier record or the new one, never half of one.
    // Throws RunError when the record cannot be written: a deletion must not go ahead then.
    void Save(const RecoveryFindings& findings) const;
    // True when no record is left.
    bool Remove() const;

private:
    void Write(const RecoveryFindings& findings) const;  // Save's work, on any thread
    const OpenedItem& folder_;
    std::wstring name_;
};
