/*
 * Splits a command line with one scanner, NextArgument, which moves the caller's position forward.
 * Callers run it once to step over the program's path before they read arguments.
 */
#include "app/CommandLine.h"

namespace {
// Reads the argument starting at pos (after separators), advancing pos past it.
std::wstring NextArgument(std::wstring_view text, size_t& pos) {
    while (pos < text.size() && text[pos] <= L' ') ++pos;
    std::wstring argument;
    while (pos < text.size() && text[pos] > L' ') {
        if (text[pos] == L'"') {
            // Quotes may open inside an argument: a"b c"d gives ab cd. Without a closing quote the
            // rest of the text is taken.
            ++pos;
            while (pos < text.size() && text[pos] != L'"') argument += text[pos++];
            if (pos < text.size()) ++pos;
        } else {
            argument += text[pos++];
        }
    }
    return argument;
}
}  // namespace

std::wstring FirstArgument(std::wstring_view commandLine) {
    size_t pos = 0;
    NextArgument(commandLine, pos);  // the program's own path
    return NextArgument(commandLine, pos);
}

std::vector<std::wstring> Arguments(std::wstring_view commandLine) {
    size_t pos = 0;
    NextArgument(commandLine, pos);
    std::vector<std::wstring> arguments;
    for (;;) {
        while (pos < commandLine.size() && commandLine[pos] <= L' ') ++pos;
        // Trailing blanks were skipped above and add no argument, while a quoted empty one is
        // still kept.
        if (pos == commandLine.size()) return arguments;
        arguments.push_back(NextArgument(commandLine, pos));
    }
}

bool IsDebugCommandLine(std::wstring_view commandLine) { return FirstArgument(commandLine) == L"/DEBUG"; }
