#pragma once
// Move-only owners for Win32 handles, one alias per handle kind over one template.
// The "empty" value belongs to the kind: null for most, INVALID_HANDLE_VALUE for find and file handles.
#include <windows.h>
#include <utility>

template <typename T, typename Traits>
class UniqueAny {
public:
    UniqueAny() noexcept : value_(Traits::Empty()) {}
    explicit UniqueAny(T value) noexcept : value_(value) {}
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    ~UniqueAny() { reset(); }

    T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::Empty(); }
    // For out-parameters: frees what is held and hands out the slot.
    T* put() noexcept { reset(); return &value_; }
    T release() noexcept { return std::exchange(value_, Traits::Empty()); }
    void reset(T value = Traits::Empty()) noexcept {
        T old = std::exchange(value_, value);
        if (old != Traits::Empty()) Traits::Close(old);
    }

private:
    T value_;
};

namespace unique_traits {
template <typename T, auto CloseFn>
struct NullEmpty {
    static T Empty() noexcept { return T{}; }
    static void Close(T h) noexcept { CloseFn(h); }
};
template <auto CloseFn>
struct InvalidEmpty {
    static HANDLE Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) noexcept { CloseFn(h); }
};
template <typename Interface>
void ReleaseInterface(Interface* object) noexcept {
    object->Release();
}
}  // namespace unique_traits

using UniqueHkey = UniqueAny<HKEY, unique_traits::NullEmpty<HKEY, ::RegCloseKey>>;
using UniqueHandle = UniqueAny<HANDLE, unique_traits::NullEmpty<HANDLE, ::CloseHandle>>;
using UniqueFile = UniqueAny<HANDLE, unique_traits::InvalidEmpty<::CloseHandle>>;
using UniqueFindHandle = UniqueAny<HANDLE, unique_traits::InvalidEmpty<::FindClose>>;
using UniqueModule = UniqueAny<HMODULE, unique_traits::NullEmpty<HMODULE, ::FreeLibrary>>;
using UniqueSid = UniqueAny<PSID, unique_traits::NullEmpty<PSID, ::FreeSid>>;
using UniqueHlocal = UniqueAny<HLOCAL, unique_traits::NullEmpty<HLOCAL, ::LocalFree>>;
// A COM interface pointer: one reference, released with the owner.
template <typename Interface>
using UniqueCom = UniqueAny<Interface*, unique_traits::NullEmpty<Interface*, unique_traits::ReleaseInterface<Interface>>>;
