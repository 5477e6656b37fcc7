#pragma once
// A folder as the run names it, with what the safety checks ask of it worked out once, when
// first asked: its canonical text (long names cost a directory search per component under
// Wine), that text's case key, and its identity. A pass makes one where a target enters it
// and hands it to every check (protected or not, what a walk below may enter, whether it
// holds the run's own files), which used to build these anew each. One thread at a time.
#include "platform/CanonicalPath.h"
#include "platform/FileIdentity.h"

#include <optional>
#include <string>
#include <string_view>

class JudgedPath {
public:
    // Not explicit: a check handed a bare text judges that text on its own.
    JudgedPath(std::wstring text) : text_(std::move(text)) {}
    JudgedPath(const wchar_t* text) : text_(text) {}
    // Many folders that share the folders above them (a deep tree's): each of those is looked up
    // once, in `shared`, which must outlive this value and be used by one thread at a time.
    JudgedPath(std::wstring_view text, CanonicalPaths& shared) : text_(text), shared_(&shared) {}

    const std::wstring& Text() const { return text_; }  // as the lists hold it, byte for byte
    // The text's own case key, nothing resolved.
    const std::wstring& TextKey() const;
    // CanonicalPath of the text; empty when it has no local drive-letter form.
    const std::wstring& Canonical() const;
    // The canonical text's case key with a final backslash: what every path inside starts with.
    // Empty when the canonical text is.
    const std::wstring& InsideKey() const;
    // The same from the full path alone where long names cannot change it: the text holds no
    // "~" (no 8.3 name) and the canonical text was not needed yet.
    const std::wstring& QuickInsideKey() const;
    // Strictly below `folder`, both judged by their canonical texts (so "..", 8.3 names, "/" and
    // another drive letter are what they resolve to); false when either has no local form.
    bool LiesInside(const JudgedPath& folder) const;
    // Volume and file index of what the canonical text names; false when it cannot be read.
    bool Identity(FileIdentity& identity) const;
    // The identity, only where a check has read it already (nothing is looked up).
    bool IdentityIfRead(FileIdentity& identity) const;

private:
    std::wstring text_;
    CanonicalPaths* shared_ = nullptr;
    mutable std::optional<std::wstring> textKey_, canonical_, insideKey_, quickInsideKey_;
    mutable std::optional<bool> identityRead_;
    mutable FileIdentity identity_;
};
