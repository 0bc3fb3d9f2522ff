/*
 * Verifies Ed25519 signatures and computes SHA-256 digests with libgcrypt, pulling the message
 * through a MessageReader in 64 KiB blocks so it never has to be held in memory whole. Each
 * libgcrypt handle created here is owned by a unique_ptr whose deleter calls the matching release
 * function, so every early return frees what was made. LibraryReady must succeed before either
 * entry point uses the library. VerifyEd25519 rejects an out-of-range S and undecodable points,
 * hashes R, the key and the message, then compares [S]B with R + [k]A.
 */
#include "platform/crypto/Ed25519Verify.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace vantorell::platform::crypto {
namespace {

// Size of each read requested from the MessageReader, in both hash loops.
constexpr std::size_t kReadBlock = 64 * 1024;

// libgcrypt handles, released with their owners.
template <auto Release>
struct Releaser {
    template <class Handle>
    void operator()(Handle* handle) const {
        Release(handle);
    }
};
// Handle names a pointer type, so unique_ptr holds its pointee and get() yields the handle again.
template <class Handle, auto Release>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, Releaser<Release>>;
using Mpi = Owned<gcry_mpi_t, gcry_mpi_release>;
using Point = Owned<gcry_mpi_point_t, gcry_mpi_point_release>;
using Context = Owned<gcry_ctx_t, gcry_ctx_release>;
using Hash = Owned<gcry_md_hd_t, gcry_md_close>;

bool LibraryReady() {
    // Initialised once per process; a failed version check is cached, so every later call fails
    // too.
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION)) return false;
        // Both settings must come before INITIALIZATION_FINISHED, which ends the library's setup.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

// The unsigned number that bytes hold in little-endian order (as Ed25519 encodes scalars).
Mpi LittleEndianNumber(const std::uint8_t* bytes, std::size_t size) {
    // GCRYMPI_FMT_USG reads big-endian, so the bytes are reversed first: bytes 01 02 become the
    // number 0x0201.
    std::vector<std::uint8_t> bigEndian(bytes, bytes + size);
    std::reverse(bigEndian.begin(), bigEndian.end());
    gcry_mpi_t number = nullptr;
    if (gcry_mpi_scan(&number, GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), nullptr) != 0)
        return nullptr;
    return Mpi(number);
}

// A point from its 32-byte Ed25519 encoding; nullptr when it encodes none.
Point DecodePoint(const std::uint8_t* encoded, gcry_ctx_t curve) {
    // The length is given in bits; the opaque value carries the raw 32-byte encoding for
    // gcry_mpi_ec_decode_point.
    Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoded, 32 * 8));
    Point point(gcry_mpi_point_new(0));
    if (!value || !point || gcry_mpi_ec_decode_point(point.get(), value.get(), curve) != 0)
        return nullptr;
    return point;
}

// SHA-512 of R || A and then the message, read a block at a time.
std::optional<std::array<std::uint8_t, 64>> Challenge(const std::uint8_t* r,
                                                      const std::uint8_t* key,
                                                      const MessageReader& read) {
    gcry_md_hd_t raw = nullptr;
    if (gcry_md_open(&raw, GCRY_MD_SHA512, 0) != 0) return std::nullopt;
    Hash hash(raw);
    gcry_md_write(hash.get(), r, 32);
    gcry_md_write(hash.get(), key, kEd25519KeySize);
    std::vector<char> block(kReadBlock);
    for (;;) {
        // nullopt is a read error and fails the whole hash; a count of 0 is the end of the
        // message.
        const auto got = read(block.data(), block.size());
        if (!got) return std::nullopt;
        if (*got == 0) break;
        // The min keeps a reader that reports more than the block from reading past the buffer.
        gcry_md_write(hash.get(), block.data(), std::min(*got, block.size()));
    }
    std::array<std::uint8_t, 64> digest{};
    std::memcpy(digest.data(), gcry_md_read(hash.get(), GCRY_MD_SHA512), digest.size());
    return digest;
}

}  // namespace

// RFC 8032, 5.1.7: with the signature R || S and the key A, S < L and [S]B = R + [k]A with
// k = SHA-512(R || A || message) mod L.
bool VerifyEd25519(const std::array<std::uint8_t, kEd25519KeySize>& publicKey,
                   const std::array<std::uint8_t, kEd25519SignatureSize>& signature,
                   const MessageReader& read) {
    if (!LibraryReady()) return false;
    const std::uint8_t* r = signature.data();
    const std::uint8_t* s = signature.data() + 32;

    gcry_ctx_t rawCurve = nullptr;
    if (gcry_mpi_ec_new(&rawCurve, nullptr, "Ed25519") != 0) return false;
    Context curve(rawCurve);
    // With copy set to 1, the order and base point are copies owned by Mpi and Point.
    Mpi order(gcry_mpi_ec_get_mpi("n", curve.get(), 1));
    Point base(gcry_mpi_ec_get_point("g", curve.get(), 1));
    Mpi scalar = LittleEndianNumber(s, 32);
    // An S not below the group order is refused before any point is decoded.
    if (!order || !base || !scalar || gcry_mpi_cmp(scalar.get(), order.get()) >= 0) return false;
    Point key = DecodePoint(publicKey.data(), curve.get());
    Point commitment = DecodePoint(r, curve.get());
    if (!key || !commitment) return false;

    const auto digest = Challenge(r, publicKey.data(), read);
    if (!digest) return false;
    Mpi challenge = LittleEndianNumber(digest->data(), digest->size());
    if (!challenge) return false;
    // k is reduced modulo the order in place before it multiplies the key point.
    gcry_mpi_mod(challenge.get(), challenge.get(), order.get());

    Point left(gcry_mpi_point_new(0)), keyPart(gcry_mpi_point_new(0)), right(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(left.get(), scalar.get(), base.get(), curve.get());
    gcry_mpi_ec_mul(keyPart.get(), challenge.get(), key.get(), curve.get());
    gcry_mpi_ec_add(right.get(), commitment.get(), keyPart.get(), curve.get());
    Mpi leftX(gcry_mpi_new(0)), leftY(gcry_mpi_new(0)), rightX(gcry_mpi_new(0)),
        rightY(gcry_mpi_new(0));
    // Points are compared through affine coordinates, since one point has many internal
    // representations.
    if (gcry_mpi_ec_get_affine(leftX.get(), leftY.get(), left.get(), curve.get()) != 0 ||
        gcry_mpi_ec_get_affine(rightX.get(), rightY.get(), right.get(), curve.get()) != 0)
        return false;
    return gcry_mpi_cmp(leftX.get(), rightX.get()) == 0 &&
           gcry_mpi_cmp(leftY.get(), rightY.get()) == 0;
}

// The lambda keeps a reference, so the stream must outlive the returned reader; a short read at
// end of file is not an error, only a bad stream is.
MessageReader ReadStream(std::istream& in) {
    return [&in](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        in.read(buffer, static_cast<std::streamsize>(size));
        if (in.bad()) return std::nullopt;
        return static_cast<std::size_t>(in.gcount());
    };
}

std::string Sha256Hex(const MessageReader& read) {
    // Any failure, including a read error, gives empty text.
    if (!LibraryReady()) return {};
    gcry_md_hd_t raw = nullptr;
    if (gcry_md_open(&raw, GCRY_MD_SHA256, 0) != 0) return {};
    Hash hash(raw);
    std::vector<char> block(kReadBlock);
    for (;;) {
        const auto got = read(block.data(), block.size());
        if (!got) return {};
        if (*got == 0) break;
        gcry_md_write(hash.get(), block.data(), std::min(*got, block.size()));
    }
    const unsigned char* digest = gcry_md_read(hash.get(), GCRY_MD_SHA256);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // Each of the 32 digest bytes becomes two lower-case digits, high half first: 0xA5 gives "a5",
    // 64 characters in all.
    for (int i = 0; i < 32; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace vantorell::platform::crypto
