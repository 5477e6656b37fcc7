// File types, extensions and the shell's shared keys: a file type whose icon, verbs and handlers
// start or name only what the run removed goes; in a key that another program also uses (and in
// the keys every program uses: "*", "Directory", "SystemFileAssociations\<type>"...) only the
// verbs, handlers and values of ours go. Then the extensions that name such a type.
#include "traces/Look.h"

#include "run/PathText.h"
#include "traces/TraceRules.h"

namespace {
std::vector<std::wstring> Parts(const std::wstring& path) {
    const std::vector<std::wstring_view> views = KeyParts(path);
    return std::vector<std::wstring>(views.begin(), views.end());
}

struct TypeValues {
    Look& look;
    const TraceHive& classes;
    bool extension;  // the key is an extension (".zdic")

    bool RemovedProgId(const std::wstring& name) const { return look.removedProgIds.count(CaseKey(name)) != 0; }

    // A value below the type's key, as its path there says what it is.
    ValueVerdict operator()(const TraceValue& value) const {
        std::vector<std::wstring> parts = Parts(value.key);
        if (!parts.empty() && SameName(parts[0], L"Background")) parts.erase(parts.begin());
        const size_t depth = parts.size();
        if (depth == 0 && value.key.empty() && value.name.empty() && extension) {
            // The extension's type: a ProgID reference.
            if (!IsText(value.type) || IsBlank(value.text)) return ValueVerdict::Neutral;
            return RemovedProgId(value.text) ? ValueVerdict::Ours : ValueVerdict::Other;
        }
        if (depth == 0 && (SameName(value.name, L"Content Type") || SameName(value.name, L"PerceivedType")))
            return ValueVerdict::Neutral;  // describes files of the type, names nothing
        if (depth == 1 && SameName(parts[0], L"DefaultIcon") && value.name.empty())
            return look.Pointer(classes, value, PointerShape::Icon);
        if (depth == 3 && SameName(parts[0], L"shell") && SameName(parts[2], L"command")) {
            if (value.name.empty()) return look.Pointer(classes, value, PointerShape::Command);
            if (SameName(value.name, L"DelegateExecute")) return look.ClassReference(value.text);
        }
        if (depth >= 2 && SameName(parts[0], L"shellex") && value.name.empty()) {
            // A handler names its class by its data, or by its key's name.
            if (IsText(value.type) && !IsBlank(value.text)) return look.ClassReference(value.text);
            return IsClassId(parts.back()) ? look.ClassReference(parts.back()) : ValueVerdict::Neutral;
        }
        if (depth == 1 && SameName(parts[0], L"CLSID") && value.name.empty()) return look.ClassReference(value.text);
        if (depth == 1 && SameName(parts[0], L"OpenWithProgids"))
            return RemovedProgId(value.name) ? ValueVerdict::Ours : ValueVerdict::Other;
        if (extension && depth >= 1) {
            // "ShellNew" serves whichever program makes new files of the type: another one's
            // unless it is under a removed type's own key, or its command is ours.
            const bool shellNew = SameName(parts.back(), L"ShellNew");
            if (shellNew && SameName(value.name, L"Command")) return look.Pointer(classes, value, PointerShape::Command);
            if (shellNew) return depth == 2 && RemovedProgId(parts[0]) ? ValueVerdict::Neutral : ValueVerdict::Other;
            if (depth == 1 && RemovedProgId(parts[0])) return ValueVerdict::Neutral;
        }
        return JudgeOtherValue(look.facts, classes, value);
    }
};

// The value below a type's key starts or names what the run removed: the type is a candidate.
bool NamesRemoved(Look& look, const TraceHive& classes, const std::vector<std::wstring>& below, const ScannedValue& value) {
    std::vector<std::wstring> parts = below;
    if (!parts.empty() && SameName(parts[0], L"Background")) parts.erase(parts.begin());
    if (!value.name.empty() || !IsText(value.type)) return false;
    if (parts.size() == 1 && SameName(parts[0], L"DefaultIcon"))
        return JudgePointer(look.facts, classes, value.text, PointerShape::Icon) == ValueVerdict::Ours;
    if (parts.size() == 3 && SameName(parts[0], L"shell"))
        return JudgePointer(look.facts, classes, value.text, PointerShape::Command) == ValueVerdict::Ours;
    if ((parts.size() >= 2 && SameName(parts[0], L"shellex")) || (parts.size() == 1 && SameName(parts[0], L"CLSID")))
        return look.ClassReference(IsBlank(value.text) ? parts.back() : value.text) == ValueVerdict::Ours;
    return false;
}

std::vector<KeyPattern> TypeChildren() {
    const KeyPattern shell = {L"shell", {}, {{L"*", {}, {{L"command", {L""}}}}}};
    const KeyPattern shellex = {L"shellex", {}, {{L"*", {L""}, {{L"*", {L""}}}}}};
    return {{L"DefaultIcon", {L""}},   shell, shellex, {L"CLSID", {L""}}, {L"OpenWithProgids", {L"*"}},
            {L"Background", {}, {shell, shellex}}};
}
}  // namespace

std::vector<KeyPattern> FileTypesPattern() {
    const std::vector<KeyPattern> children = TypeChildren();
    return {{L"*", {L""}, children}, {L"SystemFileAssociations", {}, {{L"*", {L""}, children}}}};
}

void LookAtFileTypes(Look& look, const TraceHive& classes) {
    std::vector<std::wstring> types;
    std::unordered_set<std::wstring> seen;
    std::vector<std::pair<std::wstring, std::wstring>> extensionTypes, openWith;  // extension, ProgID
    look.Scan(classes, {}, FileTypesPattern(), [&](const ScannedValue& value) {
        if (value.keyPath.empty()) return;
        // The type's key: a top key of the classes, or SystemFileAssociations\<type>.
        const bool associations = value.keyPath.size() >= 2 && SameName(value.keyPath[0], L"SystemFileAssociations");
        const std::wstring type = associations ? value.keyPath[0] + L"\\" + value.keyPath[1] : value.keyPath[0];
        const std::vector<std::wstring> below(value.keyPath.begin() + (associations ? 2 : 1), value.keyPath.end());
        const bool extension = !associations && type[0] == L'.';
        if (below.empty()) {
            if (extension && value.name.empty() && IsText(value.type) && !value.text.empty())
                extensionTypes.emplace_back(type, value.text);
        } else if (below.size() == 1 && SameName(below[0], L"OpenWithProgids")) {
            if (extension && !value.name.empty()) openWith.emplace_back(type, value.name);
        } else if (NamesRemoved(look, classes, below, value)) {
            AddOnce(types, seen, type);
        }
    });
    for (const std::wstring& type : types) {
        const bool extension = type[0] == L'.';
        const bool gone = SettleKey(look.run, classes, type, TypeValues{look, classes, extension},
                                    IsSharedClassesKey(type) ? KeyRole::Shared : KeyRole::Candidate,
                                    [](const std::wstring& key) { return ShellUnitOf(key); });
        if (gone && !extension) look.removedProgIds.insert(CaseKey(type));
    }
    if (look.removedProgIds.empty()) return;
    auto removedProgId = [&](const std::wstring& name) { return look.removedProgIds.count(CaseKey(name)) != 0; };
    std::vector<std::wstring> extensions;
    seen.clear();
    for (const auto& [extension, progId] : extensionTypes)
        if (removedProgId(progId)) AddOnce(extensions, seen, extension);
    for (const auto& [extension, progId] : openWith)
        if (removedProgId(progId)) AddOnce(extensions, seen, extension);
    for (const std::wstring& extension : extensions)
        SettleKey(look.run, classes, extension, TypeValues{look, classes, true},
                  IsSharedClassesKey(extension) ? KeyRole::Shared : KeyRole::Candidate,
                  [](const std::wstring& key) { return ShellUnitOf(key); });
}
