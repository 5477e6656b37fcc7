#pragma once
// What the deletion passes removed (a debug run: what they would remove), for the look at the
// registrations that point there. Folders count with everything below them. Paths are kept by
// their case keys (platform/CanonicalPath.h): the caller gives each path in every spelling it
// knows (its full text, its long names), and a path asked about is covered when any of its
// spellings is.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

class RemovedPaths {
public:
    // Key of a full path, no final backslash.
    void AddFolder(const std::wstring& key);
    void AddFile(const std::wstring& key);
    // A folder noted before its removal that then stayed whole (a link, another folder than judged).
    void ForgetFolder(const std::wstring& key) { folders_.erase(key); }
    // Deleted at the next restart: still there now, already counted as gone.
    void AddQueued(const std::wstring& key);

    // The key is a removed file or lies in (or is) a removed folder.
    bool Covers(std::wstring_view key) const;
    // A folder above the key (or the key itself) is a removed folder: what lies below it needs no
    // entry of its own.
    bool InRemovedFolder(std::wstring_view key) const;
    bool Queued(std::wstring_view key) const;
    bool Empty() const { return folders_.empty() && files_.empty(); }

private:
    // Looked up by views of a key's leading part, a folder above it: no text is copied.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::wstring_view key) const { return std::hash<std::wstring_view>{}(key); }
    };
    using Keys = std::unordered_set<std::wstring, Hash, std::equal_to<>>;
    static bool Holds(const Keys& keys, std::wstring_view key) { return !keys.empty() && keys.find(key) != keys.end(); }
    Keys folders_, files_, queued_;
};
