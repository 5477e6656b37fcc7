#include "discovery/FolderWalkers.h"

#include "discovery/WalkFeed.h"
#include "platform/FindFiles.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/WalkGuard.h"

#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

namespace {
bool IsFolder(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Wine resolves "link\" through the link and reports the target's attributes, losing the
// reparse bit; the query without the separator sees the link itself. A drive root keeps it.
std::wstring WithoutTrailingSeparator(std::wstring folder) {
    while (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':') folder.pop_back();
    return folder;
}

// Depth first with a stack of open searches instead of recursion, so no tree is too deep:
// an entry is recorded before the contents of the folder it names, and the search of its
// parent goes on afterwards, as a recursive walk would. It only reads: what it finds goes to
// the feed, in this order.
class TreeWalk {
public:
    TreeWalk(std::wstring start, std::wstring pattern, const WalkGuard& guard)
        : start_(std::move(start)), pattern_(std::move(pattern)), guard_(guard) {}

    // Everything below the start, to the feed; stops early once the feed is given up.
    void Run(WalkFeed& feed) {
        Open(start_);
        while (!searches_.empty()) {
            Search& search = searches_.back();
            if (!search.entryPending && !FindNextFileW(search.find.get(), &search.entry)) {
                searches_.pop_back();
                continue;
            }
            search.entryPending = false;
            const WIN32_FIND_DATAW& entry = search.entry;
            if (entry.cFileName[0] == L'.') continue;
            if (!IsFolder(entry)) {
                const auto kind = IsLink(entry.dwFileAttributes) ? WalkFeed::Kind::LinkedFile : WalkFeed::Kind::File;
                if (!feed.Put(kind, search.folderPart, entry.cFileName)) return;
                continue;
            }
            std::wstring path = search.folderPart + entry.cFileName;
            if (!feed.Put(WalkFeed::Kind::Subfolder, FolderPartOf(path))) return;
            if (IsLink(entry.dwFileAttributes)) continue;
            const bool isProtected = guard_.Protects(path);
            if (!feed.Put(isProtected ? WalkFeed::Kind::Declined : WalkFeed::Kind::Entered, path)) return;
            if (!isProtected) Open(path + L"\\");  // `search` is not used after this
        }
    }

private:
    struct Search {
        std::wstring folderPart;
        UniqueFindHandle find;
        WIN32_FIND_DATAW entry;
        bool entryPending;
    };

    void Open(std::wstring folderPart) {
        // Windows refuses a search whose path is longer than MAX_PATH unless it starts with "\\?\";
        // Wine does not, so the limit is kept here, and the walk is the same on both.
        const std::wstring mask = folderPart + pattern_;
        if (mask.size() >= MAX_PATH && mask.rfind(L"\\\\?\\", 0) != 0) return;
        Search search{std::move(folderPart), {}, {}, true};
        search.find = FindFirstEntry(mask, search.entry);
        if (search.find) searches_.push_back(std::move(search));
    }

    const std::wstring start_;
    const std::wstring pattern_;
    const WalkGuard& guard_;
    std::vector<Search> searches_;
};

// The walk reads on a thread of the system's pool. Under Wine the first search of a folder
// reads the whole folder (100,000 entries take over 100 ms), which must not keep the window
// waiting; and a pool thread serves one walk after another, where a new thread costs milliseconds.
class WalkOnPool {
public:
    WalkOnPool(TreeWalk& walk, WalkFeed& feed)
        : walk_(walk), feed_(feed), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!done_ || !QueueUserWorkItem(Run, this, WT_EXECUTELONGFUNCTION))
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "QueueUserWorkItem");
    }
    WalkOnPool(const WalkOnPool&) = delete;
    WalkOnPool& operator=(const WalkOnPool&) = delete;
    // However the taker leaves, the walk stops before what it uses goes.
    ~WalkOnPool() {
        feed_.GiveUp();
        WaitForSingleObject(done_.get(), INFINITE);
    }

private:
    static DWORD CALLBACK Run(void* context) {
        auto* self = static_cast<WalkOnPool*>(context);
        try {
            self->walk_.Run(self->feed_);
            self->feed_.Finish();
        } catch (...) {
            self->feed_.Finish(std::current_exception());
        }
        SetEvent(self->done_.get());  // the last touch: the taker may be gone at once
        return 0;
    }

    TreeWalk& walk_;
    WalkFeed& feed_;
    UniqueHandle done_;
};

// This thread puts what the walk finds in order in the lists and keeps the window answering.
void CollectWalked(const std::wstring& start, const std::wstring& pattern, TextList& files, TextList& folders) {
    WalkGuard guard(start);
    WalkFeed feed;
    TreeWalk walk(start, pattern, guard);
    const WalkOnPool walking(walk, feed);
    WalkFeed::Batch batch;
    while (feed.Take(batch)) {
        size_t at = 0;
        const bool keyed = !batch.keyEnds.empty() && batch.keyEnds.size() == batch.finds.size();
        for (size_t i = 0; i < batch.finds.size(); ++i) {
            const WalkFeed::Find& find = batch.finds[i];
            const std::wstring_view path = std::wstring_view(batch.text).substr(at, find.length);
            at += find.length;
            // The key the walking thread made, where it made them.
            const size_t keyStart = !keyed || i == 0 ? 0 : batch.keyEnds[i - 1];
            const std::span<const std::uint8_t> key =
                keyed ? std::span<const std::uint8_t>(batch.keys).subspan(keyStart, batch.keyEnds[i] - keyStart)
                      : std::span<const std::uint8_t>();
            auto add = [keyed, path, key](TextList& list) { keyed ? list.AddWithKey(path, key) : list.Add(path); };
            switch (find.kind) {
                case WalkFeed::Kind::LinkedFile: guard.NoteLinkedFile(std::wstring(path)); [[fallthrough]];
                case WalkFeed::Kind::File: add(files); break;
                case WalkFeed::Kind::Subfolder: add(folders); break;
                case WalkFeed::Kind::Entered: guard.Entered(std::wstring(path)); break;
                case WalkFeed::Kind::Declined: guard.Declined(std::wstring(path)); break;
            }
            KeepAlive::Tick();
        }
    }
}
}  // namespace

int CollectTree(const std::wstring& mask, TextList& files, TextList& folders) {
    const size_t cut = mask.find_last_of(L"\\:");
    const std::wstring folderPart = cut == std::wstring::npos ? std::wstring() : mask.substr(0, cut + 1);
    const std::wstring pattern = mask.substr(folderPart.size());
    const DWORD attributes = GetFileAttributesW(WithoutTrailingSeparator(folderPart).c_str());
    if (folderPart.empty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    if (!IsLink(attributes)) CollectWalked(folderPart, pattern, files, folders);
    return files.Count() + (&files == &folders ? files.Count() : folders.Count());
}

int ListSubfolders(const std::wstring& folder, TextList& names) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    WIN32_FIND_DATAW entry;
    UniqueFindHandle find = FindFirstEntry(folder + L"\\*.*", entry);
    if (find) {
        do {
            KeepAlive::Tick();
            if (entry.cFileName[0] != L'.' && IsFolder(entry)) names.Add(entry.cFileName);
        } while (FindNextFileW(find.get(), &entry));
    }
    return names.Count();
}

namespace {
// Empty when the call failed or the path did not fit: a lone "\\" would name the drive root.
std::wstring WithBackslash(const wchar_t* buffer, DWORD length, DWORD capacity) {
    if (length == 0 || length >= capacity) return {};
    std::wstring path(buffer, length);
    if (path.back() != L'\\') path += L'\\';
    return path;
}
}  // namespace

std::wstring TempFolderPath() {
    wchar_t buffer[MAX_PATH];
    return WithBackslash(buffer, GetTempPathW(MAX_PATH, buffer), MAX_PATH);
}

std::wstring SystemFolderPath() {
    wchar_t buffer[MAX_PATH];
    return WithBackslash(buffer, GetSystemDirectoryW(buffer, MAX_PATH), MAX_PATH);
}
