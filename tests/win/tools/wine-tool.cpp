// A helper program that the Linux tests run under Wine to prepare and inspect the Wine prefix.
//   wine-tool add-root-ca FILE   puts the certificate (PEM or DER) into the machine's root store
//   wine-tool has-root-ca FILE   exit code 0 when the certificate is in that store, 1 when not
//   wine-tool env NAME           writes the variable's value (UTF-8); exit code 1 when unset
//   wine-tool exit CODE          ends with that exit code
//   wine-tool stat FILE...       one line a file, as Windows sees it: its attribute bits (decimal)
//                                and its last-write time in local time ("YYYY-MM-DD HH:MM:SS"),
//                                or "missing"
//   wine-tool attrib BITS FILE...  gives the files these attribute bits (decimal)
//   wine-tool lock FILE          locks the whole file as the program locks its lock file, writes
//                                "ready" and a line end, and holds the lock until it is ended
// Failures are told on standard error with exit code 2.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/WinApi.h"

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "wine-tool: %s\n", message.c_str());
    return 2;
}

// The certificate's DER bytes from a PEM or DER file; empty when it cannot be read.
std::vector<BYTE> ReadCertificate(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) return {};
    if (bytes.find("-----BEGIN") == std::string::npos)
        return std::vector<BYTE>(bytes.begin(), bytes.end());
    DWORD size = 0;
    if (!CryptStringToBinaryA(bytes.data(), static_cast<DWORD>(bytes.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(bytes.data(), static_cast<DWORD>(bytes.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

int RootCa(const std::wstring& file, bool add) {
    const std::vector<BYTE> der = ReadCertificate(file);
    if (der.empty()) return Fail("cannot read a certificate from " + Utf8(file));
    PCCERT_CONTEXT cert =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (!cert) return Fail("not a certificate: " + Utf8(file));
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) {
        CertFreeCertificateContext(cert);
        return Fail("cannot open the machine's root store");
    }
    int result = 0;
    if (add) {
        if (!CertAddCertificateContextToStore(store, cert, CERT_STORE_ADD_REPLACE_EXISTING,
                                              nullptr))
            result = Fail("cannot add the certificate to the root store");
    } else {
        PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                          CERT_FIND_EXISTING, cert, nullptr);
        result = found ? 0 : 1;
        if (found) CertFreeCertificateContext(found);
    }
    CertCloseStore(store, 0);
    CertFreeCertificateContext(cert);
    return result;
}

std::string Stat(const std::wstring& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return "missing";
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return std::to_string(data.dwFileAttributes) + " no-time";
    char text[64];
    std::snprintf(text, sizeof text, "%lu %04u-%02u-%02u %02u:%02u:%02u",
                  static_cast<unsigned long>(data.dwFileAttributes), local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond);
    return text;
}

int Lock(const std::wstring& file) {
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Fail("cannot open " + Utf8(file));
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole))
        return Fail("cannot lock " + Utf8(file));
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return Fail("no command line");
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);

    if (args.size() == 2 && args[0] == L"add-root-ca") return RootCa(args[1], true);
    if (args.size() == 2 && args[0] == L"has-root-ca") return RootCa(args[1], false);
    if (args.size() == 2 && args[0] == L"env") {
        const DWORD size = GetEnvironmentVariableW(args[1].c_str(), nullptr, 0);
        if (size == 0) return 1;
        std::wstring value(size, L'\0');
        value.resize(GetEnvironmentVariableW(args[1].c_str(), value.data(), size));
        const std::string text = Utf8(value);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (args.size() == 2 && args[0] == L"exit") return _wtoi(args[1].c_str());
    if (args.size() >= 2 && args[0] == L"stat") {
        for (std::size_t i = 1; i < args.size(); ++i) std::printf("%s\n", Stat(args[i]).c_str());
        return 0;
    }
    if (args.size() >= 3 && args[0] == L"attrib") {
        const DWORD bits = static_cast<DWORD>(_wtoi(args[1].c_str()));
        for (std::size_t i = 2; i < args.size(); ++i)
            if (!SetFileAttributesW(args[i].c_str(), bits ? bits : FILE_ATTRIBUTE_NORMAL))
                return Fail("cannot set the attributes of " + Utf8(args[i]));
        return 0;
    }
    if (args.size() == 2 && args[0] == L"lock") return Lock(args[1]);
    return Fail(
        "usage: wine-tool add-root-ca FILE | has-root-ca FILE | env NAME | exit CODE | "
        "stat FILE... | attrib BITS FILE... | lock FILE");
}
