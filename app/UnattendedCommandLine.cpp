/*
 * Reads the command line of a windowless run strictly, in one pass that stops at the first fault.
 * IsUnattendedCommandLine only asks whether the switch occurs anywhere, so a line it accepts can
 * still fail in ParseUnattendedCommandLine, which also checks repeats, order and empty paths. Both
 * match through the same helpers and so agree on what counts as /UNATTENDED.
 */
#include "app/UnattendedCommandLine.h"

#include "app/CommandLine.h"

#include <vector>

namespace {
wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// `argument` starts with `prefix`, ASCII letters compared without case.
bool StartsWithSwitch(std::wstring_view argument, std::wstring_view prefix) {
    if (argument.size() < prefix.size()) return false;
    // Only the argument is folded, so a prefix must be passed in capitals: L"/log=" would match
    // nothing.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (UpperAscii(argument[i]) != prefix[i]) return false;
    return true;
}

// Equal lengths turn the prefix test into a whole match: "/DEBUGX" is not /DEBUG.
bool IsSwitch(std::wstring_view argument, std::wstring_view name) {
    return argument.size() == name.size() && StartsWithSwitch(argument, name);
}
}  // namespace

bool IsUnattendedCommandLine(std::wstring_view commandLine) {
    for (const std::wstring& argument : Arguments(commandLine))
        if (IsSwitch(argument, L"/UNATTENDED")) return true;
    return false;
}

bool ParseUnattendedCommandLine(std::wstring_view commandLine, UnattendedOptions& options, std::wstring& error) {
    options = {};
    const std::vector<std::wstring> arguments = Arguments(commandLine);
    bool unattended = false, log = false, report = false;
    // A path switch: once, and with a path.
    auto takePath = [&](const std::wstring& argument, std::wstring_view name, bool& seen, std::wstring& path) {
        if (seen) {
            error = L"The switch " + std::wstring(name) + L" is given twice.";
            return false;
        }
        seen = true;
        // "/LOG=C:\a.log" loses the five characters of the name and leaves "C:\a.log".
        path = argument.substr(name.size());
        if (path.empty()) error = L"The switch " + std::wstring(name) + L" needs a path after the \"=\".";
        return !path.empty();
    };
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::wstring& argument = arguments[index];
        if (IsSwitch(argument, L"/UNATTENDED")) {
            if (unattended) {
                error = L"The switch /UNATTENDED is given twice.";
                return false;
            }
            unattended = true;
        } else if (IsSwitch(argument, L"/DEBUG")) {
            // "/UNATTENDED /DEBUG" meant a dry run; taking it for a real one would delete.
            if (index != 0) {
                // options.debug can be set only by the first argument, so "/DEBUG /DEBUG" is
                // called a repeat and "/UNATTENDED /DEBUG" a wrong order.
                error = options.debug ? L"The switch /DEBUG is given twice."
                                      : L"The switch /DEBUG must be the first argument; nothing was done.";
                return false;
            }
            options.debug = true;
        } else if (StartsWithSwitch(argument, L"/LOG=")) {
            if (!takePath(argument, L"/LOG=", log, options.logPath)) return false;
        } else if (StartsWithSwitch(argument, L"/REPORT=")) {
            if (!takePath(argument, L"/REPORT=", report, options.reportPath)) return false;
        } else {
            error = L"Unknown argument: " + argument;
            return false;
        }
    }
    // Checked after the loop because /UNATTENDED may stand at any position, except before /DEBUG.
    if (!unattended) {
        error = L"The switch /UNATTENDED is missing.";
        return false;
    }
    return true;
}
