/*
 * Runs whole command lines through FirstArgument and IsDebugCommandLine. The program's own path is
 * passed over, in quotes or not, and the word after it decides: debug is on only when that word,
 * its quotes taken away, is exactly /DEBUG in capitals.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, FirstArgumentAndDebugSwitch) {
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* first;
        bool debug;
    };
    // A space inside quotes belongs to the word, so "/DEBUG " with its space is another text, and
    // a quote left open runs to the end of the line.
    const Case cases[] = {
        {L"ZentavorCleanup.exe", L"", false},
        {L"\"C:\\Program Files\\Z Cleanup\\ZentavorCleanup.exe\"", L"", false},
        {L"\"C:\\Program Files\\Z Cleanup\\ZentavorCleanup.exe\" /DEBUG", L"/DEBUG", true},
        {L"app.exe /DEBUG", L"/DEBUG", true},
        {L"app.exe \"/DEBUG\" more args", L"/DEBUG", true},
        {L"app.exe\t\t/DEBUG\r\n", L"/DEBUG", true},
        {L"app.exe /DE\"BU\"G", L"/DEBUG", true},  // quotes only group; they are not part of the text
        {L"app.exe /debug", L"/debug", false},
        {L"app.exe /Debug", L"/Debug", false},
        {L"app.exe /DEBUGX", L"/DEBUGX", false},
        {L"app.exe \"/DEBUG \"", L"/DEBUG ", false},
        {L"app.exe other /DEBUG", L"other", false},
        {L"app.exe \"two words\" /DEBUG", L"two words", false},
        {L"app.exe \x0001/DEBUG", L"/DEBUG", true},  // control characters separate like spaces
        {L"app.exe \"unterminated", L"unterminated", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.first, FirstArgument(c.commandLine)) << c.commandLine;
        EXPECT_EQ(c.debug, IsDebugCommandLine(c.commandLine)) << c.commandLine;
    }
}
