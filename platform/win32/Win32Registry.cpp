/*
 * Reads string and binary values under HKEY_CLASSES_ROOT or HKEY_LOCAL_MACHINE and writes binary
 * ones, trying the 64-bit view before the 32-bit one. Query is the shared read path: it returns
 * the bytes and type from the first view that yields the value and records that view in foundIn_.
 * WriteBinary consults that record so a later write lands where the key was read.
 */
#include "platform/win32/Win32Registry.h"

#include <algorithm>

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {
namespace {

// Every root other than ClassesRoot maps to HKEY_LOCAL_MACHINE.
HKEY RootKey(RegistryRoot root) {
    return root == RegistryRoot::ClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
}

// Opens an existing key with the given access and closes it on destruction; a failed open leaves
// Get() null instead of reporting an error.
class Key {
public:
    Key(RegistryRoot root, const std::string& path, REGSAM access) {
        if (::RegOpenKeyExW(RootKey(root), Wide(path).c_str(), 0, access, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) ::RegCloseKey(key_);
    }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The 64-bit view first, then the 32-bit one.
constexpr REGSAM kViews[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

// The value's type and bytes in one view; nullopt when the key or the value is missing.
std::optional<std::vector<BYTE>> QueryView(RegistryRoot root, const std::string& key,
                                           const std::string& value, REGSAM view, DWORD& type) {
    Key opened(root, key, KEY_QUERY_VALUE | view);
    if (!opened.Get()) return std::nullopt;
    const std::wstring name = Wide(value);
    // The value may grow between the two calls; ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The first call only reports the size in bytes; the second fills a buffer of that size.
        DWORD size = 0;
        if (::RegQueryValueExW(opened.Get(), name.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        std::vector<BYTE> data(size);
        const LONG result =
            ::RegQueryValueExW(opened.Get(), name.c_str(), nullptr, &type, data.data(), &size);
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) return std::nullopt;
        // The second call may report fewer bytes than the first, so the vector is trimmed to the
        // count actually written.
        data.resize(size);
        return data;
    }
    // After four ERROR_MORE_DATA results in a row, the value counts as missing.
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<BYTE>> Win32Registry::Query(RegistryRoot root, const std::string& key,
                                                      const std::string& value, DWORD& type) {
    for (REGSAM view : kViews) {
        auto data = QueryView(root, key, value, view, type);
        if (!data) continue;
        // A key found only in the 32-bit view records KEY_WOW64_32KEY here, so a later WriteBinary
        // to that key skips the 64-bit view.
        foundIn_[{root, key}] = view;
        return data;
    }
    return std::nullopt;
}

std::optional<std::string> Win32Registry::ReadString(RegistryRoot root, const std::string& key,
                                                     const std::string& value) {
    DWORD type = 0;
    auto data = Query(root, key, value, type);
    if (!data || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // Only whole wide characters are kept: 11 bytes give 5 characters, and the odd byte is
    // dropped.
    std::wstring text(data->size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        std::copy_n(data->data(), text.size() * sizeof(wchar_t),
                    reinterpret_cast<BYTE*>(text.data()));
    // Stored with its terminating zero, or (written carelessly) without.
    const auto end = text.find(L'\0');
    // Cutting at the first zero also drops anything stored after an embedded zero.
    if (end != std::wstring::npos) text.resize(end);
    return Utf8(text);
}

std::optional<std::vector<std::uint8_t>> Win32Registry::ReadBinary(RegistryRoot root,
                                                                   const std::string& key,
                                                                   const std::string& value) {
    DWORD type = 0;
    auto data = Query(root, key, value, type);
    if (!data || type != REG_BINARY) return std::nullopt;
    return std::vector<std::uint8_t>(data->begin(), data->end());
}

bool Win32Registry::WriteBinary(RegistryRoot root, const std::string& key, const std::string& value,
                                const std::vector<std::uint8_t>& data) {
    const auto found = foundIn_.find({root, key});
    for (REGSAM view : kViews) {
        // With a recorded view, only that view is tried; if it no longer opens, the write fails
        // without falling back.
        if (found != foundIn_.end() && found->second != view) continue;
        Key opened(root, key, KEY_SET_VALUE | view);
        if (!opened.Get()) continue;
        // The first view that opens decides the result; a failed RegSetValueExW there does not
        // move on to the next view.
        return ::RegSetValueExW(opened.Get(), Wide(value).c_str(), 0, REG_BINARY, data.data(),
                                static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    }
    return false;
}

}  // namespace vantorell::platform::win32
