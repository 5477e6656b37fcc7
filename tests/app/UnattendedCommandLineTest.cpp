/*
 * Feeds whole command lines, program name included, to two readings of the same switches. The
 * loose reading only tells whether the unattended switch is present; the strict one fills the
 * options or refuses the line with an error text. A line such as app.exe /FOO /UNATTENDED passes
 * the first and would fail the second, so an unattended start with a mistake in it is still
 * recognised as unattended. The last test covers the splitting of a line into arguments.
 */
#include "app/CommandLine.h"
#include "app/UnattendedCommandLine.h"

#include <gtest/gtest.h>

TEST(UnattendedCommandLine, TheSwitchAnywhereSelectsTheStrictReading) {
    // A match needs the whole argument, in either case and with its quotes taken off. /UNATTENDEDX
    // and /UNATTENDED=1 therefore do not count, although both begin with the switch.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"app.exe /UNATTENDED", true},        {L"app.exe /DEBUG /unattended", true},
        {L"app.exe \"/Unattended\"", true},    {L"app.exe /FOO /UNATTENDED", true},
        {L"app.exe", false},                   {L"app.exe /DEBUG", false},
        {L"app.exe /UNATTENDEDX", false},      {L"app.exe /UNATTENDED=1", false},
        {L"\"C:\\x /UNATTENDED\\app.exe\" /DEBUG", false},  // the program's own path is no argument
    };
    for (const auto& [commandLine, unattended] : cases)
        EXPECT_EQ(unattended, IsUnattendedCommandLine(commandLine)) << commandLine;
}

TEST(UnattendedCommandLine, AcceptedLines) {
    struct Case {
        const wchar_t* commandLine;
        bool debug;
        const wchar_t* log;
        const wchar_t* report;
    };
    const Case cases[] = {
        {L"app.exe /UNATTENDED", false, L"", L""},
        {L"app.exe /unattended", false, L"", L""},
        {L"app.exe /DEBUG /UNATTENDED", true, L"", L""},
        {L"app.exe /debug /Unattended", true, L"", L""},
        {L"app.exe /UNATTENDED /LOG=C:\\Logs\\z.log", false, L"C:\\Logs\\z.log", L""},
        {L"app.exe /UNATTENDED /log=\"C:\\My Logs\\z.log\" /Report=C:\\r.json", false, L"C:\\My Logs\\z.log",
         L"C:\\r.json"},
        {L"app.exe \"/REPORT=C:\\a b\\r.json\" /UNATTENDED", false, L"", L"C:\\a b\\r.json"},
        {L"app.exe /DEBUG /REPORT=\\\\server\\share\\r.json /UNATTENDED", true, L"", L"\\\\server\\share\\r.json"},
    };
    for (const Case& c : cases) {
        // Fresh options for each line, so that a path or flag set by an earlier case cannot
        // satisfy this one.
        UnattendedOptions options;
        std::wstring error;
        ASSERT_TRUE(ParseUnattendedCommandLine(c.commandLine, options, error)) << c.commandLine << L": " << error;
        EXPECT_EQ(c.debug, options.debug) << c.commandLine;
        EXPECT_EQ(c.log, options.logPath) << c.commandLine;
        EXPECT_EQ(c.report, options.reportPath) << c.commandLine;
    }
}

TEST(UnattendedCommandLine, RefusedLinesSayWhatWasWrong) {
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* saying;  // a part of the error text
    };
    // /LOG= is a known switch without its value, while /LOG is not a known switch at all, hence
    // the two different messages. With /DEBUG in first place the position rule is met, so a second
    // /DEBUG is reported as a repeat.
    const Case cases[] = {
        // A dry run was meant: taking it for a real one would delete.
        {L"app.exe /UNATTENDED /DEBUG", L"/DEBUG must be the first"},
        {L"app.exe /UNATTENDED /debug", L"/DEBUG must be the first"},
        {L"app.exe /DEBUG /UNATTENDED /DEBUG", L"/DEBUG is given twice"},
        {L"app.exe /UNATTENDED /UNATTENDED", L"/UNATTENDED is given twice"},
        {L"app.exe /UNATTENDED /LOG=a.log /LOG=b.log", L"/LOG= is given twice"},
        {L"app.exe /UNATTENDED /REPORT=a /report=b", L"/REPORT= is given twice"},
        {L"app.exe /UNATTENDED /LOG=", L"needs a path"},
        {L"app.exe /UNATTENDED \"/REPORT=\"", L"needs a path"},
        {L"app.exe /UNATTENDED /LOG", L"Unknown argument: /LOG"},
        {L"app.exe /UNATTENDED /QUIET", L"Unknown argument: /QUIET"},
        {L"app.exe /UNATTENDED C:\\x.log", L"Unknown argument: C:\\x.log"},
        {L"app.exe /UNATTENDED -DEBUG", L"Unknown argument: -DEBUG"},
        {L"app.exe /UNATTENDED /DEBUGX", L"Unknown argument: /DEBUGX"},
        {L"app.exe /DEBUG", L"/UNATTENDED is missing"},
    };
    for (const Case& c : cases) {
        UnattendedOptions options;
        std::wstring error;
        EXPECT_FALSE(ParseUnattendedCommandLine(c.commandLine, options, error)) << c.commandLine;
        EXPECT_NE(std::wstring::npos, error.find(c.saying)) << c.commandLine << L": " << error;
    }
}

TEST(CommandLine, ArgumentsSplitLikeTheFirstOne) {
    // The quoted program path is dropped although it contains a space. Two spaces or a tab
    // separate arguments like one space, quotes inside an argument only protect the space, so
    // /L="x y" becomes /L=x y, and trailing blanks add no empty argument.
    EXPECT_EQ((std::vector<std::wstring>{L"/A", L"b c", L"/L=x y"}),
              Arguments(L"\"C:\\p q\\app.exe\"  /A \"b c\"\t/L=\"x y\"  "));
    EXPECT_TRUE(Arguments(L"app.exe").empty());
    EXPECT_TRUE(Arguments(L"app.exe   ").empty());
}
