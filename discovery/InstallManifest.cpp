#include "discovery/InstallManifest.h"

#include "discovery/TrustedRecords.h"
#include "platform/FileTests.h"
#include "platform/FullPath.h"
#include "platform/Unique.h"
#include "platform/Utf8.h"
#include "run/KeepAlive.h"
#include "run/OrderedWork.h"
#include "run/PathText.h"
#include "run/RunError.h"

#include <climits>

namespace {
bool StartsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

std::wstring DecodeText(std::string_view bytes) {
    if (StartsWith(bytes, "\xFF\xFE")) return Utf16Text(bytes.substr(2), false);
    if (StartsWith(bytes, "\xFE\xFF")) return Utf16Text(bytes.substr(2), true);
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return CodePageText(bytes.substr(3), CP_UTF8, MB_ERR_INVALID_CHARS);
    return CodePageText(bytes, CP_ACP, 0);
}

// Others may read the manifest meanwhile, but not be writing it.
UniqueFile OpenManifest(const std::wstring& path) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        const std::wstring full = FullPathName(path);
        throw RunError(FormatText(L"Cannot open file \"%s\". %s", (full.empty() ? path : full).c_str(),
                                  SystemErrorText(error).c_str()));
    }
    return file;
}

std::string ReadWholeFile(HANDLE file) {
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
        static_cast<unsigned long long>(size.QuadPart) < bytes.max_size())
        bytes.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
        KeepAlive::Tick();  // a manifest of a hundred thousand lines is megabytes long
    }
    return bytes;
}
}  // namespace

namespace {
std::wstring DecodeManifestText(std::string_view bytes) {
    std::wstring text = DecodeText(bytes);
    if (const size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
    return text;
}

template <typename Visit>
void ForEachLine(std::wstring_view text, Visit visit) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t lineBreak = text.find_first_of(L"\r\n", start);
        if (lineBreak == std::wstring_view::npos) {
            visit(text.substr(start));
            break;
        }
        visit(text.substr(start, lineBreak - start));
        start = lineBreak + 1;
        if (text[lineBreak] == L'\r' && start < text.size() && text[start] == L'\n') ++start;
    }
}
}  // namespace

std::vector<std::wstring> DecodeManifestLines(std::string_view bytes) {
    std::vector<std::wstring> lines;
    ForEachLine(DecodeManifestText(bytes), [&lines](std::wstring_view line) { lines.emplace_back(line); });
    return lines;
}

namespace {
// `listed` given: every path goes there. Else an untrusted manifest's go to its held-back entry.
void ReadManifest(RunContext& run, const std::wstring& path, std::vector<std::wstring>* listed) {
    std::wstring text;
    std::vector<std::wstring>* heldBack = listed;
    {
        const UniqueFile file = OpenManifest(path);
        text = DecodeManifestText(ReadWholeFile(file.get()));
        // Judged on the file that was read, not on whatever the name leads to afterwards.
        const std::wstring full = FullPathName(path);
        if (!heldBack && !ManifestIsTrusted(file.get(), full.empty() ? path : full))
            heldBack = &HoldBack(run, full.empty() ? path : full).listed;
    }
    // The lines are held once, in ScratchC, from here on: a large manifest is not held twice more.
    run.ScratchC.Clear();
    ForEachLine(text, [&run](std::wstring_view line) {
        run.ScratchC.Add(line);
        KeepAlive::Tick();
    });
    std::wstring().swap(text);

    const int count = run.ScratchC.Count();
    if (heldBack) {
        for (int i = 0; i < count; ++i) {
            const std::wstring line = run.ScratchC[i];
            if (line.size() >= 2) heldBack->push_back(line.substr(1));  // the marker dropped unread
        }
        return;
    }
    // What lies at each path is asked on workers while this thread puts the paths in order: under
    // Wine each costs twice a path's place in the sorted list (on the bench's 100,000 paths two
    // workers took 0.6 s down to 0.4 s, one to 0.53 s).
    constexpr int Lookers = 2;
    std::vector<ListedLook> looks(OrderedWindow);
    WorkInOrder(
        count, Lookers,
        [&run](int index) {
            const std::wstring line = run.ScratchC[index];
            return line.size() < 2 ? std::wstring() : line.substr(1);  // the marker dropped unread
        },
        [&looks](int, int slot, const std::wstring& entry) { looks[static_cast<size_t>(slot)] = LookAtListedPath(entry); },
        [&run, &looks](int, int slot, const std::wstring& entry, bool handled) {
            if (entry.empty()) return;
            if (handled) TakeLookedPath(run, entry, looks[static_cast<size_t>(slot)]);
            else TakeListedPath(run, entry);
        });
}
}  // namespace

void ReadInstallManifest(RunContext& run, const std::wstring& path) { ReadManifest(run, path, nullptr); }

void ReadInstallManifest(RunContext& run, const std::wstring& path, std::vector<std::wstring>& listed) {
    ReadManifest(run, path, &listed);
}

ListedLook LookAtListedPath(const std::wstring& listed) {
    ListedLook look{PathKind::None, INVALID_FILE_ATTRIBUTES};
    // A relative path would be resolved against whatever folder the tool started in, and a
    // network path is somebody else's machine.
    if (IsLocalAbsolutePath(listed)) look.kind = KindOfPath(listed, look.attributes);  // one reading serves all three tests
    return look;
}

void TakeListedPath(RunContext& run, const std::wstring& listed) { TakeLookedPath(run, listed, LookAtListedPath(listed)); }

void TakeLookedPath(RunContext& run, const std::wstring& listed, ListedLook look) {
    KeepAlive::Tick();  // a manifest may list a hundred thousand paths: the window answers meanwhile
    const PathKind kind = look.kind;
    const DWORD attributes = look.attributes;
    if (kind == PathKind::None) return;
    if (kind == PathKind::File) {
        run.FileTargets.Add(listed);
        // A debug run names the links the real run will leave, as far as the attributes show
        // them: the mark Windows sets on a link, or a link above. The real run opens each file
        // before deleting it, which also finds a link Wine leaves unmarked; a dry run that did
        // so would cost a handle per listed file, as a walk's dry run does not.
        const bool marked = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (run.DebugMode && (marked || run.Protected.LiesBelowLink(listed))) run.LinkedFiles.Add(listed);
    } else {
        run.FolderTargets.Add(listed);
    }
    // For the recovery record, which only a run that deletes writes.
    if (!run.DebugMode) run.Found.RememberListedPath(listed);
}
