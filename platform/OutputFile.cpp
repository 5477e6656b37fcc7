/*
 * Hands the bytes to WriteFile in pieces of at most 1 MiB, so that a size_t length always fits its
 * DWORD count.
 */
#include "platform/OutputFile.h"

#include <algorithm>

bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}
