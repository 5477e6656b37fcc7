#pragma once
// What the deletion passes removed (a debug run: what they would remove), for the look at the
// registrations that point there. Folders count with everything below them. Paths are kept by
// their case keys (platform/CanonicalPath.h): the caller gives each path in every spelling it
// knows (its full text, its long names), and a path asked about is covered when any of its
// spellings is.
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class RemovedPaths {
public:
    RemovedPaths() = default;
    RemovedPaths(const RemovedPaths&) = delete;
    RemovedPaths& operator=(const RemovedPaths&) = delete;

    // Key of a full path, no final backslash.
    void AddFolder(std::wstring_view key);
    void AddFile(std::wstring_view key);
    // Many files of one folder, which the caller found below no removed folder: the folder's
    // number (by its key) once, then each file by that number and its name as on disk.
    std::uint32_t FilesFolder(std::wstring_view folderKey);
    void AddFileIn(std::uint32_t folder, std::wstring_view name);
    void ReserveFiles(size_t count) { files_.reserve(files_.size() + count); }
    // A folder noted before its removal that then stayed whole (a link, another folder than judged).
    void ForgetFolder(std::wstring_view key);
    // Deleted at the next restart: still there now, already counted as gone.
    void AddQueued(std::wstring_view key);

    // The key is a removed file or lies in (or is) a removed folder.
    bool Covers(std::wstring_view key) const;
    // A folder above the key (or the key itself) is a removed folder: what lies below it needs no
    // entry of its own.
    bool InRemovedFolder(std::wstring_view key) const;
    bool Queued(std::wstring_view key) const;
    bool Empty() const { return folders_.empty() && files_.empty(); }

private:
    // Looked up by views: no text is copied into a key of its own.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    // The keys live as long as the run, a hundred thousand of them on a large machine: they are
    // kept in large blocks of their own (under Wine an allocation of its own for each, on a heap
    // the walks have left full of small free blocks, cost more the more were made), and as bytes:
    // a key that is all ASCII one byte a character, any other its UTF-16 units, after a mark
    // that tells the two apart, so no two keys share a form.
    // A file is kept by its folder's number and its name's key: a folder's text is not repeated
    // for each of its files.
    using Keys = std::pmr::unordered_set<std::pmr::string, Hash, std::equal_to<>>;
    using Numbers = std::pmr::unordered_map<std::pmr::string, std::uint32_t, Hash, std::equal_to<>>;
    // Each valid until the next call of either on this thread.
    static std::string_view Stored(std::wstring_view key);
    // `name` a key already, or (`keyed` false) a name as on disk, case-keyed on the way.
    static std::string_view FileForm(std::uint32_t folder, std::wstring_view name, bool keyed);
    static bool Holds(const Keys& keys, std::wstring_view key) { return !keys.empty() && keys.find(Stored(key)) != keys.end(); }
    // The file's form in files_, or empty when its folder has no number (no file of it was noted).
    std::string_view FileFormOf(std::wstring_view key) const;
    std::pmr::monotonic_buffer_resource arena_;
    Keys folders_{&arena_}, files_{&arena_}, queued_{&arena_};
    Numbers fileFolders_{&arena_};
};
