// The encryption of a BIFF8 workbook stream: RC4 and RC4 CryptoAPI, which Excel 97 to 2003 use,
// read with Excel's default password "VelvetSweatshop", the one that a workbook whose structure
// alone is protected carries and that Excel opens without asking. Internal to
// core/spreadsheet/xls/.
#pragma once

#include <cstddef>
#include <span>

namespace tarivo::xls {

// Excel's own password, used when the user set none.
inline constexpr char16_t DEFAULT_PASSWORD[] = u"VelvetSweatshop";

// Decrypts in place the records of `stream` from offset `from`, where the records after the
// FILEPASS record whose payload is `filepass` begin, with the default password. Record headers,
// the records that stay in the clear (BOF, FILEPASS, USREXCL, FILELOCK, INTERFACEHDR, RRDINFO,
// RRDHEAD) and the first four bytes of BOUNDSHEET are left as they are; the key stream runs on
// over them, since it follows the position in the stream. Throws Error
// (PASSWORD_PROTECTED_MESSAGE) when the workbook needs another password or is obfuscated or
// encrypted otherwise, and DAMAGED_RECORDS_MESSAGE when a record runs past the stream.
//   decrypt_with_default_password(stream, filepass.data, records.position());
void decrypt_with_default_password(std::span<std::byte> stream, std::span<const std::byte> filepass,
                                   std::size_t from);

}  // namespace tarivo::xls
