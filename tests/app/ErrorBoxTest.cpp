#include "app/Application.h"

#include <gtest/gtest.h>

// A full stop is added only when the message ends in a character above '.'.
TEST(ErrorBox, FullStopRule) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Stream write error", L"Stream write error."},
        {L"Invalid data type for 'X'", L"Invalid data type for 'X'"},  // the quote (0x27) is below '.'
        {L"Cannot open file \"C:\\a\". The process cannot access the file.",
         L"Cannot open file \"C:\\a\". The process cannot access the file."},
        {L"ends with a dash -", L"ends with a dash -"},  // '-' (0x2D) is below '.'
        {L"ends with a slash/", L"ends with a slash/."},
        {L"", L""},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(shown, Application::ErrorBoxText(message)) << message;
}
