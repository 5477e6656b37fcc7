#pragma once
// A file or folder held by a handle that was reached without following a link: the volume's root
// is opened first, then each name below it relative to the folder held above, so no name is
// looked up twice and nobody can swap a folder on the way for a link between a test and a use.
// What is judged (link or not, identity, where it lies) and what is deleted is the handle.
//
// Under Wine an open that asks not to follow a link still follows a Unix link: such a handle is
// the target's. So a child is a link as well when the system places it anywhere else than in the
// folder it was opened in, under the name it was opened by.
#include "platform/FileIdentity.h"
#include "platform/Unique.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class OpenedItem {
public:
    enum class Result { Opened, Missing, Link, Failed };
    // What the caller expects there; anything else is not opened.
    enum class Kind { Folder, File, Any };
    struct Entry {
        std::wstring name;
        DWORD attributes;
    };

    OpenedItem() = default;

    // The root of a full drive path's volume ("C:\").
    static Result OpenRoot(std::wstring_view full, OpenedItem& root);
    // A drive path (its last part of the kind asked), made full, then opened part by part from its volume's root; Link when any part is one. Under
    // WOW64 the system folder is taken as its 32-bit self, as a plain open would.
    static Result OpenPath(std::wstring_view full, Kind kind, bool forDeletion, OpenedItem& item);
    // A name in this folder. `forDeletion` asks for the right to delete it (and to reset its
    // attributes); where that is refused it is opened to be looked into only.
    // `listed` is what this folder's listing gave for the name, when the caller has it: asking the
    // handle again costs a round trip to the server under Wine. (A swap since the listing leaves
    // the handle the link's own under Windows, and shows in where it leads under Wine.)
    static constexpr DWORD Unlisted = INVALID_FILE_ATTRIBUTES;
    Result OpenChild(std::wstring_view name, Kind kind, bool forDeletion, OpenedItem& child,
                     DWORD listed = Unlisted) const;

    // Files the program writes of its own in this folder: an existing one, a new one (never one
    // already there), or either.
    enum class Disposition { Existing, New, Either };
    // A file in this folder, opened or made (new: with `security`; null takes the folder's
    // inherited access), never through a link: Link when the name is one or the handle lies
    // elsewhere; a folder there, or a file with more than one name (a hard link), is Failed with
    // ErrorIsFolder or ErrorManyNames in `error`. `created` tells a new file from an existing one.
    static constexpr DWORD ErrorIsFolder = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
    static constexpr DWORD ErrorManyNames = ERROR_TOO_MANY_LINKS;
    Result OpenFile(std::wstring_view name, ACCESS_MASK access, DWORD share, Disposition how,
                    PSECURITY_DESCRIPTOR security, UniqueFile& file, DWORD& error, bool* created = nullptr) const;
    // A folder in this folder, opened or made (with `security`), held with `share`, with the right
    // to add to it and set its security (and delete it, `forDeletion`) where granted; where not,
    // looked into only (SetSecurity then says why). `created` tells a new folder from one there.
    Result MakeFolder(std::wstring_view name, PSECURITY_DESCRIPTOR security, DWORD share, bool forDeletion,
                      OpenedItem& child, bool* created = nullptr) const;
    // Gives an item that lies in this folder (its handle opened with DELETE) another name in it,
    // in place of a file of that name when `replace`. ERROR_SUCCESS or the reason.
    DWORD Rename(HANDLE item, std::wstring_view newName, bool replace) const;
    // Deletes the file of that name in this folder, never through a link. ERROR_SUCCESS also when
    // there is none.
    DWORD RemoveFile(std::wstring_view name) const;

    explicit operator bool() const { return static_cast<bool>(handle_); }
    HANDLE get() const { return handle_.get(); }
    DWORD Attributes() const { return attributes_; }
    bool IsFolder() const { return (attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // Where the handle leads, as a full drive path ("C:\x"), read when it was opened.
    const std::wstring& Path() const { return path_; }
    bool Identity(FileIdentity& identity) const;

    // The folder's entries ("." and ".." left out) with the attributes the listing gives, which
    // under Wine also mark a Unix link. False when it cannot be listed.
    bool List(std::vector<Entry>& entries) const;
    // The same, each entry handed to `visit` as it is read (the name lasts only the call).
    bool ListEach(const std::function<void(std::wstring_view name, DWORD attributes)>& visit) const;
    // Deletes what the handle holds and lets the handle go (a folder must be empty by then);
    // read-only, hidden and system attributes are reset first. ERROR_SUCCESS or the reason.
    DWORD Delete();
    // Owner and DACL, as `parts` says, on an item opened to be secured. ERROR_SUCCESS or the reason.
    DWORD SetSecurity(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION parts);
    void Close() { handle_.reset(); }

private:
    Result OpenChildFor(std::wstring_view name, Kind kind, ACCESS_MASK wanted, OpenedItem& child,
                        DWORD listed = Unlisted) const;
    Result Judge(const OpenedItem& folder, std::wstring_view name, DWORD listed);
    // What this folder's listing gives for the name (an 8.3 name included): its attributes, and
    // its long name when asked; Unlisted when it has none. Asked of a second handle to the folder:
    // a listing keeps the first name it was asked for. Under Wine only the listing marks a Unix
    // link, which an open follows (a dangling one would even be made).
    DWORD ListedEntry(std::wstring_view name, std::wstring* longName = nullptr) const;
    std::wstring LongNameOf(std::wstring_view name) const;

    UniqueHandle handle_;  // null when empty, as the native calls give it
    DWORD attributes_ = 0;
    DWORD deleteError_ = ERROR_ACCESS_DENIED;  // why it was not opened for what was wanted
    std::wstring path_;
    std::wstring objectName_;  // the system's own name for it; empty where it gave none
};

// Marks an open file (opened with DELETE) to be deleted once its last handle is closed.
DWORD DeleteOnClose(HANDLE file);

// The folders on the way to the last path opened, held for the next: sorted paths share most of
// them, so each is opened once. A held folder that is renamed or replaced meanwhile is still the
// folder it was; what is opened in it then no longer lies where its path says, and counts as a link.
class OpenedFolders {
public:
    // `listing`: the folder a file is opened in is listed once, and its listing gives each file's
    // attributes (for many files in few folders, as the file pass deletes them).
    explicit OpenedFolders(bool listing = false) : listing_(listing) {}
    OpenedItem::Result Open(std::wstring_view full, OpenedItem::Kind kind, bool forDeletion, OpenedItem& item);

private:
    // The attributes the listing gives the name, or Unlisted.
    DWORD ListedAttributes(std::wstring_view name) const;

    bool listing_;
    size_t listedDepth_ = 0;  // folders_[listedDepth_] is the folder `listed_` lists; 0: none
    // A folder of a hundred thousand files is listed by every worker of the file pass: its names
    // are kept one after another in one text, and sorted places into it, not a text each.
    struct Listed {
        std::uint32_t at;
        std::uint32_t length;
        DWORD attributes;
    };
    std::wstring listedNames_;
    std::vector<Listed> listed_;  // sorted by name, as ordinal text
    std::vector<std::wstring> names_;  // names_[i] is folders_[i + 1]'s name in folders_[i], as opened
    std::vector<OpenedItem> folders_;  // folders_[0] is the volume's root
};
