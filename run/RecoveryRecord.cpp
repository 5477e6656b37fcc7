#include "run/RecoveryRecord.h"

#include "platform/ObjectSecurity.h"
#include "platform/Unique.h"
#include "run/KeepAlive.h"
#include "run/OwnFiles.h"
#include "run/RecordTrust.h"
#include "run/RunError.h"

#include <windows.h>

#include <algorithm>
#include <functional>

namespace {
constexpr std::wstring_view Heading = L"Zentavor Cleanup recovery record 1";
constexpr std::wstring_view Ending = L"End of record";
constexpr wchar_t FolderTag = L'I', ListedTag = L'M';

[[noreturn]] void CannotWrite(const std::wstring& path, DWORD error) {
    throw RunError(FormatText(L"Cannot create file \"%s\". %s", path.c_str(), SystemErrorText(error).c_str()));
}
}  // namespace

size_t FoundIndex::Probe(const TextList& list, std::wstring_view text) const {
    const size_t mask = slots_.size() - 1;  // a power of two
    for (size_t slot = std::hash<std::wstring_view>{}(text) & mask;; slot = (slot + 1) & mask)
        if (slots_[slot] == 0 || list[static_cast<int>(slots_[slot] - 1)] == text) return slot;
}

void FoundIndex::Take(const TextList& list, int entry) {
    if (2 * (static_cast<size_t>(entry) + 1) > slots_.size()) Grow(list);
    slots_[Probe(list, list[entry])] = static_cast<std::uint32_t>(entry + 1);
}

void FoundIndex::Grow(const TextList& list) {
    slots_.assign(std::max<size_t>(64, 2 * slots_.size()), 0);
    for (int entry = 0; entry < covered_; ++entry) slots_[Probe(list, list[entry])] = static_cast<std::uint32_t>(entry + 1);
}

bool FoundIndex::Add(TextList& list, std::wstring_view text) {
    if (covered_ > list.Count()) {  // not the list it was built for: built again
        slots_.clear();
        covered_ = 0;
    }
    for (; covered_ < list.Count(); ++covered_) Take(list, covered_);
    if (!slots_.empty() && slots_[Probe(list, text)] != 0) return false;
    list.Add(text);
    Take(list, covered_++);
    return true;
}

namespace {
// The record's text in pieces, in order: `add(tag, text)` appends a line (a tag of 0 adds none).
template <typename Add>
void ForEachRecordLine(const RecoveryFindings& findings, Add add) {
    add(L'\0', Heading);
    findings.installFolders.ForEach([&add](std::wstring_view folder) { add(FolderTag, folder); });
    findings.listedPaths.ForEach([&add](std::wstring_view path) { add(ListedTag, path); });
    add(L'\0', Ending);
}

void AppendLine(std::wstring& text, wchar_t tag, std::wstring_view line) {
    if (tag) text += tag;
    text += line;
    text += L"\r\n";
}
}  // namespace

std::wstring FormatRecoveryRecord(const RecoveryFindings& findings) {
    std::wstring text;
    ForEachRecordLine(findings, [&text](wchar_t tag, std::wstring_view line) { AppendLine(text, tag, line); });
    return text;
}

std::optional<RecoveryFindings> ParseRecoveryRecord(std::wstring_view text) {
    std::vector<std::wstring_view> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(L"\r\n", start);
        if (end == std::wstring_view::npos) return std::nullopt;  // every line ends with CR LF
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (lines.size() < 2 || lines.front() != Heading || lines.back() != Ending) return std::nullopt;
    RecoveryFindings findings;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::wstring_view line = lines[i];
        if (line.size() < 2 || line.find_first_of(L"\r\n", 0) != std::wstring_view::npos ||
            line.find(L'\0') != std::wstring_view::npos)
            return std::nullopt;
        if (line[0] == FolderTag) findings.installFolders.Add(line.substr(1));
        else if (line[0] == ListedTag) findings.listedPaths.Add(line.substr(1));
        else return std::nullopt;
    }
    return findings;
}

RecoveryRecord::State RecoveryRecord::Load(RecoveryFindings& findings) const {
    UniqueFile file;
    DWORD error = ERROR_SUCCESS;
    switch (folder_.OpenFile(name_, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, OpenedItem::Disposition::Existing,
                             nullptr, file, error)) {
        case OpenedItem::Result::Opened: break;
        case OpenedItem::Result::Missing: return State::Absent;
        case OpenedItem::Result::Link:
        case OpenedItem::Result::Failed: return State::Damaged;
    }
    // The record decides what the run deletes: one that a standard user planted or can change
    // is not ours (the folder is held, and judged, by its holder).
    if (!OnlyAdministratorsCanChange(ReadHandleSecurity(file.get()), RecordKind::File)) return State::Damaged;
    LARGE_INTEGER size{};
    // Ours is a few lines per product; anything of many megabytes is not.
    constexpr LONGLONG Largest = 64LL << 20;
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 2 || size.QuadPart > Largest || size.QuadPart % 2)
        return State::Damaged;
    std::wstring text(static_cast<size_t>(size.QuadPart) / sizeof(wchar_t), L'\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(size.QuadPart), &read, nullptr) ||
        read != static_cast<DWORD>(size.QuadPart) || text[0] != L'\xFEFF')
        return State::Damaged;
    std::optional<RecoveryFindings> parsed = ParseRecoveryRecord(std::wstring_view(text).substr(1));
    if (!parsed) return State::Damaged;
    findings = std::move(*parsed);
    return State::Read;
}

void RecoveryRecord::Save(const RecoveryFindings& findings) const {
    // A manifest's hundred thousand paths make megabytes, written through to the disk.
    KeepAlive::Aside([this, &findings] { Write(findings); });
}

void RecoveryRecord::Write(const RecoveryFindings& findings) const {
    const std::wstring scratch = ScratchName();
    UniqueFile file;
    {
        // A new file, never one already there: a name planted as a hard link would pass our
        // text on to the file it names.
        folder_.RemoveFile(scratch);
        DWORD error = ERROR_SUCCESS;
        const OpenedItem::Result result = folder_.OpenFile(scratch, GENERIC_WRITE | DELETE, 0,
                                                           OpenedItem::Disposition::New, nullptr, file, error);
        if (result != OpenedItem::Result::Opened)
            throw RunError(FormatText(L"Cannot create file \"%s\". %s", ScratchPath().c_str(),
                                      NotOursText(result, error).c_str()));
        // Written a piece at a time, UTF-16LE behind its mark: the paths are not held twice.
        constexpr size_t PieceUnits = 64 * 1024;
        std::wstring piece(1, L'\xFEFF');
        piece.reserve(PieceUnits + MAX_PATH);
        auto write = [&file, &piece] {
            const DWORD size = static_cast<DWORD>(piece.size() * sizeof(wchar_t));
            DWORD written = 0;
            if (!WriteFile(file.get(), piece.data(), size, &written, nullptr) || written != size)
                throw RunError(L"Stream write error");
            piece.clear();
        };
        ForEachRecordLine(findings, [&piece, &write](wchar_t tag, std::wstring_view line) {
            AppendLine(piece, tag, line);
            if (piece.size() >= PieceUnits) write();
        });
        write();
        if (!FlushFileBuffers(file.get())) throw RunError(L"Stream write error");
    }
    // Renamed through its own handle, in the folder held: nothing reached by name again.
    if (const DWORD error = folder_.Rename(file.get(), name_, true); error != ERROR_SUCCESS)
        CannotWrite(Path(), error);
}

bool RecoveryRecord::Remove() const {
    folder_.RemoveFile(ScratchName());
    return folder_.RemoveFile(name_) == ERROR_SUCCESS;
}
