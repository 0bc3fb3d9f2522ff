// The copy's detached Ed25519 signature, checked with libgcrypt. The keys and signatures below
// were made with OpenSSL, as vantorell-publish makes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/win32/Ed25519Signature.h"
#include "tests/win/TempFolder.h"

namespace vantorell::platform::win32 {
namespace {

using test::TempFolder;
using test::WriteFile;

const char kTrustedKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEA9YDz09aBCp0KCpt9SZTl68ObdtHO8okdevA4KyLqXnE=\n"
    "-----END PUBLIC KEY-----\n";
const char kOtherKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEALir1/hKX+j8QoT2PO9v+yeAWgT+BVSnUQugmPdZDSiw=\n"
    "-----END PUBLIC KEY-----\n";
// An RSA key: a key of another type trusts nothing.
const char kRsaKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBANHGh/aMQRKRw5D/zMJXe6Gz6FWG6tgN\n"
    "XkpYzCN4kBn5Y0xZPkXwnPEro/NC96rNVJWgHfJtUcyhK+Q1CErRTx8CAwEAAQ==\n"
    "-----END PUBLIC KEY-----\n";
// The explicit length of 31 keeps the embedded NUL and the two bytes after it, which a plain C
// string would cut off.
const std::string kProgram("MZ program bytes of the copy\x00\x01\x02", 31);

// Two hex digits make one byte ("0a1f" gives 0x0A 0x1F); a trailing odd digit is dropped. 128
// digits give the 64 bytes of an Ed25519 signature.
std::string Hex(const char* hex) {
    std::string bytes;
    for (; hex[0] && hex[1]; hex += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
    return bytes;
}

// kProgram signed by the trusted key and by the other key.
const std::string kSignature =
    Hex("fae607712f15109abbf3ef5ceb5d275143d9a4e3ac1480b95e1490588285cc48"
        "d6b612bcb4b63a7a21a0dec886f8ae45b8a8ec4939fc1a5c5d9ea7092b187905");
const std::string kOtherSignature =
    Hex("4602f91927c75a85f0fdebcbcec5a78d59b89415068e4b6c052a753a855f68bb"
        "225ce3a0e8404c26c03dfd7cdef0aca4718697c2606ef0608ac849a9f037dc02");

TEST(Win32Ed25519SignatureTest, OnlyACopySignedByTheTrustedKeyIsTrusted) {
    TempFolder folder("vantorell-sig");
    const std::string copy = folder / "_Vantorell.exe";
    Ed25519Signature trusted(kTrustedKey);
    // The signature is looked for beside the copy, in its name with ".sig" added.
    EXPECT_EQ(trusted.DetachedSignatureFile(copy), copy + ".sig");

    struct Case {
        const char* what;
        std::string program;
        std::optional<std::string> signature;
        bool trusted;
    };
    std::string tampered = kProgram;
    // Flips the lowest bit of one byte, the smallest change a good signature must reject.
    tampered[5] ^= 0x01;
    // The length cases, 63 and 65 bytes, are one byte either side of a valid signature's 64.
    const Case cases[] = {
        {"good", kProgram, kSignature, true},
        {"tampered copy", tampered, kSignature, false},
        {"other signer", kProgram, kOtherSignature, false},
        {"no signature", kProgram, std::nullopt, false},
        {"signature cut short", kProgram, kSignature.substr(0, 63), false},
        {"signature too long", kProgram, kSignature + "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's signature so the "no signature" case really has none;
        // removing a missing file only returns false.
        std::filesystem::remove(std::filesystem::u8path(copy + ".sig"));
        WriteFile(copy, c.program);
        if (c.signature) WriteFile(copy + ".sig", *c.signature);
        EXPECT_EQ(trusted.IsTrusted(copy), c.trusted);
    }
}

// A program file is megabytes long, far more than libgcrypt's S-expressions carry (64 KiB).
TEST(Win32Ed25519SignatureTest, ALargeCopyIsCheckedWhole) {
    const char key[] =
        "-----BEGIN PUBLIC KEY-----\n"
        "MCowBQYDK2VwAyEAOyk50iuM7noVPpjYJsiE0xypJpaf07H8rb4UiHVVhB8=\n"
        "-----END PUBLIC KEY-----\n";
    // Bytes follow (i*7+3)&0xFF: 3, 10, 17, and on; 100000 bytes is past the 64 KiB that one
    // S-expression carries.
    std::string program(100000, '\0');
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    const std::string signature =
        Hex("e5f0247ee7b4677885f02bb143c301b6ef124427abae61d6e97f3b1e0366cb03"
            "c33f20ddb619c39353241e381f7606a8062c0cf91f955389e084cd978641e30a");
    TempFolder folder("vantorell-sig");
    const std::string copy = folder / "_Vantorell.exe";
    WriteFile(copy + ".sig", signature);
    Ed25519Signature trusted(key);

    WriteFile(copy, program);
    EXPECT_TRUE(trusted.IsTrusted(copy));
    std::string lateChange = program;
    // Offset 90000 lies beyond the first 65536 bytes, so only a check of the whole file can see
    // it.
    lateChange[90000] ^= 0x01;
    WriteFile(copy, lateChange);
    EXPECT_FALSE(trusted.IsTrusted(copy));
}

TEST(Win32Ed25519SignatureTest, WithoutAUsableKeyNothingIsTrusted) {
    TempFolder folder("vantorell-sig");
    const std::string copy = folder / "_Vantorell.exe";
    WriteFile(copy, kProgram);
    WriteFile(copy + ".sig", kOtherSignature);
    // The matching pair is trusted first, so each failure below comes from the key alone.
    EXPECT_TRUE(Ed25519Signature(kOtherKey).IsTrusted(copy));
    // An empty text, plain text, an RSA key and a PEM frame around text that is not Base64.
    for (const char* key : {"", "not a key", kRsaKey,
                            "-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----\n"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(Ed25519Signature(key).IsTrusted(copy));
    }
    // A missing program file is not trusted even with a good key.
    EXPECT_FALSE(Ed25519Signature(kOtherKey).IsTrusted(folder / "missing.exe"));
}

// A module file's content as the signed content record names it, read across several blocks.
TEST(Win32Ed25519SignatureTest, ContentSha256OfAFile) {
    TempFolder folder("vantorell-sig");
    std::string large(200000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    // The first two are the standard SHA-256 test values for "abc" and empty input; 200000 bytes
    // spans several read blocks.
    const std::pair<std::string, const char*> cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {large, "ec0ebf98b6f2954bf0f7b839402b1ba245996c39d18e155414e91a2b4353c157"},
    };
    Ed25519Signature check(kTrustedKey);
    for (const auto& [content, digest] : cases) {
        SCOPED_TRACE(content.size());
        const std::string file = folder / "plik.dll";
        WriteFile(file, content);
        EXPECT_EQ(check.ContentSha256(file), digest);
    }
    // A file that cannot be read gives an empty string, not a digest.
    EXPECT_EQ(check.ContentSha256(folder / "missing.dll"), "");
}

}  // namespace
}  // namespace vantorell::platform::win32
