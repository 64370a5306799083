/*
 * Decrypts a BIFF8 workbook stream in place when it is RC4-encrypted and the default password
 * DEFAULT_PASSWORD opens it; otherwise it throws PASSWORD_PROTECTED_MESSAGE. keys_of reads the
 * FILEPASS payload with Fields, derives a BlockKeys for either RC4 with MD5 or RC4 CryptoAPI with
 * SHA-1, and checks the password with verifies. decrypt_with_default_password then walks the
 * records from `from`. KeyStream XORs each record's data with the key stream at that data's offset
 * in the whole stream, taking a new key for each 1024-byte block.
 */
#include "core/spreadsheet/xls/encryption.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/xls/records.h"

namespace tarivo::xls {

namespace {

// The key changes every 1024 bytes of the stream.
constexpr std::size_t BLOCK_BYTES = 1024;

[[noreturn]] void needs_password() { throw Error(std::string(PASSWORD_PROTECTED_MESSAGE)); }

// The password as UTF-16LE bytes, the low byte of each unit first, up to its terminating zero.
std::vector<std::uint8_t> password_bytes() {
  std::vector<std::uint8_t> bytes;
  for (const char16_t* c = DEFAULT_PASSWORD; *c != 0; ++c) {
    bytes.push_back(static_cast<std::uint8_t>(*c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(*c >> 8));
  }
  return bytes;
}

// Little-endian, as block numbers are hashed: block 2 gives 02 00 00 00.
std::array<std::uint8_t, 4> le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// How each block's RC4 key comes from the password: MD5 for RC4 encryption, SHA-1 for RC4
// CryptoAPI.
class BlockKeys {
 public:
  // H0 is the MD5 of the password. Its first five bytes followed by the salt are hashed 16 times
  // over, and the first five bytes of that digest become the base of every block's key.
  static BlockKeys rc4(std::span<const std::uint8_t> salt) {
    const std::vector<std::uint8_t> password = password_bytes();
    std::array<std::uint8_t, MD5_DIGEST_SIZE> h0;
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, password.size(), password.data());
    md5_digest(&md5, h0.size(), h0.data());
    md5_init(&md5);
    for (int i = 0; i < 16; ++i) {
      md5_update(&md5, 5, h0.data());
      md5_update(&md5, salt.size(), salt.data());
    }
    BlockKeys keys;
    keys.sha1_ = false;
    keys.base_.resize(MD5_DIGEST_SIZE);
    md5_digest(&md5, keys.base_.size(), keys.base_.data());
    keys.base_.resize(5);
    keys.key_bytes_ = 16;
    return keys;
  }

  // The base is the SHA-1 of the salt followed by the password, with all 20 bytes kept. The key
  // length comes from the header: 128 bits gives 16 bytes.
  static BlockKeys crypto_api(std::span<const std::uint8_t> salt, std::size_t key_bits) {
    const std::vector<std::uint8_t> password = password_bytes();
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, salt.size(), salt.data());
    sha1_update(&sha, password.size(), password.data());
    BlockKeys keys;
    keys.sha1_ = true;
    keys.base_.resize(SHA1_DIGEST_SIZE);
    sha1_digest(&sha, keys.base_.size(), keys.base_.data());
    keys.key_bytes_ = key_bits / 8;
    // A 40-bit key is padded with zeros to 128 bits.
    keys.padded_ = key_bits == 40;
    return keys;
  }

  // Block n's key is the hash of the base followed by n's four bytes, cut to its leading bytes.
  // That is 16 bytes of the MD5 digest, or key_bytes_ bytes of the SHA-1 digest, or, for a 40-bit
  // key, 5 bytes followed by 11 zeros.
  void key(std::uint32_t block, arcfour_ctx& rc4) const {
    const std::array<std::uint8_t, 4> number = le32(block);
    std::array<std::uint8_t, SHA1_DIGEST_SIZE> hash{};
    if (sha1_) {
      sha1_ctx sha;
      sha1_init(&sha);
      sha1_update(&sha, base_.size(), base_.data());
      sha1_update(&sha, number.size(), number.data());
      sha1_digest(&sha, SHA1_DIGEST_SIZE, hash.data());
    } else {
      md5_ctx md5;
      md5_init(&md5);
      md5_update(&md5, base_.size(), base_.data());
      md5_update(&md5, number.size(), number.data());
      md5_digest(&md5, MD5_DIGEST_SIZE, hash.data());
    }
    if (padded_) {
      std::fill(hash.begin() + 5, hash.begin() + 16, 0);
      arcfour_set_key(&rc4, 16, hash.data());
    } else {
      arcfour_set_key(&rc4, key_bytes_, hash.data());
    }
  }

 private:
  bool sha1_ = false;
  bool padded_ = false;
  std::size_t key_bytes_ = 16;
  std::vector<std::uint8_t> base_;
};

// The RC4 key stream at any position of the workbook stream, moving forward.
class KeyStream {
 public:
  // Only a reference is kept, so `keys` must outlive this object.
  explicit KeyStream(const BlockKeys& keys) : keys_(keys) {}

  // XORs `data`, which lies at offset `at` of the stream, with the key stream there.
  void apply(std::uint8_t* data, std::size_t size, std::size_t at) {
    while (size > 0) {
      const std::size_t block = at / BLOCK_BYTES;
      const std::size_t offset = at % BLOCK_BYTES;
      // RC4 only runs forward, so a new block, or an offset before the bytes already used, starts
      // again from that block's key.
      if (block != block_ || offset < used_) {
        keys_.key(static_cast<std::uint32_t>(block), rc4_);
        block_ = block;
        used_ = 0;
      }
      std::array<std::uint8_t, BLOCK_BYTES> skipped;
      // Discards the key stream over bytes that are not decrypted, such as record headers, so that
      // data at 1030 is XORed from byte 6 of block 1's key stream.
      arcfour_crypt(&rc4_, offset - used_, skipped.data(), skipped.data());
      // Stops at the block's end. Ten bytes from 1020 take 4 bytes of block 0's key stream, then 6
      // bytes of block 1's after a new key.
      const std::size_t here = std::min(size, BLOCK_BYTES - offset);
      arcfour_crypt(&rc4_, here, data, data);
      used_ = offset + here;
      data += here;
      size -= here;
      at += here;
    }
  }

 private:
  const BlockKeys& keys_;
  arcfour_ctx rc4_{};
  // SIZE_MAX matches no block, so the first call always sets a key.
  std::size_t block_ = SIZE_MAX;
  std::size_t used_ = 0;
};

// Reads the fields of a FILEPASS payload; a payload too short for its header needs a password
// this reader cannot tell.
class Fields {
 public:
  explicit Fields(std::span<const std::byte> data) : data_(data) {}
  std::uint32_t u16() {
    std::span<const std::uint8_t> two = bytes(2);
    return two[0] | std::uint32_t{two[1]} << 8;
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    return low | u16() << 16;
  }
  // The returned span points into bytes_, which the next read overwrites, so callers copy what
  // they keep. at_ never passes the payload's size, so the subtraction cannot wrap.
  std::span<const std::uint8_t> bytes(std::size_t count) {
    if (data_.size() - at_ < count) needs_password();
    bytes_.assign(reinterpret_cast<const std::uint8_t*>(data_.data()) + at_,
                  reinterpret_cast<const std::uint8_t*>(data_.data()) + at_ + count);
    at_ += count;
    return bytes_;
  }

 private:
  std::span<const std::byte> data_;
  std::size_t at_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// Whether the default password opens the workbook: the verifier, decrypted with block 0's key,
// hashes to the verifier hash decrypted after it.
bool verifies(const BlockKeys& keys, std::vector<std::uint8_t> verifier,
              std::vector<std::uint8_t> hash, bool sha1) {
  arcfour_ctx rc4;
  keys.key(0, rc4);
  // The hash is decrypted with the same RC4 stream, right after the verifier and without a new
  // key.
  arcfour_crypt(&rc4, verifier.size(), verifier.data(), verifier.data());
  arcfour_crypt(&rc4, hash.size(), hash.data(), hash.data());
  std::array<std::uint8_t, SHA1_DIGEST_SIZE> expected{};
  if (sha1) {
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, verifier.size(), verifier.data());
    sha1_digest(&sha, SHA1_DIGEST_SIZE, expected.data());
  } else {
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, verifier.size(), verifier.data());
    md5_digest(&md5, MD5_DIGEST_SIZE, expected.data());
  }
  // In the MD5 case 16 bytes are compared; a hash longer than the digest array fails.
  return hash.size() <= expected.size() && std::equal(hash.begin(), hash.end(), expected.begin());
}

std::vector<std::uint8_t> copy(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

BlockKeys keys_of(std::span<const std::byte> filepass) {
  Fields fields(filepass);
  // 0 is XOR obfuscation, whose key comes from a password that the file does not hold.
  if (fields.u16() != 1) needs_password();
  const std::uint32_t major = fields.u16();
  const std::uint32_t minor = fields.u16();
  // Version 1.1 is RC4 with MD5: a salt, an encrypted verifier and its encrypted hash, 16 bytes
  // each.
  if (major == 1 && minor == 1) {
    const std::vector<std::uint8_t> salt = copy(fields.bytes(16));
    std::vector<std::uint8_t> verifier = copy(fields.bytes(16));
    std::vector<std::uint8_t> hash = copy(fields.bytes(16));
    BlockKeys keys = BlockKeys::rc4(salt);
    if (!verifies(keys, std::move(verifier), std::move(hash), false)) needs_password();
    return keys;
  }
  // Versions 2.2, 3.2 and 4.2 are RC4 CryptoAPI.
  if (major >= 2 && major <= 4 && minor == 2) {
    fields.u32();  // flags
    // The header size counts the five fields read next, 20 bytes in all; whatever else the header
    // holds is skipped after them.
    const std::uint32_t header_size = fields.u32();
    if (header_size < 20) needs_password();
    fields.u32();  // flags again
    fields.u32();  // reserved
    fields.u32();  // the cipher: RC4 is the only one BIFF8 knows
    fields.u32();  // the hash: SHA-1 likewise
    std::uint32_t key_bits = fields.u32();
    // A key size of 0 is read as 40 bits.
    if (key_bits == 0) key_bits = 40;
    // Only whole bytes from 5 to 16 can key RC4 here.
    if (key_bits < 40 || key_bits > 128 || key_bits % 8 != 0) needs_password();
    fields.bytes(header_size - 20);
    const std::uint32_t salt_size = fields.u32();
    if (salt_size != 16) needs_password();
    const std::vector<std::uint8_t> salt = copy(fields.bytes(16));
    std::vector<std::uint8_t> verifier = copy(fields.bytes(16));
    const std::uint32_t hash_size = fields.u32();
    if (hash_size != SHA1_DIGEST_SIZE) needs_password();
    std::vector<std::uint8_t> hash = copy(fields.bytes(hash_size));
    BlockKeys keys = BlockKeys::crypto_api(salt, key_bits);
    if (!verifies(keys, std::move(verifier), std::move(hash), true)) needs_password();
    return keys;
  }
  needs_password();
}

// These records are left as they are. Because KeyStream works by stream offset, records after them
// are still decrypted at the right key position.
bool stays_in_the_clear(std::uint16_t type) {
  switch (type) {
    case record::BOF:
    case record::FILEPASS:
    case record::USREXCL:
    case record::FILELOCK:
    case record::INTERFACEHDR:
    case record::RRDINFO:
    case record::RRDHEAD:
      return true;
    default:
      return false;
  }
}

}  // namespace

void decrypt_with_default_password(std::span<std::byte> stream, std::span<const std::byte> filepass,
                                   std::size_t from) {
  // Throws before touching the stream when the scheme is unknown or the default password does not
  // verify.
  const BlockKeys keys = keys_of(filepass);
  KeyStream key_stream(keys);
  auto* bytes = reinterpret_cast<std::uint8_t*>(stream.data());
  // Each record's four-byte header of type and size is never decrypted. A trailing fragment
  // shorter than a header is left alone.
  for (std::size_t at = from; at + 4 <= stream.size();) {
    const std::uint16_t type = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    const std::size_t size = bytes[at + 2] | std::size_t{bytes[at + 3]} << 8;
    const std::size_t data = at + 4;
    if (data + size > stream.size()) {
      damaged_records("a record runs past the end of the workbook stream");
    }
    if (!stays_in_the_clear(type)) {
      // A sheet's position in the stream stays readable.
      const std::size_t clear = type == record::BOUNDSHEET ? std::min<std::size_t>(size, 4) : 0;
      // The offset passed keeps the key stream aligned with the stream. A BOUNDSHEET record at 100
      // with 20 bytes of data has bytes 108 to 123 decrypted with key stream bytes 108 onward of
      // block 0.
      key_stream.apply(bytes + data + clear, size - clear, data + clear);
    }
    at = data + size;
  }
}

}  // namespace tarivo::xls
