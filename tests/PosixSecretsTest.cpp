#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/posix/AesDataProtection.h"
#include "platform/posix/Ed25519Signature.h"
#include "platform/posix/publish/Ed25519Signer.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"

namespace vantorell::platform::posix {
namespace {

using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

// Masking with 07777 keeps only the permission bits and drops the file-type bits; lstat reports a
// symlink's own mode rather than its target's.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AesDataProtection, WrapsUnderANewPrivateKeyFile) {
    ScratchFolder dir;
    const std::string keyFile = dir / "config/vantorell/secret.key";
    AesDataProtection protection(keyFile);
    // Non-ASCII letters check that the UTF-8 bytes come back unchanged rather than being treated
    // as narrow text.
    const std::string plain = "Zażółć gęślą jaźń: hasło ŁÓDŹ";

    const std::string wrapped = protection.Wrap(plain);
    EXPECT_TRUE(wrapped.starts_with("wrapped:v1:"));
    EXPECT_TRUE(protection.IsWrapped(wrapped));
    EXPECT_EQ(protection.Unwrap(wrapped), plain);
    EXPECT_NE(protection.Wrap(plain), wrapped) << "every value needs a fresh nonce";
    EXPECT_EQ(protection.Unwrap(protection.Wrap("")), "");

    // Wrap created the key file and its missing parent folders, each with owner-only modes.
    EXPECT_EQ(ModeOf(keyFile), 0600);
    EXPECT_EQ(ModeOf(dir / "config/vantorell"), 0700);
    // The stored key is 32 raw bytes, not text.
    EXPECT_EQ(std::filesystem::file_size(keyFile), 32u);
    // The key outlives the object: a later run reads what an earlier one stored.
    EXPECT_EQ(AesDataProtection(keyFile).Unwrap(wrapped), plain);
}

TEST(AesDataProtection, PlainValuesAreNotWrapped) {
    ScratchFolder dir;
    AesDataProtection protection(dir / "secret.key");
    // None of these starts with the exact, case-sensitive "wrapped:v1:" at offset 0: one uses
    // another scheme's prefix, one differs in letter case and one has a leading blank. Unwrap
    // gives nullopt for each instead of handing the text back.
    for (const char* plain : {"", "haslo", "dpapi:AQAAAA==", "Wrapped:v1:abc", " wrapped:v1:"}) {
        EXPECT_FALSE(protection.IsWrapped(plain)) << plain;
        EXPECT_EQ(protection.Unwrap(plain), std::nullopt) << plain;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "secret.key")) << "reading never makes a key";
}

TEST(AesDataProtection, DamagedValueOrWrongKeyGivesNothing) {
    ScratchFolder dir;
    AesDataProtection protection(dir / "a/secret.key");
    const std::string wrapped = protection.Wrap("tajne hasło");
    std::string flipped = wrapped;
    // Offset size/2+6 lies in the encoded payload, well past the prefix; swapping 'A' and 'B'
    // always changes the character.
    char& c = flipped[flipped.size() / 2 + 6];
    c = c == 'A' ? 'B' : 'A';

    // A changed byte, a cut tail, an empty payload, characters outside the encoding, an extra
    // padding character and a short well-formed payload must each fail, never yield text.
    for (const std::string& bad :
         {flipped, wrapped.substr(0, wrapped.size() - 4), std::string("wrapped:v1:"),
          std::string("wrapped:v1:@@@@"), wrapped + "=", std::string("wrapped:v1:AAAA")})
        EXPECT_EQ(protection.Unwrap(bad), std::nullopt) << bad;

    AesDataProtection other(dir / "b/secret.key");
    // Wrap makes b's own key file, so the check below compares two different keys rather than a
    // missing one.
    other.Wrap("x");
    EXPECT_EQ(other.Unwrap(wrapped), std::nullopt);
    // A missing key file gives nothing, and Unwrap does not create one.
    EXPECT_EQ(AesDataProtection(dir / "missing/secret.key").Unwrap(wrapped), std::nullopt);
}

TEST(AesDataProtection, RefusesAKeyFileOthersCouldUseOrSwap) {
    ScratchFolder dir;
    const std::string keyFile = dir / "secret.key";
    AesDataProtection protection(keyFile);
    const std::string wrapped = protection.Wrap("hasło");

    // The link points at the valid 0600 key, yet it is refused because the named path itself is a
    // symlink.
    ASSERT_EQ(::symlink(keyFile.c_str(), (dir / "link.key").c_str()), 0);
    AesDataProtection viaLink(dir / "link.key");
    EXPECT_EQ(viaLink.Unwrap(wrapped), std::nullopt);
    EXPECT_THROW(viaLink.Wrap("x"), std::runtime_error);

    // Group-readable is already too wide: reading and writing both refuse.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0640), 0);
    EXPECT_EQ(protection.Unwrap(wrapped), std::nullopt);
    EXPECT_THROW(protection.Wrap("x"), std::runtime_error);
    ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
    // Restoring 0600 works again at once, so the mode is checked on each call and not remembered.
    EXPECT_EQ(protection.Unwrap(wrapped), "hasło");

    if (::geteuid() == 0) {  // only root can give the file away
        // Handing the file to another uid makes it unusable even with mode 0600.
        ASSERT_EQ(::chown(keyFile.c_str(), 65534, 65534), 0);
        EXPECT_EQ(protection.Unwrap(wrapped), std::nullopt);
    }
}

TEST(AesDataProtection, DefaultKeyFileFollowsTheUsersConfigurationFolder) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        std::string expected;
    };
    // A relative XDG_CONFIG_HOME is ignored just like an empty or unset one, and HOME/.config is
    // used instead.
    const Case cases[] = {
        {"/cfg", "/home/jan", "/cfg/vantorell/secret.key"},
        {nullptr, "/home/jan", "/home/jan/.config/vantorell/secret.key"},
        {"", "/home/jan", "/home/jan/.config/vantorell/secret.key"},
        {"relative/cfg", "/home/jan", "/home/jan/.config/vantorell/secret.key"},
    };
    for (const auto& c : cases) {
        test::ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
        test::ScopedVariable home("HOME", c.home);
        EXPECT_EQ(AesDataProtection::DefaultKeyFile(), c.expected) << (c.xdg ? c.xdg : "unset");
    }
}

// An Ed25519 key pair: the private key in a PEM file, the public key as PEM text.
struct KeyPair {
    std::string privateKeyFile;
    std::string publicKeyPem;
};

// Writes the private key as unencrypted PEM (no cipher) and returns the public key as PEM text.
// Any OpenSSL failure throws, and the unique_ptr deleters free whatever was already made.
KeyPair MakeKeyPair(const std::string& privateKeyFile) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), BIO_free);
    if (!key || !priv || !pub ||
        PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1 ||
        PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
        throw std::runtime_error("cannot make a key pair");
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into a string
    // before the BIO is freed.
    auto text = [](BIO* bio) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        return std::string(data, static_cast<std::size_t>(size));
    };
    WriteFile(privateKeyFile, text(priv.get()));
    return {privateKeyFile, text(pub.get())};
}

void WriteSignature(const std::string& file, const std::vector<std::uint8_t>& signature) {
    // The signature is stored as raw bytes, not as text.
    WriteFile(file + ".sig", std::string(signature.begin(), signature.end()));
}

TEST(Ed25519Signature, TrustsOnlyAnUntouchedFileSignedByTheTrustedKey) {
    ScratchFolder dir;
    const KeyPair trusted = MakeKeyPair(dir / "trusted.pem");
    const KeyPair stranger = MakeKeyPair(dir / "stranger.pem");
    const std::string file = dir / "_Vantorell.exe";
    // Splitting the literal ends the \x7f escape before the letters that follow, which would
    // otherwise be read as more hex digits.
    WriteFile(file, std::string(100000, 'x') +
                        "\x7f"
                        "ELF");
    const auto signature = SignFileEd25519(trusted.privateKeyFile, file);
    ASSERT_TRUE(signature.has_value());
    // An Ed25519 signature is always 64 bytes.
    ASSERT_EQ(signature->size(), 64u);
    Ed25519Signature check(trusted.publicKeyPem);

    WriteSignature(file, *signature);
    EXPECT_TRUE(check.IsTrusted(file));
    std::string windowsStyle = file;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    EXPECT_TRUE(check.IsTrusted(windowsStyle));
    EXPECT_FALSE(Ed25519Signature("").IsTrusted(file)) << "a build without a key trusts nothing";
    // Valid PEM framing around a body that is not a usable key.
    EXPECT_FALSE(Ed25519Signature("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")
                     .IsTrusted(file));
    EXPECT_FALSE(Ed25519Signature(stranger.publicKeyPem).IsTrusted(file));

    // A single appended byte is enough to invalidate the signature.
    WriteFile(file, ReadFile(file) + " ");
    EXPECT_FALSE(check.IsTrusted(file)) << "file changed after signing";

    WriteSignature(file, *SignFileEd25519(stranger.privateKeyFile, file));
    EXPECT_FALSE(check.IsTrusted(file)) << "signed by another key";

    const auto good = *SignFileEd25519(trusted.privateKeyFile, file);
    // 63 bytes of an otherwise genuine signature.
    WriteSignature(file, {good.begin(), good.end() - 1});
    EXPECT_FALSE(check.IsTrusted(file)) << "short signature";
    std::filesystem::remove(file + ".sig");
    EXPECT_FALSE(check.IsTrusted(file)) << "no signature";
    // SignFileEd25519 reports an unreadable private key as nullopt rather than throwing.
    EXPECT_FALSE(SignFileEd25519(dir / "missing.pem", file).has_value());
}

}  // namespace
}  // namespace vantorell::platform::posix
