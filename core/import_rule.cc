#include "core/import_rule.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "core/text_rules.h"
#include "core/utf8.h"

namespace tarivo {
namespace {

bool contains_any(std::string_view header, std::span<const std::string_view> keywords) {
  for (const std::string_view keyword : keywords) {
    if (header.find(keyword) != std::string_view::npos) return true;
  }
  return false;
}

std::string extract(std::string_view text) {
  // A run of digits becomes candidates of at most the longest allowed length, one after the other.
  constexpr std::size_t LONGEST = ALLOWED_HSN_LENGTHS.back();
  for (std::optional<DigitRun> run = find_digit_run(text, 0, LONGEST); run;
       run = find_digit_run(text, run->end, LONGEST)) {
    if (is_allowed_hsn_length(run->digits)) {
      return std::string(text.substr(run->begin, run->end - run->begin));
    }
  }
  return std::string();
}

// Eight bytes at a time: masks with the high bit of each byte set where a test holds.
constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;

// Lower-cases the ASCII capitals among the eight bytes of `word` and returns the high-bit mask of
// bytes that the fast path cannot take: outside printable ASCII, or a space after a space.
// `previous_space` carries whether the byte before the word was a space.
std::uint64_t lower_word(std::uint64_t* word, std::uint64_t* previous_space) {
  const std::uint64_t w = *word;
  const std::uint64_t heptets = w & ~HIGH_BITS;
  const std::uint64_t above_z = heptets + (0x7F - 'Z') * ONES;
  const std::uint64_t from_a = heptets + (0x80 - 'A') * ONES;
  const std::uint64_t capital = ~w & (from_a ^ above_z) & HIGH_BITS;
  *word = w | (capital >> 2);  // 0x80 >> 2 is the case bit 0x20

  const std::uint64_t control = (w - 0x20 * ONES) & ~w & HIGH_BITS;
  const std::uint64_t not_space = w ^ (0x20 * ONES);
  // May also flag a byte right after a space; that only sends a clean text the slow way.
  const std::uint64_t space = (not_space - ONES) & ~not_space & HIGH_BITS;
  const std::uint64_t doubled = space & ((space << 8) | *previous_space);
  *previous_space = space >> 56;
  return (w & HIGH_BITS) | control | doubled;
}

}  // namespace

HeaderRoles header_roles(const CellValue& header) {
  const std::string text = to_lower(normalize_text(header));
  if (text.empty()) return {};
  return {.code = contains_any(text, CODE_KEYWORDS),
          .description = contains_any(text, DESCRIPTION_KEYWORDS),
          .rate = contains_any(text, RATE_KEYWORDS)};
}

bool is_allowed_hsn_length(std::size_t characters) {
  for (const std::size_t allowed : ALLOWED_HSN_LENGTHS) {
    if (characters == allowed) return true;
  }
  return false;
}

std::string extract_hsn(const CellValue& cell) {
  if (const std::string* text = cell.text()) return extract(*text);
  return extract(text_form(cell));
}

std::optional<std::string> catalogue_code(const CellValue& code) {
  std::string hsn = extract_hsn(code);
  if (!is_allowed_hsn_length(utf8_length(hsn))) return std::nullopt;
  return hsn;
}

std::string catalogue_description(const CellValue& cell) {
  const std::string* text = cell.text();
  if (std::endian::native != std::endian::little || text == nullptr || text->empty() ||
      text->front() == ' ' || text->back() == ' ') {
    return to_lower(normalize_text(cell));
  }
  // Copied once and lower-cased in place; the masks say afterwards whether any byte needed the
  // general path after all.
  std::string lowered(*text);
  char* bytes = lowered.data();
  const std::size_t size = lowered.size();
  std::uint64_t unusual = 0;
  std::uint64_t previous_space = 0;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    unusual |= lower_word(&word, &previous_space);
    std::memcpy(bytes + at, &word, 8);
  }
  if (at < size) {
    // The tail, padded with letters that pass every test.
    std::uint64_t word = 'a' * ONES;
    std::memcpy(&word, bytes + at, size - at);
    unusual |= lower_word(&word, &previous_space);
    std::memcpy(bytes + at, &word, size - at);
  }
  if (unusual) return to_lower(normalize_text(cell));
  return lowered;
}

std::string catalogue_rate(const CellValue& cell) { return normalize_text(cell); }

std::optional<CatalogueTexts> import_row(const CellValue& code, const CellValue& description,
                                         const CellValue* rate) {
  std::optional<std::string> hsn = catalogue_code(code);
  if (!hsn) return std::nullopt;
  return CatalogueTexts{std::move(*hsn), catalogue_description(description),
                        rate != nullptr ? catalogue_rate(*rate) : std::string()};
}

}  // namespace tarivo
