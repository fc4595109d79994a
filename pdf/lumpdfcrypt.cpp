#include "pdf/lumpdfcrypt.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "pdf/lumpdftypes.h"

namespace lum::pdf {

namespace {

const uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

std::string_view View(const std::array<uint8_t, 32>& a) {
  return {reinterpret_cast<const char*>(a.data()), a.size()};
}

// AES-256-CBC without padding; `data` is a whole number of blocks.
std::string Aes256Cbc(const uint8_t* key, const uint8_t* iv, std::string_view data) {
  aes256_ctx ctx;
  aes256_set_encrypt_key(&ctx, key);
  uint8_t chain[AES_BLOCK_SIZE];
  std::memcpy(chain, iv, AES_BLOCK_SIZE);
  std::string out(data.size(), '\0');
  cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt), AES_BLOCK_SIZE, chain,
              data.size(), reinterpret_cast<uint8_t*>(out.data()), Bytes(data));
  return out;
}

}  // namespace

std::string SecureRandomBytes(size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(out.data() + done, n - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      throw EPDF("No secure random numbers for the encryption: %s",
                 std::string(std::strerror(errno)));
    done += static_cast<size_t>(got);
  }
  return out;
}

std::array<uint8_t, 32> TPDFEncryption::Hash(std::string_view password, std::string_view salt,
                                             std::string_view udata) {
  uint8_t k[SHA512_DIGEST_SIZE];
  size_t kLen = SHA256_DIGEST_SIZE;
  {
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, password.size(), Bytes(password));
    sha256_update(&c, salt.size(), Bytes(salt));
    sha256_update(&c, udata.size(), Bytes(udata));
    sha256_digest(&c, SHA256_DIGEST_SIZE, k);
  }
  std::string k1, e;
  for (int round = 0;; ++round) {
    // 64 copies of password, K and the user data, encrypted with AES-128
    // keyed and chained by the first 32 bytes of K.
    std::string piece(password);
    piece.append(reinterpret_cast<const char*>(k), kLen);
    piece.append(udata);
    k1.clear();
    for (int i = 0; i < 64; ++i) k1 += piece;
    aes128_ctx ctx;
    aes128_set_encrypt_key(&ctx, k);
    uint8_t iv[AES_BLOCK_SIZE];
    std::memcpy(iv, k + 16, AES_BLOCK_SIZE);
    e.assign(k1.size(), '\0');
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), AES_BLOCK_SIZE, iv,
                k1.size(), reinterpret_cast<uint8_t*>(e.data()), Bytes(k1));
    // The first 16 bytes as a big number, modulo 3: 256 is 1 modulo 3, so
    // the sum of the bytes has the same remainder.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<uint8_t>(e[static_cast<size_t>(i)]);
    switch (sum % 3) {
      case 0: {
        sha256_ctx c;
        sha256_init(&c);
        sha256_update(&c, e.size(), Bytes(e));
        sha256_digest(&c, SHA256_DIGEST_SIZE, k);
        kLen = SHA256_DIGEST_SIZE;
        break;
      }
      case 1: {
        sha384_ctx c;
        sha384_init(&c);
        sha384_update(&c, e.size(), Bytes(e));
        sha384_digest(&c, SHA384_DIGEST_SIZE, k);
        kLen = SHA384_DIGEST_SIZE;
        break;
      }
      default: {
        sha512_ctx c;
        sha512_init(&c);
        sha512_update(&c, e.size(), Bytes(e));
        sha512_digest(&c, SHA512_DIGEST_SIZE, k);
        kLen = SHA512_DIGEST_SIZE;
        break;
      }
    }
    // At least 64 rounds, then until the last byte of E is small enough.
    const int done = round + 1;
    if (done >= 64 && static_cast<uint8_t>(e.back()) <= done - 32) break;
  }
  std::array<uint8_t, 32> out{};
  std::memcpy(out.data(), k, out.size());
  return out;
}

std::string TPDFEncryption::CheckPassword(std::string_view password, const char* which) {
  if (password.size() > 127)
    throw EPDF("The %s password is longer than the 127 bytes a PDF password can have",
               std::string(which));
  for (char c : password)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      throw EPDF(
          "The %s password holds a character other than printable ASCII, which this "
          "program does not take",
          std::string(which));
  return std::string(password);
}

TPDFEncryption::TPDFEncryption(std::string_view userPassword, std::string_view ownerPassword,
                               uint32_t permissions) {
  const std::string user = CheckPassword(userPassword, "user");
  std::string owner = CheckPassword(ownerPassword, "owner");
  if (owner.empty()) {
    // 32 random printable characters: nobody knows the owner password.
    const std::string noise = SecureRandomBytes(32);
    for (char c : noise) owner += static_cast<char>('!' + static_cast<uint8_t>(c) % 94);
  }
  const std::string key = SecureRandomBytes(32);
  std::memcpy(FFileKey.data(), key.data(), FFileKey.size());
  const std::array<uint8_t, 16> zeroIv{};

  // U: hash with the validation salt, then both salts; UE: the file key
  // under the hash with the key salt.
  const std::string userSalts = SecureRandomBytes(16);
  FU = std::string(View(Hash(user, userSalts.substr(0, 8), ""))) + userSalts;
  const auto userKey = Hash(user, userSalts.substr(8, 8), "");
  FUE = Aes256Cbc(userKey.data(), zeroIv.data(), View(FFileKey));

  // O and OE: the same with the owner password, bound to U.
  const std::string ownerSalts = SecureRandomBytes(16);
  FO = std::string(View(Hash(owner, ownerSalts.substr(0, 8), FU))) + ownerSalts;
  const auto ownerKey = Hash(owner, ownerSalts.substr(8, 8), FU);
  FOE = Aes256Cbc(ownerKey.data(), zeroIv.data(), View(FFileKey));

  // P: bits 1-2 clear, 7-8 and 13-32 set; the granted rights on top.
  uint32_t p = 0xFFFFF0C0u;
  if (permissions & ppPrint) p |= (1u << 2) | (1u << 11);
  if (permissions & ppModify) p |= (1u << 3) | (1u << 5) | (1u << 8) | (1u << 10);
  if (permissions & ppCopy) p |= (1u << 4) | (1u << 9);
  FP = static_cast<int32_t>(p);

  // Perms: P, four 0xFF bytes, 'T' (metadata encrypted too), "adb" and four
  // random bytes, as one AES-256 block under the file key.
  std::string perms(16, '\0');
  for (int i = 0; i < 4; ++i)
    perms[static_cast<size_t>(i)] = static_cast<char>((p >> (8 * i)) & 0xFF);
  for (int i = 4; i < 8; ++i) perms[static_cast<size_t>(i)] = '\xFF';
  perms[8] = 'T';
  perms[9] = 'a';
  perms[10] = 'd';
  perms[11] = 'b';
  const std::string tail = SecureRandomBytes(4);
  std::memcpy(perms.data() + 12, tail.data(), 4);
  aes256_ctx ctx;
  aes256_set_encrypt_key(&ctx, FFileKey.data());
  FPerms.assign(16, '\0');
  aes256_encrypt(&ctx, 16, reinterpret_cast<uint8_t*>(FPerms.data()), Bytes(perms));
}

std::string TPDFEncryption::Encrypt(std::string_view data) const {
  const std::string iv = SecureRandomBytes(AES_BLOCK_SIZE);
  std::string padded(data);
  const size_t pad = AES_BLOCK_SIZE - data.size() % AES_BLOCK_SIZE;
  padded.append(pad, static_cast<char>(pad));
  return iv + Aes256Cbc(FFileKey.data(), Bytes(iv), padded);
}

}  // namespace lum::pdf
