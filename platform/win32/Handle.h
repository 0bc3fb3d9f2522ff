// Owns a Windows handle; closed when the object goes.
#pragma once

#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~Handle() { Reset(); }

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (Valid()) ::CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE Release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    // Closes now; false when the system reported a failure (data not written).
    bool Close() {
        if (!Valid()) return true;
        HANDLE handle = Release();
        return ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

}  // namespace vantorell::platform::win32
