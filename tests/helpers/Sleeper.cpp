// Stays alive until killed or until the given number of milliseconds passes;
// tests copy it under a product's program name to stand for a running product.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    Sleep(argc > 1 ? static_cast<DWORD>(wcstoul(argv[1], nullptr, 10)) : 60000);
    return 0;
}
