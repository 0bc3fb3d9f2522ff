/*
 * Wraps stored secrets with AES-256-GCM under a 32-byte key kept in a per-user file, and unwraps
 * them again. Wrap reads the key and creates it through CreateKey only when ReadKey reports it
 * missing. It then encrypts under a fresh random nonce, with the prefix as additional data, and
 * returns the prefix plus the Base64 of nonce, ciphertext and tag. Unwrap never creates a key: a
 * refused key file, bad Base64, short data or a failed tag check each give nullopt. Key bytes live
 * only in Key objects, which wipe them when destroyed.
 */
#include "platform/posix/AesDataProtection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/posix/Base64.h"
#include "platform/posix/OwnedFd.h"

namespace vantorell::platform::posix {
namespace {

// A 256-bit AES key; ReadKey accepts a key file of exactly this size and no other.
constexpr std::size_t kKeySize = 32;
// The 96-bit GCM nonce, stored at the front of every wrapped value.
constexpr std::size_t kNonceSize = 12;
// The full 128-bit GCM tag, stored last, so even an empty secret wraps to 12 + 16 = 28 bytes.
constexpr std::size_t kTagSize = 16;

// Copying is deleted so that no second copy of the key escapes the wipe in the destructor.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Missing is the only state that lets Wrap create a key; Refused covers every other failure to
// open, check or read the file.
enum class KeyState { Ok, Missing, Refused };

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Loops over short reads and EINTR; end of file before size bytes, or any other error, gives
// false.
bool ReadAll(int fd, unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The checks run on the opened descriptor, so they describe the very file that is then read: a
// regular file owned by the effective user, with no group or other permission bits, exactly 32
// bytes long.
KeyState ReadKey(const std::string& path, Key& key) {
    // O_NOFOLLOW refuses a link; O_NONBLOCK keeps a FIFO planted there from blocking us.
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Only ENOENT counts as missing, so a link or an unreadable file is refused rather than
    // replaced by a new key.
    if (!fd.Valid()) return errno == ENOENT ? KeyState::Missing : KeyState::Refused;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(kKeySize))
        return KeyState::Refused;
    return ReadAll(fd.Get(), key.bytes.data(), kKeySize) ? KeyState::Ok : KeyState::Refused;
}

// Creates every missing folder above the key file, private to the user.
void CreateFolders(const std::string& path) {
    // The search starts at index 1 so the leading "/" gives no empty folder name; for
    // "/h/u/.config/x/secret.key" it tries "/h", "/h/u", "/h/u/.config" and "/h/u/.config/x".
    // EEXIST is ignored, and existing folders keep their own mode.
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos;
         pos = path.find('/', pos + 1)) {
        const std::string folder = path.substr(0, pos);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create the folder " + folder);
    }
}

// The key is written in full to a private temporary file and then linked into place, so a
// second process never sees a partial key and the first key made wins.
void CreateKey(const std::string& path) {
    CreateFolders(path);
    const std::size_t slash = path.rfind('/');
    // The temporary name sits in the key's own folder so that link works within one file system; a
    // path without "/" puts it in the current folder.
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                       ".secret.key.XXXXXX";
    OwnedFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // 0600, O_EXCL
    if (!fd.Valid()) throw std::runtime_error("cannot create the key file " + path);
    Key key;
    // Each step must succeed in turn: random bytes, a full write, fsync so the bytes are on disk
    // before the name appears, then a close that reports its own error.
    const bool written = RAND_bytes(key.bytes.data(), kKeySize) == 1 &&
                         WriteAll(fd.Get(), key.bytes.data(), kKeySize) && ::fsync(fd.Get()) == 0 &&
                         fd.Close();
    // EEXIST means another process linked its key first; this counts as success, and Wrap's second
    // ReadKey then reads that key.
    const bool linked = written && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(temp.c_str());
    if (!linked) throw std::runtime_error("cannot write the key file " + path);
}

}  // namespace

AesDataProtection::AesDataProtection(std::string keyFile) : keyFile_(std::move(keyFile)) {}

std::string AesDataProtection::DefaultKeyFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used; a relative or empty one falls back to the home
    // folder.
    if (config != nullptr && config[0] == '/') return std::string(config) + "/vantorell/secret.key";
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
        home = h;
    } else {
        std::vector<char> buffer(16384);
        passwd pw{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    // With no usable home the result is empty; Wrap then throws and Unwrap returns nullopt.
    if (home.empty()) return {};
    return home + "/.config/vantorell/secret.key";
}

bool AesDataProtection::IsWrapped(const std::string& stored) {
    return stored.starts_with(kPrefix);
}

std::string AesDataProtection::Wrap(const std::string& plain) {
    if (keyFile_.empty()) throw std::runtime_error("no key file for stored secrets");
    Key key;
    KeyState state = ReadKey(keyFile_, key);
    if (state == KeyState::Missing) {
        CreateKey(keyFile_);
        // The key is read back rather than taken from CreateKey, so a key linked by a racing
        // process is the one used.
        state = ReadKey(keyFile_, key);
    }
    if (state != KeyState::Ok) throw std::runtime_error("the key file " + keyFile_ + " is unsafe");

    // GCM adds no padding, so a 5-byte secret gives 12 + 5 + 16 = 33 bytes, which become 44 Base64
    // characters.
    std::vector<std::uint8_t> out(kNonceSize + plain.size() + kTagSize);
    if (RAND_bytes(out.data(), kNonceSize) != 1) throw std::runtime_error("no random nonce");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const std::string aad = kPrefix;  // ties the value to its format version
    int len = 0;
    // The nonce is read from out after RAND_bytes filled it, and the additional data goes in with
    // a null output. Final must run before the tag can be taken.
    const bool ok = ctx &&
                    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(),
                                       out.data()) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                                      reinterpret_cast<const unsigned char*>(aad.data()),
                                      static_cast<int>(aad.size())) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len,
                                      reinterpret_cast<const unsigned char*>(plain.data()),
                                      static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + len, &len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                        out.data() + kNonceSize + plain.size()) == 1;
    if (!ok) throw std::runtime_error("cannot wrap the secret");
    return kPrefix + EncodeBase64(out);
}

std::optional<std::string> AesDataProtection::Unwrap(const std::string& stored) {
    if (!IsWrapped(stored)) return std::nullopt;
    // The prefix is cut off before decoding; it is still checked, because it is also authenticated
    // as additional data.
    const auto data = DecodeBase64(stored.substr(std::string(kPrefix).size()));
    // Fewer than 28 bytes cannot hold both a nonce and a tag.
    if (!data || data->size() < kNonceSize + kTagSize) return std::nullopt;
    Key key;
    if (keyFile_.empty() || ReadKey(keyFile_, key) != KeyState::Ok) return std::nullopt;

    const std::size_t cipherSize = data->size() - kNonceSize - kTagSize;
    std::string plain(cipherSize, '\0');
    std::vector<std::uint8_t> tag(data->end() - kTagSize, data->end());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const std::string aad = kPrefix;
    int len = 0;
    // The tag must be set before DecryptFinal, which is where GCM compares it; on a mismatch,
    // plain already holds unverified bytes.
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), data->data()) ==
            1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                          data->data() + kNonceSize, static_cast<int>(cipherSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                            &len) == 1;
    if (!ok) {
        // Those unverified bytes are wiped before nullopt is returned.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace vantorell::platform::posix
