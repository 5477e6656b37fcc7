#pragma once
// The recovery record: what the registry sweep has found so far (installation folders and
// the paths their manifests list), kept in a file before each registry deletion. A run
// that stops halfway leaves it; the next run reads it before the sweep, so folders whose
// registry entries are already gone are still deleted. A run that completes removes it.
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
    bool Add(std::vector<std::wstring>& list, const std::wstring& text);

private:
    // The place of the text, or of the empty slot where it would go.
    size_t Probe(const std::vector<std::wstring>& list, const std::wstring& text) const;
    void Take(const std::vector<std::wstring>& list, size_t entry);  // a new entry of the list
    void Grow(const std::vector<std::wstring>& list);

    std::vector<std::uint32_t> slots_;  // entry number + 1; 0 is an empty slot
    size_t covered_ = 0;                // the list's first entries, taken in
};

struct RecoveryFindings {
    RecoveryFindings() = default;
    RecoveryFindings(std::vector<std::wstring> folders, std::vector<std::wstring> listed)
        : installFolders(std::move(folders)), listedPaths(std::move(listed)) {}

    std::vector<std::wstring> installFolders;  // as the sweep took them (the names derive from them)
    std::vector<std::wstring> listedPaths;     // files and folders a manifest listed and that existed

    // Each adds the text unless its list holds it already, keeping the order found.
    void RememberInstallFolder(const std::wstring& folder) { folderIndex_.Add(installFolders, folder); }
    void RememberListedPath(const std::wstring& path) { listedIndex_.Add(listedPaths, path); }

    bool Empty() const { return installFolders.empty() && listedPaths.empty(); }
    size_t Count() const { return installFolders.size() + listedPaths.size(); }
    // What was found, not how it is indexed.
    bool operator==(const RecoveryFindings& other) const {
        return installFolders == other.installFolders && listedPaths == other.listedPaths;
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

class RecoveryRecord {
public:
    explicit RecoveryRecord(std::wstring path) : path_(std::move(path)) {}
    const std::wstring& Path() const { return path_; }
    // The scratch file a save is written to before it replaces the record.
    std::wstring ScratchPath() const { return path_ + L".new"; }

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
    std::wstring path_;
};
