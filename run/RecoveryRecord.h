#pragma once
// The recovery record: what the registry sweep has found so far (installation folders and
// the paths their manifests list), kept in a file before each registry deletion. A run
// that stops halfway leaves it; the next run reads it before the sweep, so folders whose
// registry entries are already gone are still deleted. A run that completes removes it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RecoveryFindings {
    std::vector<std::wstring> installFolders;  // as the sweep took them (the names derive from them)
    std::vector<std::wstring> listedPaths;     // files and folders a manifest listed and that existed

    bool Empty() const { return installFolders.empty() && listedPaths.empty(); }
    bool operator==(const RecoveryFindings&) const = default;
};

// Adds the text unless the list holds it already.
void RememberFound(std::vector<std::wstring>& list, const std::wstring& text);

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
    std::wstring path_;
};
