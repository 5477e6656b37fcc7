/*
 * Judges registry keys and values by whether the files they name were removed in this run, and
 * deletes the ones that point at nothing. In SettleKey, ReadTree gathers a key's values with the
 * paths that can't be judged, the caller's judge gives each value a verdict, and DecideKey and
 * UnitsToRemove choose between the whole key, sub-trees and single values. RemoveKey and
 * RemoveValue delete through open handles, only after KeepBeforeDeleting has agreed. TraceFacts
 * answers from the run's Removed record, which has to be filled before anything is judged.
 */
#include "traces/TraceRegistry.h"

#include "discovery/RegistryAccess.h"
#include "platform/FileTests.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/RegistryKeeping.h"

#include <algorithm>

namespace {
// A candidate key is read whole before it is judged; a tree deeper or larger than any
// registration holds is not judged at all (so it stays).
constexpr int DeepestSubKey = 8;
constexpr size_t MostValues = 2000;

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Everything below the open key, each value with the path of the sub-key holding it. False
// when part of it is beyond judging: a link (never followed), a key that cannot be opened, a tree
// deeper or larger than a registration's; `unjudged` gets the paths of such sub-keys.
bool ReadTree(const RegKey& key, const std::wstring& path, int depth, std::vector<TraceValue>& values,
              std::vector<std::wstring>& unjudged) {
    bool judged = true;
    ForEachValue(key.get(), [&](const TraceValue& value) {
        values.push_back(value);
        values.back().key = path;
    });
    auto beyond = [&unjudged, &path] {
        unjudged.push_back(path);
        return false;
    };
    // The count runs over the whole tree: 1500 values in one key and 600 in the next make 2100, so
    // the second key is reported, as is each key visited after it.
    if (values.size() > MostValues) return beyond();
    DWORD subKeys = 0, longest = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return beyond();
    // The top key is depth 0, so a key eight levels down is still read if it has no sub-keys; with
    // some, its own path is reported in place of theirs.
    if (subKeys > 0 && depth >= DeepestSubKey) return beyond();
    std::vector<wchar_t> name(longest + 1);
    for (DWORD index = 0; index < subKeys; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            judged = beyond();
            continue;
        }
        const std::wstring child(name.data(), length);
        const std::wstring childPath = path.empty() ? child : path + L"\\" + child;
        // Opens a link itself, not the key it leads to, so that IsLink can tell; otherwise another
        // key's tree would be read and judged as part of this one.
        const RegKey sub = key.OpenBelow(child, KEY_READ, REG_OPTION_OPEN_LINK);
        if (!sub || sub.IsLink()) {
            unjudged.push_back(childPath);
            judged = false;
            continue;
        }
        // The call stands before judged, so an earlier failure among the siblings doesn't skip it:
        // UnitsToRemove needs the unjudged paths of the other branches too.
        judged = ReadTree(sub, childPath, depth + 1, values, unjudged) && judged;
    }
    return judged;
}

RegistryItem ItemOf(const TraceHive& hive, const std::wstring& subKey) {
    RegistryItem item{hive.root, hive.base + subKey, hive.view, false, {}, hive.userSid, hive.hiveFile};
    return item;
}

void Announce(RunContext& run, const RegistryItem& item) {
    const std::wstring text = RegistryItemText(item);
    run.Log(L"Points at removed files: " + text);
    run.Record.traces.push_back(text);
}

void ReportRefused(RunContext& run, const RegistryItem& item, LSTATUS error) {
    const std::wstring text = RegistryItemText(item);
    const std::wstring reason = L"the system refused (error " + std::to_wstring(error) + L")";
    run.Log(L"Registry entry left (" + reason + L"): " + text);
    run.Record.left.push_back({text, reason});
}

void RemoveValue(RunContext& run, const TraceHive& hive, const std::wstring& subKey, const RegKey& key,
                 const TraceValue& value) {
    RegKey inner;
    const RegKey* holder = &key;
    if (!value.key.empty()) {
        LinkedKey linked = LinkedKey::Missing;
        // The value may lie in a sub-key; if that can't be opened again without passing a link,
        // nothing is deleted or reported.
        inner = OpenKeyWithoutLinks(key, value.key, linked);
        if (!inner) return;
        holder = &inner;
    }
    RegistryItem item = ItemOf(hive, value.key.empty() ? subKey : subKey + L"\\" + value.key);
    item.isValue = true;
    item.valueName = value.name;
    item.held = holder;  // backed up from the key it was judged in and is deleted from
    if (!KeepBeforeDeleting(run, item)) return;
    Announce(run, item);
    if (run.DebugMode) return;
    if (const LSTATUS status = RegDeleteValueW(holder->get(), value.name.c_str()); status != ERROR_SUCCESS)
        ReportRefused(run, item, status);
}

// True when the key is gone, or would be in a normal run, so that SettleKey's caller can treat its
// name as removed in a debug run too.
bool RemoveKey(RunContext& run, const TraceHive& hive, const std::wstring& subKey, const RegKey& key) {
    RegistryItem item = ItemOf(hive, subKey);
    item.held = &key;  // backed up through the handle that was judged, never looked up again
    if (!KeepBeforeDeleting(run, item)) return false;
    Announce(run, item);
    if (run.DebugMode) return true;
    key.DeleteTree();
    // A deleted key's handle answers that it is deleted; one that answers at all is still there.
    DWORD subKeys = 0;
    const LSTATUS status = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return true;
    // The query only shows that the key survived and gives no error of its own, so access denied
    // is reported in its place.
    ReportRefused(run, item, ERROR_ACCESS_DENIED);
    return false;
}
}  // namespace

// The path is complete, with hive.base already in front. In another user's hive it is opened
// without following links; elsewhere the key is opened with full access, since reading, backup and
// deletion share the one handle.
RegKey OpenTraceKey(const TraceHive& hive, const std::wstring& path) {
    if (hive.othersHive) {
        LinkedKey linked = LinkedKey::Missing;
        return OpenKeyWithoutLinks(hive.root, path, linked, hive.view);
    }
    return RegKey::Open(hive.root, path, KEY_ALL_ACCESS, hive.view);
}

bool TraceFacts::Removed(const std::wstring& path) {
    const std::wstring quick = RunContext::QuickKey(path);
    if (quick.empty()) return false;
    if (run_.Removed.Covers(quick)) return true;
    // Long names cost a directory search per part: only an 8.3 name can change the key.
    if (path.find(L'~') == std::wstring::npos) return false;
    // A short name such as PROGRA~1 can stand for a folder recorded under its long name, so the
    // canonical path gets a second try.
    const std::wstring canonical = CaseKey(canonical_.Of(path));
    return !canonical.empty() && run_.Removed.Covers(canonical);
}

bool TraceFacts::StillThere(const std::wstring& path) {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (KindOfPath(path, attributes) == PathKind::None) return false;
    if (!Removed(path)) return true;
    // A debug run removed nothing: what a normal run would remove counts as gone.
    if (run_.DebugMode) return false;
    // The path counts as removed, yet something is there: it is taken as present unless it is
    // queued under either form of its name.
    return !run_.Removed.Queued(RunContext::QuickKey(path)) && !run_.Removed.Queued(CaseKey(canonical_.Of(path)));
}

// An empty result for text that isn't empty means it could not be expanded for this hive;
// JudgePointer and JudgeOtherValue turn that into Other, never into Ours.
std::wstring TraceFacts::Expanded(const std::wstring& text, const TraceHive& hive) {
    if (text.find(L'%') == std::wstring::npos) return text;
    // Another user's %USERPROFILE% or %APPDATA% is not this process's: such text is not guessed at.
    if (hive.othersHive)
        for (std::wstring_view personal : {L"%USERPROFILE%", L"%APPDATA%", L"%LOCALAPPDATA%", L"%HOMEDRIVE%",
                                           L"%HOMEPATH%", L"%TEMP%", L"%TMP%", L"%USERNAME%", L"%ONEDRIVE%"})
            if (ContainsAsciiNoCase(text, personal)) return {};
    std::wstring expanded(text.size() + 256, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (needed == 0) return {};
        if (needed <= expanded.size()) {
            expanded.resize(needed - 1);
            return expanded;
        }
        expanded.assign(needed, L'\0');
    }
    return {};
}

ValueVerdict JudgePointer(TraceFacts& facts, const TraceHive& hive, const std::wstring& text, PointerShape shape,
                          const std::wstring& fontsFolder) {
    if (IsBlank(text)) return ValueVerdict::Neutral;
    const std::wstring expanded = TraceFacts::Expanded(text, hive);
    if (expanded.empty()) return ValueVerdict::Other;
    return NamesOnlyRemoved(PathsNamedBy(expanded, shape, fontsFolder), facts) ? ValueVerdict::Ours : ValueVerdict::Other;
}

// Unlike JudgePointer, this gives Neutral to a number and to text in which no target is found,
// such as a description, so these don't stop a unit from going in UnitsToRemove.
ValueVerdict JudgeOtherValue(TraceFacts& facts, const TraceHive& hive, const TraceValue& value) {
    if (!IsText(value.type) || IsBlank(value.text)) return ValueVerdict::Neutral;
    const std::wstring expanded = TraceFacts::Expanded(value.text, hive);
    if (expanded.empty()) return ValueVerdict::Other;
    const NamedPaths named = PathsNamedBy(expanded, PointerShape::Path);
    if (named.target.empty()) return ValueVerdict::Neutral;
    return NamesOnlyRemoved(named, facts) ? ValueVerdict::Ours : ValueVerdict::Other;
}

void ForEachValue(HKEY key, const std::function<void(const TraceValue&)>& visit) {
    DWORD count = 0, longestName = 0, longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &longestData,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // Collected first and visited after, so a visitor that changes the key can't shift the indexes
    // still to be read.
    std::vector<TraceValue> values;
    std::vector<wchar_t> name(longestName + 1);
    std::vector<BYTE> data(longestData + sizeof(wchar_t));
    for (DWORD index = 0; index < count; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size()), type = REG_NONE;
        LSTATUS status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {  // it grew since the sizes were read
            name.resize(32768);
            data.resize(size + sizeof(wchar_t));
            nameLength = static_cast<DWORD>(name.size());
            size = static_cast<DWORD>(data.size());
            status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        }
        if (status != ERROR_SUCCESS) continue;
        TraceValue value{{}, std::wstring(name.data(), nameLength), type, {}};
        if (IsText(type)) {
            value.text.assign(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
            // Registry text may be stored with or without a closing null, and more characters may
            // follow one: the text ends at the first null, or where the data ends.
            value.text.resize(wcsnlen(value.text.c_str(), value.text.size()));
        }
        values.push_back(std::move(value));
    }
    for (const TraceValue& value : values) visit(value);
}

namespace {
// The path lies in `unit` (or is it).
bool Within(const std::wstring& path, const std::wstring& unit) {
    // The backslash test keeps shell\openwith out of shell\open, though it begins with the same
    // letters; case doesn't matter.
    return path.size() >= unit.size() && _wcsnicmp(path.c_str(), unit.c_str(), unit.size()) == 0 &&
           (path.size() == unit.size() || path[unit.size()] == L'\\');
}

// The units in which every value is ours or names nothing, at least one is ours, and nothing lies
// beyond judging: each goes as a key of its own.
std::vector<std::wstring> UnitsToRemove(const std::vector<TraceValue>& values, const std::vector<ValueVerdict>& verdicts,
                                        const std::vector<std::wstring>& unjudged, const UnitOf& unitOf) {
    std::vector<std::wstring> units;
    if (!unitOf) return units;
    for (size_t i = 0; i < values.size(); ++i) {
        if (verdicts[i] != ValueVerdict::Ours) continue;
        const std::wstring unit = unitOf(values[i].key);
        if (unit.empty() || std::any_of(units.begin(), units.end(), [&](const std::wstring& u) { return CaseKey(u) == CaseKey(unit); }))
            continue;
        bool whole = true;
        // With shell\open as the unit, Ours in shell\open\command and Neutral in shell\open let it
        // go; one Other in or below shell\open keeps it, and SettleKey then removes only the
        // values of ours.
        for (size_t j = 0; j < values.size() && whole; ++j)
            whole = !(Within(values[j].key, unit) && verdicts[j] == ValueVerdict::Other);
        // An unjudged path blocks the unit from inside, as shell\open\x does for shell\open, and
        // from above, as shell does.
        for (const std::wstring& path : unjudged) whole = whole && !Within(path, unit) && !Within(unit, path);
        if (whole) units.push_back(unit);
    }
    return units;
}
}  // namespace

// True only when the whole key went, or would in a normal run. False covers a key that can't be
// opened, one that could not be backed up or deleted, and one that stays after losing parts.
bool SettleKey(RunContext& run, const TraceHive& hive, const std::wstring& subKey, const ValueJudge& judge,
               KeyRole role, const UnitOf& unitOf) {
    KeepAlive::Tick();
    const RegKey key = OpenTraceKey(hive, hive.base + subKey);
    if (!key) return false;
    std::vector<TraceValue> values;
    std::vector<std::wstring> unjudged;
    const bool judged = ReadTree(key, {}, 0, values, unjudged);
    std::vector<ValueVerdict> verdicts;
    verdicts.reserve(values.size() + 1);
    for (const TraceValue& value : values) verdicts.push_back(judge(value));
    // Gives DecideKey one verdict of Ours even when no value is ours.
    if (role == KeyRole::NamedOurs) verdicts.push_back(ValueVerdict::Ours);  // its name
    KeyDecision decision = DecideKey(verdicts, !judged);
    // A shared key stays whatever DecideKey says, and goes on to lose its units and values below.
    // When RemoveKey fails, no parts are tried.
    if (decision.wholeKey && role != KeyRole::Shared) return RemoveKey(run, hive, subKey, key);
    if (role == KeyRole::NamedOurs) verdicts.pop_back();
    std::vector<size_t> ours;
    for (size_t index = 0; index < values.size(); ++index)
        if (verdicts[index] == ValueVerdict::Ours) ours.push_back(index);
    const std::vector<std::wstring> units = UnitsToRemove(values, verdicts, unjudged, unitOf);
    for (const std::wstring& unit : units) {
        LinkedKey linked = LinkedKey::Missing;
        const RegKey held = OpenKeyWithoutLinks(key, unit, linked);
        if (held) RemoveKey(run, hive, subKey + L"\\" + unit, held);
    }
    // Values inside a unit go with it; they aren't tried singly, even if the unit could not be
    // removed.
    for (size_t index : ours)
        if (std::none_of(units.begin(), units.end(), [&](const std::wstring& unit) { return Within(values[index].key, unit); }))
            RemoveValue(run, hive, subKey, key, values[index]);
    return false;
}

std::vector<std::wstring> SubKeyNames(const TraceHive& hive, const std::wstring& subKey) {
    return OpenTraceKey(hive, hive.base + subKey).SubKeyNamesFromLast();
}

// Looks at the key's own values only: sub-keys aren't read, and the key stays even when left
// empty.
void SettleValues(RunContext& run, const TraceHive& hive, const std::wstring& subKey, const ValueJudge& judge) {
    KeepAlive::Tick();
    const RegKey key = OpenTraceKey(hive, hive.base + subKey);
    if (!key) return;
    std::vector<TraceValue> ours;
    ForEachValue(key.get(), [&](const TraceValue& value) {
        if (judge(value) == ValueVerdict::Ours) ours.push_back(value);
    });
    for (const TraceValue& value : ours) RemoveValue(run, hive, subKey, key, value);
}
