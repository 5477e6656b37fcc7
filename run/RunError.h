#pragma once
// The one error that ends a run: it carries the text the error box shows.
#include <stdexcept>
#include <string>

class RunError : public std::runtime_error {
public:
    explicit RunError(std::wstring message) : std::runtime_error("run error"), message_(std::move(message)) {}
    const std::wstring& Message() const noexcept { return message_; }

private:
    std::wstring message_;
};

// printf-style formatting of a message text ("Cannot open file \"%s\". %s").
std::wstring FormatText(const wchar_t* format, ...);
// The system's own text for an error code, without the trailing line break.
std::wstring SystemErrorText(unsigned long code);
