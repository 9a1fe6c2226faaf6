// The RTMP handshake.  Simple: C0 C1 (time, zero, random), S0 S1 S2 from
// the server, C2 = S1.  Digest: C1 carries a version, a Diffie-Hellman
// public key and an HMAC-SHA256 digest keyed with the player key; the
// server's S1 carries a digest keyed with the server key, and C2 ends with a
// digest keyed from S1's digest.  A server whose S1 has no valid digest gets
// the simple C2 on the same connection.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>

#include "platform/rtmp/kit_internal.h"

namespace rtmpkit {

namespace {

constexpr size_t kC1Size = 1536;
constexpr size_t kDigestSize = 32;
constexpr size_t kKeySize = 128;

// Player key (its first 30 bytes key C1) and server key (first 36 bytes key S1).
const uint8_t kPlayerKey[62] = {
    'G', 'e', 'n', 'u', 'i', 'n', 'e', ' ', 'A', 'd', 'o', 'b', 'e', ' ', 'F', 'l', 'a', 's', 'h', ' ',
    'P', 'l', 'a', 'y', 'e', 'r', ' ', '0', '0', '1',
    0xF0, 0xEE, 0xC2, 0x4A, 0x80, 0x68, 0xBE, 0xE8, 0x2E, 0x00, 0xD0, 0xD1, 0x02, 0x9E, 0x7E, 0x57,
    0x6E, 0xEC, 0x5D, 0x2D, 0x29, 0x80, 0x6F, 0xAB, 0x93, 0xB8, 0xE6, 0x36, 0xCF, 0xEB, 0x31, 0xAE};
const uint8_t kServerKey[36] = {
    'G', 'e', 'n', 'u', 'i', 'n', 'e', ' ', 'A', 'd', 'o', 'b', 'e', ' ', 'F', 'l', 'a', 's', 'h', ' ',
    'M', 'e', 'd', 'i', 'a', ' ', 'S', 'e', 'r', 'v', 'e', 'r', ' ', '0', '0', '1'};
constexpr size_t kPlayerPartialKey = 30;

// The two layouts of C1/S1 after time and version: digest block then key
// block (digest base 8), or key block then digest block (digest base 772).
constexpr int kDigestBases[2] = {772, 8};

uint32_t NowMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Hmac(const uint8_t* key, size_t key_len, const uint8_t* data, size_t n, uint8_t out[32]) {
    unsigned int len = 32;
    HMAC(EVP_sha256(), key, int(key_len), data, n, out, &len);
}

// The 128-byte public key of a fresh Diffie-Hellman pair over the 1024-bit
// group of RFC 2409 with generator 2.  Servers that only check the digest
// never use it; random bytes stand in when key generation fails.
void DhPublicKey(uint8_t out[kKeySize]) {
    bool ok = false;
    BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
    BIGNUM* g = BN_new();
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY* domain = nullptr;
    EVP_PKEY_CTX* kctx = nullptr;
    EVP_PKEY* key = nullptr;
    BIGNUM* pub = nullptr;
    if (p && g && bld && pctx && BN_set_word(g, 2) && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, p) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, g) && (params = OSSL_PARAM_BLD_to_param(bld)) &&
        EVP_PKEY_fromdata_init(pctx) > 0 && EVP_PKEY_fromdata(pctx, &domain, EVP_PKEY_KEY_PARAMETERS, params) > 0 &&
        (kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, domain, nullptr)) && EVP_PKEY_keygen_init(kctx) > 0 &&
        EVP_PKEY_generate(kctx, &key) > 0 && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PUB_KEY, &pub) > 0 &&
        BN_bn2binpad(pub, out, kKeySize) == int(kKeySize)) {
        ok = true;
    }
    BN_free(pub);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(kctx);
    EVP_PKEY_free(domain);
    EVP_PKEY_CTX_free(pctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(g);
    BN_free(p);
    if (!ok) {
        RAND_bytes(out, kKeySize);
    }
}

int SumOf4(const uint8_t* p) { return p[0] + p[1] + p[2] + p[3]; }

}  // namespace

int DigestOffset(const uint8_t* c1, int base) { return SumOf4(c1 + base) % 728 + base + 4; }

void MakeDigest(const uint8_t* c1, int offset, const uint8_t* key, size_t key_len, uint8_t out[32]) {
    uint8_t joined[kC1Size - kDigestSize];
    std::memcpy(joined, c1, size_t(offset));
    std::memcpy(joined + offset, c1 + offset + kDigestSize, kC1Size - size_t(offset) - kDigestSize);
    Hmac(key, key_len, joined, sizeof joined, out);
}

bool FindDigest(const uint8_t* c1, const uint8_t* key, size_t key_len, uint8_t digest[32]) {
    for (int base : kDigestBases) {
        int offset = DigestOffset(c1, base);
        uint8_t expect[kDigestSize];
        MakeDigest(c1, offset, key, key_len, expect);
        if (std::memcmp(expect, c1 + offset, kDigestSize) == 0) {
            std::memcpy(digest, expect, kDigestSize);
            return true;
        }
    }
    return false;
}

int ComplexHandshake(Client* c, std::vector<uint8_t>* s0s1s2) {
    uint8_t c0c1[1 + kC1Size];
    uint8_t* c1 = c0c1 + 1;
    c0c1[0] = 3;
    RAND_bytes(c1, kC1Size);
    PutBe32(c1, NowMs());
    const uint8_t version[4] = {0x0A, 0x00, 0x2D, 0x02};
    std::memcpy(c1 + 4, version, 4);
    // Digest block first (base 8), key block second.
    int key_offset = SumOf4(c1 + 1532) % 632 + 772;
    DhPublicKey(c1 + key_offset);
    int digest_offset = DigestOffset(c1, 8);
    MakeDigest(c1, digest_offset, kPlayerKey, kPlayerPartialKey, c1 + digest_offset);
    if (int ret = WriteFully(c, c0c1, sizeof c0c1)) {
        return ret;
    }

    std::vector<uint8_t> read(1 + 2 * kC1Size);
    if (int ret = ReadFully(c, read.data(), read.size())) {
        return ret;
    }
    *s0s1s2 = std::move(read);
    if ((*s0s1s2)[0] != 3) {
        return ERROR_RTMP_HANDSHAKE;
    }
    const uint8_t* s1 = s0s1s2->data() + 1;
    uint8_t s1_digest[kDigestSize];
    if (!FindDigest(s1, kServerKey, sizeof kServerKey, s1_digest)) {
        return kComplexNoDigest;
    }

    // C2: random bytes ending with a digest keyed by S1's digest.
    uint8_t c2[kC1Size];
    RAND_bytes(c2, sizeof c2);
    uint8_t key[kDigestSize];
    Hmac(kPlayerKey, sizeof kPlayerKey, s1_digest, sizeof s1_digest, key);
    Hmac(key, sizeof key, c2, kC1Size - kDigestSize, c2 + kC1Size - kDigestSize);
    if (int ret = WriteFully(c, c2, sizeof c2)) {
        return ret;
    }
    return kComplexOk;
}

int SimpleHandshake(Client* c, const std::vector<uint8_t>* s0s1s2) {
    std::vector<uint8_t> read;
    if (!s0s1s2 || s0s1s2->size() != 1 + 2 * kC1Size) {
        uint8_t c0c1[1 + kC1Size];
        c0c1[0] = 3;
        RAND_bytes(c0c1 + 1, kC1Size);
        PutBe32(c0c1 + 1, NowMs());
        std::memset(c0c1 + 5, 0, 4);
        if (int ret = WriteFully(c, c0c1, sizeof c0c1)) {
            return ret;
        }
        read.resize(1 + 2 * kC1Size);
        if (int ret = ReadFully(c, read.data(), read.size())) {
            return ret;
        }
        if (read[0] != 3) {
            return ERROR_RTMP_HANDSHAKE;
        }
        s0s1s2 = &read;
    } else if ((*s0s1s2)[0] != 3) {
        return ERROR_RTMP_HANDSHAKE;
    }
    // C2 echoes S1.
    return WriteFully(c, s0s1s2->data() + 1, kC1Size);
}

}  // namespace rtmpkit
