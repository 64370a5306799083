// The literal scans: finding a literal in a text by its bytes, with or without ASCII case, and
// as a phrase between ASCII word boundaries, without the pattern engine. Internal to
// core/pattern.cc, which decides when a scan gives the engine's answer.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tarivo {

// Returns where `needle` first occurs in `text` at or after byte `from`, or npos when it does
// not occur there or `from` is past the end of `text`. An empty needle occurs at `from`. Never
// throws.
//   find_bytes("skimmed milk", "milk") == 8
std::size_t find_bytes(std::string_view text, std::string_view needle, std::size_t from = 0);

// Returns whether `text` holds the bytes of `needle` somewhere; an empty needle is always held.
// Never throws.
//   contains_bytes("buttermilk", "milk") == true
bool contains_bytes(std::string_view text, std::string_view needle);

// Returns where `lower_needle` first occurs in `text` at or after byte `from`, comparing 'A'..'Z'
// in `text` as 'a'..'z' and every other byte as it is, or npos when it does not occur there or
// `from` is past the end of `text`. `lower_needle` must hold no capital 'A'..'Z' (one never
// matches); `text_has_ascii_capital` must be false only when `text` holds no 'A'..'Z', which lets
// the scan compare bytes alone. Never throws.
//   find_ascii_caseless("Skimmed MILK", "milk", true, 0) == 8
std::size_t find_ascii_caseless(std::string_view text, std::string_view lower_needle,
                                bool text_has_ascii_capital, std::size_t from);

// A range of ASCII bytes, first to last, both included.
struct ByteRange {
  unsigned char first = 0;
  unsigned char last = 0;
};

// Appends to `runs`, in order, every maximal run of bytes of `text` that are each 0x80 or above
// or within one of `ranges`, and that is at least `length` bytes long (at least 1), as [begin,
// end) byte offsets. Never throws but for memory.
//   find_byte_runs("0401 and 84713010", {{'0', '9'}}, 5, runs)  appends {9, 17}
void find_byte_runs(std::string_view text, std::span<const ByteRange> ranges, std::size_t length,
                    std::vector<std::pair<std::size_t, std::size_t>>& runs);

// What find_ascii_phrase learnt of a text.
enum class PhraseScan {
  found,      // the phrase stands between word boundaries somewhere
  absent,     // it stands between word boundaries nowhere
  undecided,  // a hit has a non-ASCII neighbour, whose word class only the engine knows
};

// Looks, left to right, for the hits of find_ascii_caseless(text, lower_phrase, ...) and returns
// `found` at the first that stands between word boundaries: the phrase's first byte and the byte
// before it (or the start of the text) differ in being ASCII word characters (letters, digits,
// '_'), and so do its last byte and the byte after it (or the end of the text). Returns
// `undecided` at the first hit before that with a byte of 0x80 or above beside it, and `absent`
// when no hit stands so. `lower_phrase` must not be empty and, as for find_ascii_caseless, holds
// no capital. Never throws.
//   find_ascii_phrase("Skimmed milk, 18%", "milk", true) == PhraseScan::found
//   find_ascii_phrase("buttermilk", "milk", false) == PhraseScan::absent
PhraseScan find_ascii_phrase(std::string_view text, std::string_view lower_phrase,
                             bool text_has_ascii_capital);

}  // namespace tarivo
