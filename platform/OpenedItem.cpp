/*
 * Opens files and folders one name at a time, each relative to the open handle of its parent, and
 * checks after the open that the item is no link and lies where its name says. OpenRoot gives the
 * drive, OpenChild steps down, and Judge settles the item's path and object name, against which
 * the next step down is compared. OpenedFolders keeps the chain of open folders between calls so
 * that neighbouring paths reuse it. Listing, deleting, renaming and changing security then work
 * through held handles instead of looking a path up again.
 */
#include "platform/OpenedItem.h"

#include "platform/CanonicalPath.h"
#include "platform/FinalPath.h"
#include "platform/SystemFunctions.h"
#include "platform/Wow64.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {
// The native calls: they take a folder's handle to open a name relative to, which Win32 cannot.
// ntdll is always loaded; every call here exists from Windows XP on.
struct CountedString {
    // Both lengths count bytes, not characters, and no terminator is needed: "abc" has length 6.
    // That is why a string_view's data can be passed without a copy.
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};
// The system reads these structures as they lie in memory, so the order and width of the fields
// must stay. With `rootDirectory` set the name is taken relative to that folder; with null it must
// be a full native name, such as the one OpenRoot builds.
struct ObjectAttributes {
    ULONG length;
    HANDLE rootDirectory;
    CountedString* objectName;
    ULONG attributes;
    PVOID securityDescriptor;
    PVOID securityQualityOfService;
};
struct IoStatus {
    LONG_PTR status;
    // After a create call this says what was done, which is how CreateRelative tells a new item
    // from an opened one.
    ULONG_PTR information;
};
struct BasicInformation {
    LARGE_INTEGER creation, access, write, change;  // zero: left as they are
    ULONG attributes;
};
struct DirectoryInformation {
    // Counted from the start of this entry, not of the buffer; zero marks the last entry of a
    // batch.
    ULONG nextEntryOffset;
    ULONG fileIndex;
    LARGE_INTEGER creation, access, write, change, endOfFile, allocation;
    ULONG attributes;
    ULONG nameLength;  // bytes
    // The name runs on past the structure for `nameLength` bytes and has no terminator.
    WCHAR name[1];
};
struct DispositionInformation {
    BOOLEAN deleteFile;
};

using CreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, ObjectAttributes*, IoStatus*, PLARGE_INTEGER, ULONG,
                                        ULONG, ULONG, ULONG, PVOID, ULONG);
using QueryInformationFunction = LONG(NTAPI*)(HANDLE, IoStatus*, PVOID, ULONG, int);
using SetInformationFunction = LONG(NTAPI*)(HANDLE, IoStatus*, PVOID, ULONG, int);
using QueryDirectoryFunction = LONG(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, IoStatus*, PVOID, ULONG, int, BOOLEAN,
                                            CountedString*, BOOLEAN);
using StatusToErrorFunction = ULONG(NTAPI*)(LONG);

// Callers keep the result in a static, so each looks its function up once, and test it for null
// before the call.
template <typename Function>
Function Native(const char* name) {
    return LoadedFunction<Function>(L"ntdll.dll", name);
}

constexpr ULONG CaseInsensitive = 0x40;  // OBJ_CASE_INSENSITIVE
constexpr ULONG OpenExisting = 1;        // FILE_OPEN
constexpr ULONG FolderOnly = 0x1;        // FILE_DIRECTORY_FILE
constexpr ULONG Synchronous = 0x20;      // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG FileOnly = 0x40;         // FILE_NON_DIRECTORY_FILE
constexpr ULONG BackupIntent = 0x4000;   // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG ReparsePoint = 0x200000;  // FILE_OPEN_REPARSE_POINT
constexpr int BasicInformationClass = 4;
constexpr int DispositionInformationClass = 13;
constexpr int DirectoryInformationClass = 1;
constexpr LONG NoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG AccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG NameNotFound = static_cast<LONG>(0xC0000034);
constexpr LONG PathNotFound = static_cast<LONG>(0xC000003A);
constexpr LONG NoSuchFile = static_cast<LONG>(0xC000000F);

// Delete replaces attributes that include one of these before it asks for the deletion, since the
// system refuses to delete a read-only file.
constexpr DWORD RefusingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// SYNCHRONIZE is required by the Synchronous option that both create helpers add; without it the
// open would be refused.
constexpr ACCESS_MASK LookAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// The right to write attributes goes with DELETE because Delete may first have to clear the
// refusing ones.
constexpr ACCESS_MASK DeleteAccess = DELETE | FILE_WRITE_ATTRIBUTES;

DWORD ErrorOf(LONG status) {
    static const auto convert = Native<StatusToErrorFunction>("RtlNtStatusToDosError");
    return convert ? convert(status) : ERROR_GEN_FAILURE;
}

// The codes cover a last name that is absent, a folder above it that is absent, and a listing mask
// that matches nothing.
bool IsMissing(LONG status) { return status == NameNotFound || status == PathNotFound || status == NoSuchFile; }

// A name, never a path: "..", a separator or a drive would leave the folder it is opened in.
bool IsPlainName(std::wstring_view name) {
    // A colon would also name an alternate stream, as in "a.txt:s". A NUL does not end a counted
    // name, so it has to be refused by hand.
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring_view::npos &&
           name.find(L'\0') == std::wstring_view::npos;
}

LONG OpenRelative(HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG options, HANDLE& handle) {
    static const auto create = Native<CreateFileFunction>("NtCreateFile");
    if (!create) return AccessDenied;
    // The counted length is a 16-bit number of bytes: 32767 characters make 65534 and fit, while
    // 32768 make 65536, which would be cut to 0 and name the root folder itself.
    if (name.size() * sizeof(wchar_t) > 0xFFFE) return NameNotFound;
    CountedString text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                       static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<PWSTR>(name.data())};
    ObjectAttributes attributes{sizeof(ObjectAttributes), root, &text, CaseInsensitive, nullptr, nullptr};
    IoStatus status{};
    handle = nullptr;
    // ReparsePoint opens a link itself rather than its target, which leaves the reparse attribute
    // for Judge to find. Sharing everything keeps this handle from blocking other programs' reads,
    // writes or deletions.
    const LONG result = create(&handle, access, &attributes, &status, nullptr, 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OpenExisting,
                               options | Synchronous | BackupIntent | ReparsePoint, nullptr, 0);
    if (result < 0) handle = nullptr;
    return result;
}

// The name the system gives the open item (\??\C:\x under Wine, \Device\HarddiskVolume2\x on
// Windows); empty where it cannot say. One call, where the DOS path GetFinalPathNameByHandle gives
// costs Wine a look through the drive letters as well: a child is judged by its name and its
// folder's, both of the same form.
std::wstring ObjectNameOf(HANDLE handle) {
    using QueryObjectFunction = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    static const auto query = Native<QueryObjectFunction>("NtQueryObject");
    constexpr int ObjectNameInformationClass = 1;
    if (!query) return {};
    // Kept for each thread and never shrunk, so a long name enlarges it once and later calls
    // succeed at the first attempt.
    thread_local std::vector<unsigned char> buffer(2048);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(handle, ObjectNameInformationClass, buffer.data(), static_cast<ULONG>(buffer.size()),
                                  &needed);
        if (status >= 0) {
            // The answer starts with a counted string whose text lies in this same buffer, so it
            // is copied out before the next call overwrites it. An unnamed object has a null
            // buffer.
            const auto* name = reinterpret_cast<const CountedString*>(buffer.data());
            return name->buffer ? std::wstring(name->buffer, name->length / sizeof(wchar_t)) : std::wstring();
        }
        // A failure that asks for no more room is not about size, and a second attempt would fail
        // alike.
        if (needed <= buffer.size()) break;
        buffer.resize(needed + sizeof(wchar_t));
    }
    return {};
}

bool ReadAttributes(HANDLE handle, DWORD& attributes) {
    static const auto query = Native<QueryInformationFunction>("NtQueryInformationFile");
    // `attributes` is written only on success; on failure the caller's value stays as it was.
    BasicInformation basic{};
    IoStatus status{};
    if (!query || query(handle, &status, &basic, sizeof(basic), BasicInformationClass) < 0) return false;
    attributes = basic.attributes;
    return true;
}

std::wstring Joined(const std::wstring& folder, std::wstring_view name) {
    std::wstring path = folder;
    // A drive root already ends in a backslash: "C:\" and "a" give "C:\a", while "C:\a" and "b"
    // give "C:\a\b".
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path += name;
    return path;
}

// Without a backslash the search gives npos, and npos + 1 wraps to 0, so the whole text is
// returned.
std::wstring NameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// Walks a folder's listing through the handle; `visit` returns false to stop.
template <typename Visit>
bool ListEntries(HANDLE folder, CountedString* mask, bool single, Visit&& visit) {
    static const auto query = Native<QueryDirectoryFunction>("NtQueryDirectoryFile");
    if (!query) return false;
    // One buffer for each thread and each visitor type. A visitor that starts another listing with
    // the same visitor type would overwrite the entries still being walked here.
    alignas(8) static thread_local unsigned char buffer[64 * 1024];
    // The system keeps the position of a listing with the handle. Only the first query restarts
    // it, so a folder listed before is read from its beginning and later queries go on from there.
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        IoStatus status{};
        const LONG result = query(folder, nullptr, nullptr, nullptr, &status, buffer, sizeof(buffer),
                                  DirectoryInformationClass, single, mask, restart);
        // On the first query a missing name means that the mask matched nothing, which is an empty
        // listing and no failure.
        if (result == NoMoreFiles || (restart && IsMissing(result))) return true;
        // Entries of earlier batches have already been visited by now, so a caller that gets false
        // may hold part of the listing.
        if (result < 0) return false;
        for (size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const DirectoryInformation*>(buffer + offset);
            const std::wstring_view name(entry->name, entry->nameLength / sizeof(wchar_t));
            if (name != L"." && name != L".." && !visit(name, entry->attributes)) return true;
            if (entry->nextEntryOffset == 0) break;
            // The offsets add up: an entry at 104 whose next offset is 96 leads to the one at 200.
            offset += entry->nextEntryOffset;
        }
        if (single) return true;
    }
}
}  // namespace

// Opens only the drive of `full`; the rest of the path is ignored here and is walked by the
// caller.
OpenedItem::Result OpenedItem::OpenRoot(std::wstring_view full, OpenedItem& root) {
    root = OpenedItem();
    if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') return Result::Failed;
    const std::wstring name = L"\\??\\" + std::wstring(full.substr(0, 3));
    HANDLE handle = nullptr;
    const LONG status = OpenRelative(nullptr, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | LookAccess, FolderOnly, handle);
    if (status < 0) return IsMissing(status) ? Result::Missing : Result::Failed;
    root.handle_.reset(handle);
    // No query is needed: FolderOnly lets nothing but a folder be opened.
    root.attributes_ = FILE_ATTRIBUTE_DIRECTORY;
    // A second letter for a disk (subst) leads to its own: what is opened below is judged there.
    root.path_ = FinalPathOf(handle);
    // Where no final path is to be had the letter given stands in, so that the paths of children
    // can still be joined to it.
    if (root.path_.empty()) root.path_ = std::wstring(full.substr(0, 3));
    root.objectName_ = ObjectNameOf(handle);
    return Result::Opened;
}

// Serves a single path: the chain of folders is closed on return, while `item` keeps a handle of
// its own. Many neighbouring paths are cheaper through one OpenedFolders that lives across the
// calls.
OpenedItem::Result OpenedItem::OpenPath(std::wstring_view full, Kind kind, bool forDeletion, OpenedItem& item) {
    OpenedFolders folders;
    return folders.Open(full, kind, forDeletion, item);
}

OpenedItem::Result OpenedItem::OpenChild(std::wstring_view name, Kind kind, bool forDeletion, OpenedItem& child,
                                         DWORD listed) const {
    return OpenChildFor(name, kind, forDeletion ? DeleteAccess : 0, child, listed);
}

// Opens with the wanted rights, falls back to looking only when deletion was refused, and hands
// the handle to Judge. On any result but Opened the child comes back empty.
OpenedItem::Result OpenedItem::OpenChildFor(std::wstring_view name, Kind kind, ACCESS_MASK wanted, OpenedItem& child,
                                            DWORD listed) const {
    child = OpenedItem();
    if (!handle_ || !IsPlainName(name)) return Result::Failed;
    // A link the listing already shows is turned down without being opened.
    if (listed != Unlisted && (listed & FILE_ATTRIBUTE_REPARSE_POINT)) return Result::Link;
    const ULONG options = kind == Kind::Folder ? FolderOnly : kind == Kind::File ? FileOnly : 0;
    // FILE_LIST_DIRECTORY is the same bit as FILE_READ_DATA. Leaving it out for a file means that
    // one whose contents may not be read can still be opened and deleted.
    const ACCESS_MASK look = LookAccess | (kind == Kind::File ? 0 : FILE_LIST_DIRECTORY | FILE_TRAVERSE);
    HANDLE handle = nullptr;
    LONG status = OpenRelative(handle_.get(), name, look | wanted, options, handle);
    // Recorded before the retry below, so a child opened for looking only keeps the reason why
    // deletion was refused. Delete and SetSecurity return that reason instead of trying.
    child.deleteError_ = wanted == 0 ? ERROR_ACCESS_DENIED : status >= 0 ? ERROR_SUCCESS : ErrorOf(status);
    // Refused the right to delete (a folder of somebody else's, one in use): still looked into.
    if (status < 0 && !IsMissing(status) && wanted == DeleteAccess)
        status = OpenRelative(handle_.get(), name, look, options, handle);
    if (status < 0) {
        // The result carries no error code, so it is left as the thread's last error, where
        // RemoveFile picks it up.
        SetLastError(ErrorOf(status));
        return IsMissing(status) ? Result::Missing : Result::Failed;
    }
    child.handle_.reset(handle);
    const Result verdict = child.Judge(*this, name, listed);
    if (verdict != Result::Opened) child = OpenedItem();
    return verdict;
}

// A child just opened must be no link, and lie in this folder under the name it was opened by;
// only an 8.3 name may differ, and then the folder's own listing says which long name it stands for.
OpenedItem::Result OpenedItem::Judge(const OpenedItem& folder, std::wstring_view name, DWORD listed) {
    // Attributes from a listing spare a query for each file; with Unlisted they are read from the
    // handle.
    if (listed != Unlisted) attributes_ = listed;
    else if (!ReadAttributes(handle_.get(), attributes_)) return Result::Failed;
    if (attributes_ & FILE_ATTRIBUTE_REPARSE_POINT) return Result::Link;
    // By the system's names: the child's must be its folder's and one more part, that very name
    // (or its long name, for an 8.3 name, which the system's path resolves).
    if (!folder.objectName_.empty() && name.find(L'~') == std::wstring_view::npos) {
        objectName_ = ObjectNameOf(handle_.get());
        if (!objectName_.empty()) {
            // For a folder "\Device\HarddiskVolume2\a" and a child
            // "\Device\HarddiskVolume2\a\b.txt", `above` is the folder's name and `own` is
            // "b.txt". If the child lay in "\Device\HarddiskVolume2\c" instead, `above` would
            // differ and the verdict would be Link.
            const size_t slash = objectName_.find_last_of(L'\\');
            const std::wstring_view above(objectName_.data(), slash == std::wstring::npos ? 0 : slash);
            const std::wstring_view own = slash == std::wstring::npos ? std::wstring_view() : std::wstring_view(objectName_).substr(slash + 1);
            std::wstring_view folderName = folder.objectName_;
            // A drive root's object name ends in a backslash, which `above` has lost at the split;
            // it is dropped here so that the two can be equal.
            if (!folderName.empty() && folderName.back() == L'\\') folderName.remove_suffix(1);
            const bool there = (above == folderName || CaseKey(above) == CaseKey(folderName)) &&
                               (own == name || CaseKey(own) == CaseKey(name));
            if (!there) return Result::Link;
            // The path takes the system's spelling of the name, which may differ in case from the
            // one asked for.
            path_ = Joined(folder.path_, own);
            return Result::Opened;
        }
    }
    // This path serves names with a tilde and items without an object name. `objectName_` is then
    // empty, so children opened below this item are judged by their final paths as well.
    const std::wstring expected = Joined(folder.path_, name);
    const std::wstring final = FinalPathOf(handle_.get());
    if (final.empty()) {  // XP: no links to files there, and a junction shows in the attributes
        path_ = expected;
    } else if (final == expected || CaseKey(final) == CaseKey(expected)) {  // the first as a rule: cheaper
        path_ = final;
    } else if (CaseKey(ParentFolder(final)) == CaseKey(folder.path_) && name.find(L'~') != std::wstring_view::npos &&
               folder.LongNameOf(name) == CaseKey(NameOf(final))) {
        path_ = final;
    } else {
        return Result::Link;
    }
    return Result::Opened;
}

// The long name a folder's listing gives for a name (an 8.3 name included), as a case key.
std::wstring OpenedItem::LongNameOf(std::wstring_view name) const {
    std::wstring longName;
    const DWORD attributes = ListedEntry(name, &longName);
    // An empty key stands for a name that is not listed or is a link; it equals no real name, so
    // Judge's comparison fails.
    return attributes == Unlisted || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? std::wstring() : CaseKey(longName);
}

// Asks the folder's listing about one name without opening the item itself. Unlisted covers both
// an absent name and a listing that failed.
DWORD OpenedItem::ListedEntry(std::wstring_view name, std::wstring* longName) const {
    HANDLE again = nullptr;
    // An empty relative name opens the same folder again. A mask stays with the handle it was
    // first used on, so using `handle_` here would disturb its full listings.
    if (OpenRelative(handle_.get(), L"", FILE_LIST_DIRECTORY | LookAccess, FolderOnly, again) < 0) return Unlisted;
    const UniqueHandle folder(again);
    // The name serves as a search mask, in which "*" and "?" would match other entries; OpenFile
    // refuses both before it asks.
    CountedString mask{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                       static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<PWSTR>(name.data())};
    DWORD listed = Unlisted;
    ListEntries(folder.get(), &mask, true, [&listed, longName](std::wstring_view entry, DWORD attributes) {
        listed = attributes;
        if (longName) *longName = entry;
        return false;
    });
    return listed;
}

bool OpenedItem::Identity(FileIdentity& identity) const {
    return handle_ && ReadHandleIdentity(handle_.get(), path_, identity);
}

// On false, `entries` may hold what was listed before the failure.
bool OpenedItem::List(std::vector<Entry>& entries) const {
    entries.clear();
    return ListEach([&entries](std::wstring_view name, DWORD attributes) { entries.push_back({std::wstring(name), attributes}); });
}

// `visit` must not call ListEach on any item in the same thread: the calls share one buffer, and
// the inner listing would overwrite the entries the outer one is reading. The name points into
// that buffer too, so a visitor that keeps it has to copy it.
bool OpenedItem::ListEach(const std::function<void(std::wstring_view name, DWORD attributes)>& visit) const {
    if (!handle_ || !IsFolder()) return false;
    return ListEntries(handle_.get(), nullptr, false, [&visit](std::wstring_view name, DWORD attributes) {
        visit(name, attributes);
        return true;
    });
}

// Works through the rights the handle was opened with. MakeFolder asks for WRITE_DAC and
// WRITE_OWNER; the handle from OpenChild has neither.
DWORD OpenedItem::SetSecurity(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION parts) {
    if (!handle_) return ERROR_INVALID_HANDLE;
    if (deleteError_ != ERROR_SUCCESS) return deleteError_;
    return SetKernelObjectSecurity(handle_.get(), parts, descriptor) ? ERROR_SUCCESS : GetLastError();
}

// Uses the item up: the handle is closed whether or not the system accepts the deletion, so a
// second call returns ERROR_INVALID_HANDLE. An earlier refusal recorded in `deleteError_` returns
// before that and leaves the handle open.
DWORD OpenedItem::Delete() {
    static const auto set = Native<SetInformationFunction>("NtSetInformationFile");
    if (!handle_ || !set) return ERROR_INVALID_HANDLE;
    if (deleteError_ != ERROR_SUCCESS) return deleteError_;
    IoStatus status{};
    if (attributes_ & RefusingAttributes) {
        BasicInformation basic{};
        // Zero would mean no change, as it does for the times, so a file is given the archive bit
        // to replace the refusing ones.
        basic.attributes = IsFolder() ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        set(handle_.get(), &status, &basic, sizeof(basic), BasicInformationClass);
    }
    DispositionInformation disposition{TRUE};
    const LONG result = set(handle_.get(), &status, &disposition, sizeof(disposition), DispositionInformationClass);
    // The system deletes it once the last handle is closed: ours, now.
    handle_.reset();
    return result < 0 ? ErrorOf(result) : ERROR_SUCCESS;
}

// Walks from the drive to the last folder, reusing the open handles that the previous path shares.
// `folders_[0]` is the drive and `folders_[i + 1]` is the folder named `names_[i]`, so there is
// one folder more than names. After C:\a\b\x.txt, a call for C:\a\d\y.txt keeps the drive and "a",
// lets "b" go and opens "d".
OpenedItem::Result OpenedFolders::Open(std::wstring_view full, OpenedItem::Kind kind, bool forDeletion,
                                      OpenedItem& item) {
    using Result = OpenedItem::Result;
    item = OpenedItem();
    const std::wstring path = PathOnDisk(FullDrivePath(full));
    // Four characters are the least that name something below a drive, as in "C:\x"; the drive
    // itself is refused.
    if (path.size() < 4 || path[1] != L':' || path[2] != L'\\') return Result::Failed;
    if (folders_.empty() || CaseKey(folders_[0].Path()) != CaseKey(path.substr(0, 3))) {
        names_.clear();
        folders_.clear();
        folders_.emplace_back();
        // Depth 0 means that no folder's listing is held. The drive root sits at that depth and is
        // never listed here, so the value is free for this.
        listedDepth_ = 0;
        if (const Result root = OpenedItem::OpenRoot(path, folders_[0]); root != Result::Opened) {
            folders_.clear();
            return root;
        }
    }
    size_t start = 3, depth = 0;
    for (size_t end; (end = path.find(L'\\', start)) != std::wstring::npos; start = end + 1, ++depth) {
        const std::wstring_view name = std::wstring_view(path).substr(start, end - start);
        // Neighbouring paths spell their shared folders alike; the case key only where they do not.
        if (depth < names_.size() && (names_[depth] == name || CaseKey(names_[depth]) == CaseKey(name))) continue;
        // The first name that differs drops its folder and all below it. Both lists are cut before
        // the open, so they still agree with each other if it fails.
        names_.resize(depth);
        folders_.resize(depth + 1);
        if (listedDepth_ > depth) listedDepth_ = 0;  // the folder listed is let go
        OpenedItem folder;
        if (const Result opened = folders_[depth].OpenChild(name, OpenedItem::Kind::Folder, false, folder);
            opened != Result::Opened)
            return opened;
        names_.emplace_back(name);
        folders_.push_back(std::move(folder));
    }
    // A shorter path than the last one leaves deeper folders over. Closing them keeps the chain
    // equal to this path and does not hold folders open that are no longer needed.
    names_.resize(depth);
    folders_.resize(depth + 1);
    if (listedDepth_ > depth) listedDepth_ = 0;
    const std::wstring_view name = std::wstring_view(path).substr(start);
    if (!listing_ || depth == 0) return folders_[depth].OpenChild(name, kind, forDeletion, item);
    // A folder held since its listing is still the folder listed: it was not let go in between.
    if (listedDepth_ != depth) {
        listedNames_.clear();
        listed_.clear();
        const bool listed = folders_[depth].ListEach([this](std::wstring_view entry, DWORD attributes) {
            // Names go into one long string and each entry keeps its offset and length, which
            // saves an allocation for each file. Offsets also stay good when the string grows and
            // moves, as views would not.
            listed_.push_back({static_cast<std::uint32_t>(listedNames_.size()), static_cast<std::uint32_t>(entry.size()),
                               attributes});
            listedNames_.append(entry);
        });
        if (!listed) {  // a listing cut short says nothing of what it did not reach: each file is asked
            listedNames_.clear();
            listed_.clear();
        }
        // Sorted by plain character order, the same order ListedAttributes searches by; the two
        // comparisons must change together.
        std::sort(listed_.begin(), listed_.end(), [this](const Listed& a, const Listed& b) {
            return std::wstring_view(listedNames_).substr(a.at, a.length) <
                   std::wstring_view(listedNames_).substr(b.at, b.length);
        });
        // Set after a failed listing too, so the folder is not listed again for each file in it.
        // The empty tables then answer Unlisted.
        listedDepth_ = depth;
    }
    return folders_[depth].OpenChild(name, kind, forDeletion, item, ListedAttributes(name));
}

DWORD OpenedFolders::ListedAttributes(std::wstring_view name) const {
    const std::wstring_view names(listedNames_);
    // The match is exact in case. A name spelled otherwise than in the listing gives Unlisted,
    // which costs only a query of its attributes after the open.
    const auto at = std::lower_bound(listed_.begin(), listed_.end(), name, [names](const Listed& entry, std::wstring_view wanted) {
        return names.substr(entry.at, entry.length) < wanted;
    });
    return at != listed_.end() && names.substr(at->at, at->length) == name ? at->attributes : OpenedItem::Unlisted;
}

namespace {
constexpr ULONG CreateNew = 2;     // FILE_CREATE
constexpr ULONG OpenOrCreate = 3;  // FILE_OPEN_IF
// What CreateNew meets when the name turns up between the look at the listing and the creation.
constexpr LONG NameCollision = static_cast<LONG>(0xC0000035);
constexpr int RenameInformationClass = 10;
constexpr int StandardInformationClass = 5;

struct StandardInformation {
    LARGE_INTEGER allocation, endOfFile;
    ULONG numberOfLinks;
    BOOLEAN deletePending, directory;
};

// NtCreateFile relative to a folder's handle, with the disposition, sharing and security given.
LONG CreateRelative(HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                    ULONG options, PSECURITY_DESCRIPTOR security, HANDLE& handle, bool& created) {
    static const auto create = Native<CreateFileFunction>("NtCreateFile");
    if (!create) return AccessDenied;
    CountedString text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                       static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<PWSTR>(name.data())};
    ObjectAttributes attributes{sizeof(ObjectAttributes), root, &text, CaseInsensitive, security, nullptr};
    IoStatus status{};
    handle = nullptr;
    // BackupIntent is left out here, unlike in OpenRelative, so backup and restore privileges do
    // not widen the access asked for.
    const LONG result = create(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status, nullptr,
                               FILE_ATTRIBUTE_NORMAL, share, disposition,
                               options | Synchronous | ReparsePoint, nullptr, 0);
    if (result < 0) handle = nullptr;
    created = result >= 0 && status.information == 2;  // FILE_CREATED
    return result;
}
}  // namespace

// Looks the name up in the folder's listing, picks creating or opening from that, and then puts
// the open handle through Judge and a count of its names. `file` receives the handle only when all
// of this has passed.
OpenedItem::Result OpenedItem::OpenFile(std::wstring_view name, ACCESS_MASK access, DWORD share, Disposition how,
                                        PSECURITY_DESCRIPTOR security, UniqueFile& file, DWORD& error,
                                        bool* created) const {
    // Outputs are reset first, so they hold nothing from an earlier call. A Link result leaves
    // `error` at ERROR_SUCCESS, so callers must go by the result and not by the error.
    file.reset();
    error = ERROR_SUCCESS;
    if (created) *created = false;
    // ListedEntry uses the name as a mask and stores its length in 16 bits, so wildcards and names
    // above 65534 bytes are turned away first.
    if (!handle_ || !IsPlainName(name) || name.size() * sizeof(wchar_t) > 0xFFFE || name.find_first_of(L"*?") != std::wstring_view::npos) {
        error = ERROR_INVALID_NAME;
        return Result::Failed;
    }
    const DWORD listed = ListedEntry(name);
    if (listed != Unlisted && (listed & FILE_ATTRIBUTE_REPARSE_POINT)) return Result::Link;
    if (listed != Unlisted && (listed & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ErrorIsFolder;
        return Result::Failed;
    }
    if (listed == Unlisted && how == Disposition::Existing) {
        error = ERROR_FILE_NOT_FOUND;
        return Result::Missing;
    }
    // Made only where the listing has nothing of the name; what appears there meanwhile makes the
    // creation fail rather than be opened.
    const ULONG disposition = listed == Unlisted ? CreateNew : OpenExisting;
    if (listed != Unlisted && how == Disposition::New) {
        error = ERROR_FILE_EXISTS;
        return Result::Failed;
    }
    HANDLE handle = nullptr;
    bool made = false;
    const LONG status = CreateRelative(handle_.get(), name, access, share, disposition, FileOnly,
                                       disposition == CreateNew ? security : nullptr, handle, made);
    if (status < 0) {
        error = status == NameCollision ? ERROR_FILE_EXISTS : ErrorOf(status);
        return IsMissing(status) ? Result::Missing : Result::Failed;
    }
    UniqueFile opened(handle);
    OpenedItem judged;
    // Judge works on an item, so the handle is lent to one. It must be released before the returns
    // below, or both owners would close it.
    judged.handle_.reset(handle);
    const Result verdict = judged.Judge(*this, name, Unlisted);
    judged.handle_.release();  // the handle is `opened`'s
    if (verdict != Result::Opened) return verdict;
    if (judged.IsFolder()) {
        error = ErrorIsFolder;
        return Result::Failed;
    }
    static const auto query = Native<QueryInformationFunction>("NtQueryInformationFile");
    // A file with a second hard link would be changed under its other name too, so a count of 2 or
    // more is refused.
    StandardInformation standard{};
    IoStatus io{};
    if (query && query(handle, &io, &standard, sizeof(standard), StandardInformationClass) >= 0 &&
        standard.numberOfLinks > 1) {
        error = ErrorManyNames;
        return Result::Failed;
    }
    if (created) *created = made;
    file = std::move(opened);
    return Result::Opened;
}

// Makes the folder, or opens the one already there, with rights to add to it and to change its
// security. `created` tells the two apart.
OpenedItem::Result OpenedItem::MakeFolder(std::wstring_view name, PSECURITY_DESCRIPTOR security, DWORD share,
                                          bool forDeletion, OpenedItem& child, bool* created) const {
    child = OpenedItem();
    if (created) *created = false;
    if (!handle_ || !IsPlainName(name)) return Result::Failed;
    const DWORD listed = ListedEntry(name);
    if (listed != Unlisted && (listed & FILE_ATTRIBUTE_REPARSE_POINT)) return Result::Link;
    const ACCESS_MASK look = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
    const ACCESS_MASK own = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | READ_CONTROL | WRITE_DAC | WRITE_OWNER |
                            (forDeletion ? DELETE : 0);
    HANDLE handle = nullptr;
    bool made = false;
    const ULONG disposition = listed == Unlisted ? CreateNew : OpenExisting;
    // The descriptor takes effect only when the folder is made, and from its first moment. Opening
    // an existing folder leaves its security alone, which is then a matter for SetSecurity.
    LONG status = CreateRelative(handle_.get(), name, look | own, share, disposition, FolderOnly, security, handle, made);
    // Keeps the first refusal even if the look-only attempt below succeeds, so SetSecurity and
    // Delete report it later.
    child.deleteError_ = status >= 0 ? ERROR_SUCCESS : ErrorOf(status);
    if (status < 0 && disposition == OpenExisting && !IsMissing(status))  // not ours to secure: looked into only
        status = CreateRelative(handle_.get(), name, look, share, OpenExisting, FolderOnly, nullptr, handle, made);
    if (status < 0) {
        // A name that appeared since the listing was read is reported and not opened in a second
        // attempt.
        SetLastError(status == NameCollision ? ERROR_ALREADY_EXISTS : ErrorOf(status));
        return IsMissing(status) ? Result::Missing : Result::Failed;
    }
    child.handle_.reset(handle);
    const Result verdict = child.Judge(*this, name, Unlisted);
    if (verdict != Result::Opened) {
        child = OpenedItem();
        return verdict;
    }
    if (created) *created = made;
    return Result::Opened;
}

// This item is the destination folder, and `item` may come from another folder on the same volume.
// Its handle must have been opened with DELETE access, which the system requires for a rename.
DWORD OpenedItem::Rename(HANDLE item, std::wstring_view newName, bool replace) const {
    static const auto set = Native<SetInformationFunction>("NtSetInformationFile");
    if (!handle_ || !set) return ERROR_INVALID_HANDLE;
    if (!IsPlainName(newName)) return ERROR_INVALID_NAME;
    // FILE_RENAME_INFORMATION: the new name is relative to the folder's handle.
    struct RenameInformation {
        BOOLEAN replaceIfExists;
        HANDLE rootDirectory;
        ULONG fileNameLength;
        WCHAR fileName[1];
    };
    // The name follows the fixed fields directly. In a 64-bit build it starts at byte 20, so five
    // characters need 20 + 10 + 2 = 32 bytes, while `fileNameLength` counts just the 10.
    std::vector<unsigned char> buffer(offsetof(RenameInformation, fileName) + newName.size() * sizeof(wchar_t) +
                                      sizeof(wchar_t));
    auto* rename = reinterpret_cast<RenameInformation*>(buffer.data());
    rename->replaceIfExists = replace;
    rename->rootDirectory = handle_.get();
    rename->fileNameLength = static_cast<ULONG>(newName.size() * sizeof(wchar_t));
    std::memcpy(rename->fileName, newName.data(), newName.size() * sizeof(wchar_t));
    IoStatus status{};
    const LONG result = set(item, &status, rename, static_cast<ULONG>(buffer.size()), RenameInformationClass);
    return result < 0 ? ErrorOf(result) : ERROR_SUCCESS;
}

// Marks the file for deletion but leaves the handle open, unlike Delete. The file goes when its
// last handle is closed, and the caller's handle needs DELETE access.
DWORD DeleteOnClose(HANDLE file) {
    static const auto set = Native<SetInformationFunction>("NtSetInformationFile");
    if (!set) return ERROR_INVALID_FUNCTION;
    DispositionInformation disposition{TRUE};
    IoStatus status{};
    const LONG result = set(file, &status, &disposition, sizeof(disposition), DispositionInformationClass);
    return result < 0 ? ErrorOf(result) : ERROR_SUCCESS;
}

// A name that is already gone counts as success, so the call can be repeated. A link is reported
// as an error and neither it nor its target is removed.
DWORD OpenedItem::RemoveFile(std::wstring_view name) const {
    OpenedItem file;
    switch (OpenChild(name, Kind::File, true, file)) {
        case Result::Opened: return file.Delete();
        case Result::Missing: return ERROR_SUCCESS;
        case Result::Link: return ERROR_CANT_ACCESS_FILE;
        case Result::Failed: break;
    }
    return GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
}
