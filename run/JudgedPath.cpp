/*
 * Works out a path's comparison keys and file identity on first request and keeps them, so
 * repeated comparisons don't resolve the path again.
 */
#include "run/JudgedPath.h"

#include "platform/CanonicalPath.h"

namespace {
std::wstring PrefixKey(const std::wstring& path) {
    std::wstring key = CaseKey(path);
    // The closing backslash keeps C:\Dict from matching C:\Dictionary.
    if (!key.empty() && key.back() != L'\\') key += L'\\';
    return key;
}
}  // namespace

const std::wstring& JudgedPath::TextKey() const {
    if (!textKey_) textKey_ = CaseKey(text_);
    return *textKey_;
}

const std::wstring& JudgedPath::Canonical() const {
    if (!canonical_) canonical_ = shared_ ? shared_->Of(text_) : CanonicalPath(text_);
    return *canonical_;
}

const std::wstring& JudgedPath::InsideKey() const {
    if (!insideKey_) insideKey_ = PrefixKey(Canonical());
    return *insideKey_;
}

const std::wstring& JudgedPath::QuickInsideKey() const {
    // A tilde may mark a short 8.3 name, which the text alone cannot expand.
    if (canonical_ || text_.find(L'~') != std::wstring::npos) return InsideKey();
    if (!quickInsideKey_) quickInsideKey_ = PrefixKey(FullDrivePath(text_));
    return *quickInsideKey_;
}

bool JudgedPath::LiesInside(const JudgedPath& folder) const {
    const std::wstring& outer = folder.InsideKey();
    const std::wstring& mine = InsideKey();
    // Strictly longer, so a folder does not lie inside itself; an empty outer key would match
    // everything.
    return !outer.empty() && mine.size() > outer.size() && mine.compare(0, outer.size(), outer) == 0;
}

bool JudgedPath::IdentityIfRead(FileIdentity& identity) const {
    identity = identity_;
    // False both before any read and after a failed one.
    return identityRead_.value_or(false);
}

bool JudgedPath::Identity(FileIdentity& identity) const {
    if (!identityRead_) identityRead_ = !Canonical().empty() && ReadFileIdentity(Canonical(), identity_);
    identity = identity_;
    return *identityRead_;
}
