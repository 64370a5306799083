#include "core/literal_scan.h"

#include <string.h>  // memmem, a GNU extension that <cstring> need not declare

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "core/utf8.h"

namespace tarivo {
namespace {

bool is_ascii_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

#if defined(__SSE2__)
// Looks at sixteen positions at a time for the needle's first byte there and its last byte
// n - 1 further on, and compares the rest only where both agree: a rare pair of bytes lets the
// scan pass over the text at nearly the memory's pace, whatever the first letter, where memchr for
// a common first byte stops at nearly every word. The last block overlaps the one before it, so
// that no position is left to a slower scalar tail. `text` holds at least 16 + n - 1 bytes from
// `from`.
std::size_t find_paired_bytes(std::string_view text, std::string_view needle, std::size_t from) {
  const std::size_t n = needle.size();
  const char* data = text.data();
  const std::size_t last_start = text.size() - n;  // the last position a match can start at
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  std::size_t at = from;
  // Two blocks at a time while they fit, with one branch for both.
  for (; at + 32 <= last_start + 1; at += 32) {
    const auto pair_at = [&](std::size_t block) {
      const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + block));
      const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + block + n - 1));
      return static_cast<std::uint32_t>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    };
    std::uint32_t mask = pair_at(at) | (pair_at(at + 16) << 16);
    while (mask != 0) {
      const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(data + start + 1, needle.data() + 1, n - 2) == 0) return start;
      mask &= mask - 1;
    }
  }
  for (;;) {
    const bool final_block = at + 16 > last_start + 1;
    std::size_t block = final_block ? last_start + 1 - 16 : at;
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + block));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + block + n - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    // In the overlapping last block, positions before `at` were looked at already.
    if (final_block) mask &= ~0u << (at - block);
    while (mask != 0) {
      const std::size_t start = block + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(data + start + 1, needle.data() + 1, n - 2) == 0) return start;
      mask &= mask - 1;
    }
    if (final_block) return std::string_view::npos;
    at += 16;
  }
}
#endif

// One step of find_byte_runs' windowed reading: bit p of `window` is whether byte at - 16 + p
// is in the ranges. Finds the places where `length` set bits begin by halving shifts, without a
// branch until one is there, and reads each run found out byte by byte into `runs`; returns where
// the next run may begin.
template <class InRanges>
std::size_t take_window_runs(std::string_view text, std::uint64_t window, std::size_t at,
                             std::size_t length, std::size_t resume,
                             std::vector<std::pair<std::size_t, std::size_t>>& runs,
                             InRanges in_ranges) {
  std::uint64_t starts = window;
  std::size_t have = 1;
  while (have * 2 <= length) {
    starts &= starts >> have;
    have *= 2;
  }
  if (have < length) starts &= starts >> (length - have);
  // The first window has no bytes before the text; its low places stand for none.
  starts &= at == 0 ? 0xFFFF0000u : 0xFFFFFFFFu;
  while (starts != 0) {
    const std::size_t start = at - 16 + static_cast<std::size_t>(__builtin_ctzll(starts));
    starts &= starts - 1;
    if (start < resume) continue;
    std::size_t end = start;
    while (end < text.size() && in_ranges(static_cast<unsigned char>(text[end]))) ++end;
    runs.emplace_back(start, end);
    resume = end;
  }
  return resume;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define TARIVO_AVX2_SCANS 1
// The same scans 32 bytes at a time, for processors with AVX2 (most since 2013), chosen when the
// program runs; these functions alone are compiled for AVX2, so the rest runs on any x86-64.
#define TARIVO_AVX2 __attribute__((target("avx2")))

// How far ahead of a long scan its bytes are asked for, so that they come from memory while the
// bytes before them are compared. A hint only: it never faults, even past the text's end.
constexpr std::size_t PREFETCH_AHEAD = 1024;

// find_paired_bytes while two blocks of 32 fit; returns npos or a match, or `*at` where the
// 16-byte scan goes on.
TARIVO_AVX2 std::size_t find_paired_bytes_avx2(std::string_view text, std::string_view needle,
                                               std::size_t* at_out) {
  const std::size_t n = needle.size();
  const char* data = text.data();
  const std::size_t last_start = text.size() - n;
  const __m256i first = _mm256_set1_epi8(needle.front());
  const __m256i last = _mm256_set1_epi8(needle.back());
  std::size_t at = *at_out;
  for (; at + 32 <= last_start + 1; at += 32) {
    _mm_prefetch(data + at + PREFETCH_AHEAD, _MM_HINT_T0);
    const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + n - 1));
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(starts, first), _mm256_cmpeq_epi8(ends, last))));
    while (mask != 0) {
      const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(data + start + 1, needle.data() + 1, n - 2) == 0) return start;
      mask &= mask - 1;
    }
  }
  *at_out = at;
  return std::string_view::npos;
}

// The windowed part of find_byte_runs; returns where the byte-by-byte reading resumes.
TARIVO_AVX2 std::size_t find_windowed_runs_avx2(
    std::string_view text, std::span<const ByteRange> ranges, std::size_t length,
    std::vector<std::pair<std::size_t, std::size_t>>& runs,
    bool (*in_ranges)(unsigned char, std::span<const ByteRange>)) {
  __m256i firsts[4];
  __m256i widths[4];
  const std::size_t count = ranges.size();
  for (std::size_t r = 0; r < count; ++r) {
    firsts[r] = _mm256_set1_epi8(static_cast<char>(ranges[r].first));
    widths[r] = _mm256_set1_epi8(static_cast<char>(ranges[r].last - ranges[r].first));
  }
  std::size_t resume = 0;
  std::uint64_t previous = 0;
  std::size_t at = 0;
  for (; at + 32 <= text.size(); at += 32) {
    _mm_prefetch(text.data() + at + PREFETCH_AHEAD, _MM_HINT_T0);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + at));
    __m256i in = _mm256_setzero_si256();
    for (std::size_t r = 0; r < count; ++r) {
      const __m256i offset = _mm256_sub_epi8(bytes, firsts[r]);
      in = _mm256_or_si256(in, _mm256_cmpeq_epi8(_mm256_min_epu8(offset, widths[r]), offset));
    }
    const std::uint64_t mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(in) | _mm256_movemask_epi8(bytes));
    const std::uint64_t window = previous | (mask << 16);
    previous = mask >> 16;
    resume = take_window_runs(text, window, at, length, resume, runs,
                              [&](unsigned char byte) { return in_ranges(byte, ranges); });
  }
  return std::max(resume, at >= 16 ? at - 16 : 0);
}

std::atomic<bool> avx2_allowed{true};

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && avx2_allowed.load(std::memory_order_relaxed);
}
#endif

bool in_byte_ranges(unsigned char byte, std::span<const ByteRange> ranges) {
  if (byte >= 0x80) return true;
  for (const ByteRange& range : ranges) {
    if (byte >= range.first && byte <= range.last) return true;
  }
  return false;
}

}  // namespace

bool allow_wide_scans(bool allowed) {
#if defined(TARIVO_AVX2_SCANS)
  avx2_allowed.store(allowed);
  return has_avx2();
#else
  static_cast<void>(allowed);
  return false;
#endif
}

// Descriptions are short. A needle of one byte is memchr's. One of up to PAIRED_NEEDLE bytes is
// looked for by its first and last bytes together, sixteen positions at a time, where SSE2 is
// there (every x86-64 processor has it); elsewhere by its first byte with memchr, comparing the
// rest (what string_view::find does). A long needle goes to memmem, which stays linear where the
// others could compare the needle at every byte.
std::size_t find_bytes(std::string_view text, std::string_view needle, std::size_t from) {
  constexpr std::size_t PAIRED_NEEDLE = 32;
  if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
#if defined(__SSE2__)
  if (needle.size() >= 2 && needle.size() <= PAIRED_NEEDLE &&
      text.size() - from >= 16 + needle.size() - 1) {
#if defined(TARIVO_AVX2_SCANS)
    if (has_avx2()) {
      const std::size_t found = find_paired_bytes_avx2(text, needle, &from);
      if (found != std::string_view::npos) return found;
    }
#endif
    return find_paired_bytes(text, needle, from);
  }
#endif
  if (needle.size() <= PAIRED_NEEDLE) return text.find(needle, from);
#ifdef _WIN32
  // Windows' C library has no memmem; the Boyer-Moore searcher stays linear as well.
  const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                 std::boyer_moore_searcher(needle.begin(), needle.end()));
  return found == text.end() ? std::string_view::npos
                             : static_cast<std::size_t>(found - text.begin());
#else
  const void* found = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
#endif
}

namespace {

// How many of the sixteen bits are set, without the processor's own instruction, which the
// baseline x86-64 lacks.
constexpr std::array<unsigned char, 256> BITS_SET = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    table[i] = static_cast<unsigned char>((i & 1) + table[i / 2]);
  }
  return table;
}();

// The runs of find_byte_runs, read a block of at most sixteen bytes at a time, each block's bytes
// as a mask of those in the runs' set: the run that reaches the block from before (`carry`
// bytes) goes on through the block's lowest set bits, runs inside the block are read off its
// bits, and the one reaching its top is carried on. A block of short runs (a code's digits) costs
// a few bit operations.
struct RunReader {
  std::size_t length;
  std::vector<std::pair<std::size_t, std::size_t>>& runs;
  std::size_t carry = 0;

  void none(std::size_t at) {
    if (carry >= length) runs.emplace_back(at - carry, at);
    carry = 0;
  }

  void block(std::size_t at, unsigned mask, unsigned width) {
    const unsigned full = (1u << width) - 1;
    if (mask == full) {
      carry += width;
      return;
    }
    const auto low = static_cast<unsigned>(__builtin_ctz(~mask));
    if (carry + low >= length) runs.emplace_back(at - carry, at + low);
    const unsigned high = width - (32 - static_cast<unsigned>(__builtin_clz((~mask) & full)));
    carry = high;
    // Runs that begin and end inside the block need as many bytes of it.
    if (static_cast<std::size_t>(BITS_SET[mask & 0xFF] + BITS_SET[mask >> 8]) < length) return;
    const unsigned top = high == 0 ? 0 : full & ~((1u << (width - high)) - 1);
    unsigned rest = mask & ~((1u << low) - 1) & ~top;
    while (rest != 0) {
      const auto start = static_cast<unsigned>(__builtin_ctz(rest));
      const auto ones = static_cast<unsigned>(__builtin_ctz(~(rest >> start)));
      if (ones >= length) runs.emplace_back(at + start, at + start + ones);
      rest &= ~(((1u << ones) - 1) << start);
    }
  }
};

}  // namespace

void find_byte_runs(std::string_view text, std::span<const ByteRange> ranges, std::size_t length,
                    std::vector<std::pair<std::size_t, std::size_t>>& runs) {
  length = std::max<std::size_t>(length, 1);
  const auto in_ranges = [&](unsigned char byte) {
    if (byte >= 0x80) return true;
    for (const ByteRange& range : ranges) {
      if (byte >= range.first && byte <= range.last) return true;
    }
    return false;
  };
  // Where the scalar reading resumes, past every run found before it.
  std::size_t resume = 0;
#if defined(__SSE2__)
  // A byte is in [first, last] when byte - first, without sign, is at most last - first; the sign
  // bit itself marks the non-ASCII bytes. For a run of up to sixteen bytes, each block's mask
  // joins the one before in a 32-bit window, in which the places where `length` set bits begin
  // are found by halving shifts, without a branch until one is there: the bytes of a catalogue
  // hold short runs (a code's digits, a length's byte) at nearly every block, which a branch on
  // each would guess wrong half the time. A run found is then read out byte by byte.
  constexpr std::size_t MOST_RANGES = 4;
  constexpr std::size_t LONGEST_WINDOWED = 16;
  const std::size_t count = std::min(ranges.size(), MOST_RANGES);
#if defined(TARIVO_AVX2_SCANS)
  if (count == ranges.size() && length <= LONGEST_WINDOWED && has_avx2()) {
    resume = find_windowed_runs_avx2(text, ranges, length, runs, in_byte_ranges);
  } else
#endif
      if (count == ranges.size() && length <= LONGEST_WINDOWED) {
    __m128i firsts[MOST_RANGES];
    __m128i widths[MOST_RANGES];
    for (std::size_t r = 0; r < count; ++r) {
      firsts[r] = _mm_set1_epi8(static_cast<char>(ranges[r].first));
      widths[r] = _mm_set1_epi8(static_cast<char>(ranges[r].last - ranges[r].first));
    }
    const auto mask_at = [&](std::size_t block) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + block));
      __m128i in = _mm_setzero_si128();
      for (std::size_t r = 0; r < count; ++r) {
        const __m128i offset = _mm_sub_epi8(bytes, firsts[r]);
        in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_min_epu8(offset, widths[r]), offset));
      }
      return static_cast<std::uint64_t>(
          static_cast<std::uint32_t>(_mm_movemask_epi8(in) | _mm_movemask_epi8(bytes)));
    };
    // Two blocks at a time: bit p of the window is byte at - 16 + p, and the places looked at
    // for starts are the 32 from at - 16.
    std::uint64_t previous = 0;
    std::size_t at = 0;
    for (; at + 32 <= text.size(); at += 32) {
      const std::uint64_t mask = mask_at(at) | (mask_at(at + 16) << 16);
      const std::uint64_t window = previous | (mask << 16);
      previous = mask >> 16;
      resume = take_window_runs(text, window, at, length, resume, runs, in_ranges);
    }
    // The places from at - 16 on were not looked at for starts, and are read byte by byte.
    resume = std::max(resume, at >= 16 ? at - 16 : 0);
  }
#endif
  RunReader reader{length, runs};
  for (std::size_t at = resume; at < text.size(); at += 16) {
    const auto width = static_cast<unsigned>(std::min<std::size_t>(16, text.size() - at));
    unsigned mask = 0;
    for (unsigned i = 0; i < width; ++i) {
      if (in_ranges(static_cast<unsigned char>(text[at + i]))) mask |= 1u << i;
    }
    if (mask == 0) {
      reader.none(at);
    } else {
      reader.block(at, mask, width);
    }
  }
  reader.none(text.size());
}

bool contains_bytes(std::string_view text, std::string_view needle) {
  return find_bytes(text, needle) != std::string_view::npos;
}

std::size_t find_ascii_caseless(std::string_view text, std::string_view lower_needle,
                                bool text_has_ascii_capital, std::size_t from) {
  if (from > text.size() || lower_needle.size() > text.size() - from) {
    return std::string_view::npos;
  }
  // Catalogue descriptions are stored in lower case, so the plain byte search nearly always
  // serves.
  if (!text_has_ascii_capital) return find_bytes(text, lower_needle, from);
  for (std::size_t start = from; start + lower_needle.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < lower_needle.size() && ascii_lower(text[start + i]) == lower_needle[i]) ++i;
    if (i == lower_needle.size()) return start;
  }
  return std::string_view::npos;
}

// A word boundary here is a word character on one side and none (or the edge of the text) on the
// other. Among ASCII characters the word characters are the letters, the digits and the
// underscore; a non-ASCII neighbour (a letter, a combining mark or anything else) is left
// undecided for the engine, which knows the Unicode classes.
PhraseScan find_ascii_phrase(std::string_view text, std::string_view lower_phrase,
                             bool text_has_ascii_capital) {
  const bool first_is_word = is_ascii_word_character(lower_phrase.front());
  const bool last_is_word = is_ascii_word_character(lower_phrase.back());
  for (std::size_t at = find_ascii_caseless(text, lower_phrase, text_has_ascii_capital, 0);
       at != std::string_view::npos;
       at = find_ascii_caseless(text, lower_phrase, text_has_ascii_capital, at + 1)) {
    const std::size_t end = at + lower_phrase.size();
    const char before = at == 0 ? ' ' : text[at - 1];
    const char after = end == text.size() ? ' ' : text[end];
    if (static_cast<unsigned char>(before) >= 0x80 || static_cast<unsigned char>(after) >= 0x80) {
      return PhraseScan::undecided;
    }
    if (is_ascii_word_character(before) != first_is_word &&
        is_ascii_word_character(after) != last_is_word) {
      return PhraseScan::found;
    }
  }
  return PhraseScan::absent;
}

}  // namespace tarivo
