/*
 * Wraps secrets with DPAPI for the current user. Wrap protects the plain bytes with no extra
 * entropy and with prompts forbidden, Base64-encodes the blob on one line and adds kPrefix. On
 * failure it throws with the system's error text. Unwrap accepts only kPrefix values, decodes them
 * and unprotects them, and returns nullopt on any failure. SystemBlob wipes and frees each blob
 * the system hands back.
 */
#include "platform/win32/DpapiDataProtection.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/win32/SystemError.h"
#include "platform/win32/WinApi.h"
// after <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

namespace vantorell::platform::win32 {
namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    // rfind starting at position 0 can only match at the start, so it serves as a prefix test.
    return text.rfind(prefix, 0) == 0;
}

// A blob the system allocated, wiped before it goes back.
class SystemBlob {
public:
    DATA_BLOB blob{};
    SystemBlob() = default;
    SystemBlob(const SystemBlob&) = delete;
    SystemBlob& operator=(const SystemBlob&) = delete;
    ~SystemBlob() {
        if (blob.pbData) {
            ::SecureZeroMemory(blob.pbData, blob.cbData);
            ::LocalFree(blob.pbData);
        }
    }
};

std::string EncodeBase64(const BYTE* data, DWORD size) {
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    // The first call only reports the needed length. The second fills a buffer of that size.
    if (!::CryptBinaryToStringA(data, size, flags, nullptr, &length))
        throw std::runtime_error("Base64: " + ErrorMessage(::GetLastError()));
    std::string text(length, '\0');
    if (!::CryptBinaryToStringA(data, size, flags, text.data(), &length))
        throw std::runtime_error("Base64: " + ErrorMessage(::GetLastError()));
    // Trimming to the reported length and erasing zero bytes removes the terminator, whichever way
    // the length counts it.
    text.resize(length);
    // Some versions break the lines all the same; the value must stay on one INI line.
    std::erase_if(text, [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
    return text;
}

std::optional<std::vector<BYTE>> DecodeBase64(const std::string& text) {
    // A value that is only the prefix decodes to nothing and is refused.
    if (text.empty()) return std::nullopt;
    DWORD size = 0;
    const auto length = static_cast<DWORD>(text.size());
    // The same two-call pattern: first the size, then the bytes.
    if (!::CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                                nullptr))
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (!::CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, data.data(), &size,
                                nullptr, nullptr))
        return std::nullopt;
    data.resize(size);
    return data;
}

}  // namespace

bool DpapiDataProtection::IsWrapped(const std::string& stored) {
    return StartsWith(stored, kPrefix) || StartsWith(stored, kLinuxPrefix);
}

std::string DpapiDataProtection::Wrap(const std::string& plain) {
    // DATA_BLOB takes a non-const pointer, which is why the input text needs a const_cast.
    DATA_BLOB in{static_cast<DWORD>(plain.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    SystemBlob out;
    // Forbidding the UI makes a call that would need a prompt fail instead. Wrap reports that
    // failure by throwing.
    if (!::CryptProtectData(&in, L"Vantorell", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob))
        throw std::runtime_error("CryptProtectData: " + ErrorMessage(::GetLastError()));
    return kPrefix + EncodeBase64(out.blob.pbData, out.blob.cbData);
}

std::optional<std::string> DpapiDataProtection::Unwrap(const std::string& stored) {
    // A value with the Linux prefix, or a plain value, fails here and is not unwrapped.
    if (!StartsWith(stored, kPrefix)) return std::nullopt;
    auto blob = DecodeBase64(stored.substr(std::char_traits<char>::length(kPrefix)));
    if (!blob) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob->size()), blob->data()};
    SystemBlob out;
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out.blob))
        return std::nullopt;
    // The length is given explicitly, so zero bytes inside the secret are kept. The copy is made
    // before SystemBlob wipes the buffer.
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace vantorell::platform::win32
