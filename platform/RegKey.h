#pragma once
// An open registry key that knows the view it was opened in (0, KEY_WOW64_32KEY or
// KEY_WOW64_64KEY) and passes it on to every key opened below it. Under WOW64 a key reached in
// the other view is not enough: a later open below it without the same flag is redirected
// again, into the process's own view.
#include "platform/Unique.h"

#include <string>
#include <vector>

class RegKey {
public:
    RegKey() = default;
    RegKey(UniqueHkey key, REGSAM view) noexcept : key_(std::move(key)), view_(view) {}

    // `subKey` below a predefined root (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS) in
    // `view`. `options` 0 or REG_OPTION_OPEN_LINK (the key itself, a link not followed).
    // Empty when it cannot be opened; `status` (when given) says why.
    static RegKey Open(HKEY root, const std::wstring& subKey, REGSAM access, REGSAM view, DWORD options = 0,
                       LSTATUS* status = nullptr);
    // `subKey` below this key, in this key's view. Empty when this key is.
    RegKey OpenBelow(const std::wstring& subKey, REGSAM access, DWORD options = 0, LSTATUS* status = nullptr) const;

    // True when the key is a registry link (only when opened with REG_OPTION_OPEN_LINK).
    bool IsLink() const;
    // The names of the sub-keys, last first (the order a deletion takes them in).
    std::vector<std::wstring> SubKeyNamesFromLast() const;
    // Deletes this key and everything below it, depth first, through handles opened in this
    // key's view without following a link (one met is deleted as the link it is, never what it
    // names). Whatever cannot be deleted stays, silently. Needs DELETE access on each key.
    void DeleteTree() const;

    HKEY get() const noexcept { return key_.get(); }
    REGSAM View() const noexcept { return view_; }
    explicit operator bool() const noexcept { return static_cast<bool>(key_); }
    void reset() noexcept { key_.reset(); }

private:
    UniqueHkey key_;
    REGSAM view_ = 0;
};
