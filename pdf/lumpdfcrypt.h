// Password protection of a PDF file: the standard security handler with
// AES-256 (revision 6, as PDF 2.0 defines it). Every string and stream of
// the file except the encryption dictionary and the trailer's ID is
// encrypted with one random file key, each with its own random IV.
//
// Passwords are UTF-8 text of at most 127 bytes; this build takes printable
// ASCII only (the standard asks for SASLprep of other text, which it does
// not do) and raises EPDF with a clear message otherwise. The keys and salts
// come from the system's secure random source, so two encrypted files never
// have the same bytes, even with SOURCE_DATE_EPOCH set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lum::pdf {

// What the user password allows (the owner password allows everything).
enum TPDFPermission : uint32_t {
  ppPrint = 1u << 0,   // printing, also at high quality
  ppModify = 1u << 1,  // changing, annotating, filling forms, assembling
  ppCopy = 1u << 2,    // copying text and graphics, also for accessibility
  ppAll = ppPrint | ppModify | ppCopy,
};

class TPDFEncryption {
 public:
  // An empty owner password is replaced by a random one, so that the
  // permissions cannot be lifted with the user password.
  TPDFEncryption(std::string_view userPassword, std::string_view ownerPassword,
                 uint32_t permissions);

  // IV + AES-256-CBC of `data` with PKCS#7 padding, under the file key.
  std::string Encrypt(std::string_view data) const;

  // The entries of the encryption dictionary.
  const std::string& O() const { return FO; }
  const std::string& U() const { return FU; }
  const std::string& OE() const { return FOE; }
  const std::string& UE() const { return FUE; }
  const std::string& Perms() const { return FPerms; }
  int32_t P() const { return FP; }

  // The standard's hash of a password with a salt and (for the owner) the
  // U string: SHA-256 then AES-128 rounds choosing SHA-256/384/512. Public
  // for tests against known values.
  static std::array<uint8_t, 32> Hash(std::string_view password, std::string_view salt,
                                      std::string_view udata);
  // The password's bytes after the checks described above.
  static std::string CheckPassword(std::string_view password, const char* which);

 private:
  std::array<uint8_t, 32> FFileKey{};
  std::string FO, FU, FOE, FUE, FPerms;
  int32_t FP = -4;
};

// Bytes from the system's secure random source (EPDF when it fails).
std::string SecureRandomBytes(size_t n);

}  // namespace lum::pdf
