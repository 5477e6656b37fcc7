#pragma once
// The mechanics of removing registrations that point at what the run removed: where they live
// (one registry view of the machine, or a user's hive), what a value's text names, and taking a
// key or its values away with their backup. The places to look and their shapes are the phase's
// (LeftoverTraces.cpp).
#include "platform/CanonicalPath.h"
#include "platform/RegKey.h"
#include "traces/PointedPaths.h"
#include "run/RunContext.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// One registry the look goes through.
struct TraceHive {
    HKEY root = HKEY_LOCAL_MACHINE;  // HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_USERS
    std::wstring base = {};          // below HKEY_USERS: "<hive's key>\"; else empty
    REGSAM view = 0;                 // 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY
    // Another user's hive: that user can change it, so no link in it is followed, and text that
    // depends on that user's environment is not guessed at.
    bool othersHive = false;
    std::wstring userSid = {};   // a hive the run loaded itself: its backup names HKEY_USERS\<sid>
    std::wstring hiveFile = {};  // and says which file to load there
};

// The key below the hive's root. In another user's hive no link is followed (that user can make
// one, leading anywhere); the machine's and this account's own links are the system's (Wine
// shares keys between the registry views through links, Windows links a user's classes).
RegKey OpenTraceKey(const TraceHive& hive, const std::wstring& path);

// The run's answers about paths: what it removed, what is there now.
class TraceFacts : public PathFacts {
public:
    explicit TraceFacts(RunContext& run) : run_(run) {}
    bool Removed(const std::wstring& path) override;
    bool StillThere(const std::wstring& path) override;
    // Environment strings expanded; empty when the text depends on another user's environment.
    static std::wstring Expanded(const std::wstring& text, const TraceHive& hive);

private:
    RunContext& run_;
    CanonicalPaths canonical_;
};

// A value found below a candidate key: `key` is the sub-key path below it ("" for the key itself).
struct TraceValue {
    std::wstring key;
    std::wstring name;
    DWORD type = REG_NONE;
    std::wstring text;  // REG_SZ, REG_EXPAND_SZ: up to the first NUL; else empty
};
using ValueJudge = std::function<ValueVerdict(const TraceValue&)>;

// A value whose text is a registration's pointer (a server, an icon, a command): ours when it
// names only what the run removed; blank names nothing; anything else is somebody else's.
ValueVerdict JudgePointer(TraceFacts& facts, const TraceHive& hive, const std::wstring& text, PointerShape shape,
                          const std::wstring& fontsFolder = {});
// Any other text value: it counts only when it names a local path.
ValueVerdict JudgeOtherValue(TraceFacts& facts, const TraceHive& hive, const TraceValue& value);

// What a candidate key is to the look.
enum class KeyRole {
    Candidate,  // it goes whole when everything in it that points anywhere is ours
    Shared,     // every program uses it: it never goes whole, only what of ours it holds
    NamedOurs,  // named for what the run removed (a class's CLSID or AppID): ours unless a value
                // in it names anything else
};
// Below a candidate key, the sub-key that goes as a whole of its own when the key cannot (a
// verb, a handler): its path below the candidate, "" when a value goes on its own.
using UnitOf = std::function<std::wstring(const std::wstring& valueKey)>;

// Opens `subKey` (below the hive's base) as OpenTraceKey does, reads everything it holds,
// judges each value with `judge`, and takes away what DecideKey says: the whole key, or else the
// units (`unitOf`) in which every value is ours or names nothing, and the values that are ours
// outside them, each backed up first (a debug run: listed in the registry preview), with one
// log line each and an entry in the run's record. A link below it is beyond judging, and so is
// the unit it lies in. Nothing when the key is missing or is a link. True when the whole key went
// (a debug run: would go).
bool SettleKey(RunContext& run, const TraceHive& hive, const std::wstring& subKey, const ValueJudge& judge,
               KeyRole role = KeyRole::Candidate, const UnitOf& unitOf = {});
// The names of the key's sub-keys (below the hive's base), last first; none when it is missing.
std::vector<std::wstring> SubKeyNames(const TraceHive& hive, const std::wstring& subKey);
// The same for single values of one key (value names that are paths: SharedDLLs, Fonts, ...):
// `judge` gets each value; the ours go, the key stays.
void SettleValues(RunContext& run, const TraceHive& hive, const std::wstring& subKey, const ValueJudge& judge);
// Every value of the open key, with its text where it has one.
void ForEachValue(HKEY key, const std::function<void(const TraceValue&)>& visit);
