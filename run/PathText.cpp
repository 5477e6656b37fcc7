/*
 * Splits and classifies path and command text without touching the disk. Nothing is normalised
 * first, so the answers depend on the exact characters given. The brand check and the search for a
 * program's end in an uninstall command share one ASCII case-blind search.
 */
#include "run/PathText.h"

#include "platform/Utf8.h"

namespace {
constexpr std::wstring_view BrandWord = L"ZENTAVOR";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L':'; }

// Where `upperWord` (already upper case) next occurs at or after `from`, only ASCII
// letters compared without case; npos when it does not.
size_t FindAsciiNoCase(std::wstring_view text, std::wstring_view upperWord, size_t from) {
    // Adding to `start` rather than subtracting sizes keeps a text shorter than the word from
    // wrapping the unsigned bound.
    for (size_t start = from; start + upperWord.size() <= text.size(); ++start) {
        size_t i = 0;
        while (i < upperWord.size() && UpperAscii(text[start + i]) == upperWord[i]) ++i;
        if (i == upperWord.size()) return start;
    }
    return std::wstring_view::npos;
}
}  // namespace

bool ContainsAsciiNoCase(std::wstring_view text, std::wstring_view upperWord) {
    return FindAsciiNoCase(text, upperWord, 0) != std::wstring_view::npos;
}

std::wstring FolderPartOf(std::wstring_view path) {
    const size_t last = path.find_last_of(L"\\:");
    if (last == std::wstring_view::npos) return {};
    // The separator stays where cutting it would change the meaning: "C:\x" gives "C:\", "C:x"
    // gives "C:", but "C:\a\x" gives "C:\a".
    const bool keepSeparator = path[last] == L':' || last == 0 || IsSeparator(path[last - 1]);
    return std::wstring(path.substr(0, keepSeparator ? last + 1 : last));
}

std::wstring NamePartOf(std::wstring_view path) {
    const size_t last = path.find_last_of(L"\\:");
    return std::wstring(last == std::wstring_view::npos ? path : path.substr(last + 1));
}

bool IsBlank(std::wstring_view text) {
    // Control characters count as blank too, and so does an empty text.
    for (wchar_t c : text)
        if (c > L' ') return false;
    return true;
}

bool MatchesBrand(std::wstring_view name) { return ContainsAsciiNoCase(name, BrandWord); }

std::wstring UninstallProgramPath(std::wstring_view command) {
    if (!command.empty() && command.front() == L'"') {
        const size_t close = command.find(L'"', 1);
        if (close != std::wstring_view::npos) return std::wstring(command.substr(1, close - 1));
    }
    constexpr std::wstring_view Extension = L".EXE";
    for (size_t at = FindAsciiNoCase(command, Extension, 0); at != std::wstring_view::npos;
         at = FindAsciiNoCase(command, Extension, at + 1)) {
        const size_t end = at + Extension.size();
        // An ".exe" inside a folder name is passed over: "C:\a.exe.d\b.exe /S" gives
        // "C:\a.exe.d\b.exe".
        if (end == command.size() || command[end] == L' ') return std::wstring(command.substr(0, end));
    }
    return std::wstring(command);
}

bool IsLocalAbsolutePath(std::wstring_view path) {
    for (std::wstring_view prefix : {L"\\\\?\\", L"\\\\.\\"}) {
        if (path.substr(0, prefix.size()) == prefix) {
            path.remove_prefix(prefix.size());
            break;
        }
    }
    // The length test comes first and guards the reads of path[1] and path[2] below.
    const bool driveLetter =
        path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    return driveLetter && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}
