#include "core/search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/literal_scan.h"
#include "core/pattern.h"
#include "core/text_rules.h"
#include "core/utf8.h"

namespace tarivo {
namespace {

// Returns q: the query in lower case, then trimmed. The query is checked first, since the JIT
// would read invalid UTF-8 out of bounds.
std::string prepare_query(std::string_view query) {
  if (!is_valid_utf8(query)) throw Error(std::string(INVALID_QUERY_TEXT_MESSAGE));
  return std::string(trim(to_lower(query)));
}

// Looks at a row's text once: the literal scans use what it learns, and only non-ASCII text
// needs the full UTF-8 check that lets the engine skip its own.
Subject checked_subject(std::string_view text, const HsnRow& row) {
  Subject subject(text);
  if (!subject.ascii && !is_valid_utf8(text)) {
    throw Error(fill_message(INVALID_ROW_TEXT_MESSAGE, {std::to_string(row.row_number)}));
  }
  return subject;
}

// The tests of each search, by text: the description's and the code's.
struct SearchTests {
  QueryTest description;
  QueryTest code;
};

constexpr SearchTests tests_of(SearchKind kind) {
  return kind == SearchKind::exact
             ? SearchTests{QueryTest::holds_phrase_caseless, QueryTest::is_full_match}
             : SearchTests{QueryTest::contains_match_caseless, QueryTest::contains_match};
}

std::atomic<std::size_t> compiled_queries{0};

// How many rows pass between two looks at the stop and the clock, outside the engine: enough to
// make the look cheap, few enough that rows of tens of thousands of characters still stop the
// search within a millisecond or so.
constexpr std::size_t ROWS_PER_CHECK = 16;

}  // namespace

// Both tests are compiled before any row is looked at, so an invalid query never gets as far as
// a row. The allowance is the search's budget, which every call spends; the spare scratches are
// working memory that calls take and give back, so calls on several threads never share one.
struct CompiledQuery::Tests {
  Tests(std::string_view q, SearchKind kind, SearchBudget budget)
      : description(q, tests_of(kind).description),
        code(q, tests_of(kind).code),
        allowance(budget.allowed) {}

  QueryMatcher description;
  QueryMatcher code;
  mutable SearchAllowance allowance;
  mutable std::mutex spare_mutex;
  mutable std::vector<std::unique_ptr<MatchScratch>> spare;

  class Work;
};

// One call's working memory, taken from the compiled query's spares (or made) and metered
// against its allowance; charged and given back when the call ends.
class CompiledQuery::Tests::Work {
 public:
  Work(const Tests& tests, std::stop_token stop) : tests_(tests) {
    {
      const std::lock_guard lock(tests_.spare_mutex);
      if (!tests_.spare.empty()) {
        scratch_ = std::move(tests_.spare.back());
        tests_.spare.pop_back();
      }
    }
    if (!scratch_) scratch_ = std::make_unique<MatchScratch>();
    scratch_->begin_work(&tests_.allowance, std::move(stop));
  }
  ~Work() {
    scratch_->end_work();
    const std::lock_guard lock(tests_.spare_mutex);
    tests_.spare.push_back(std::move(scratch_));
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  MatchScratch& scratch() { return *scratch_; }

 private:
  const Tests& tests_;
  std::unique_ptr<MatchScratch> scratch_;
};

CompiledQuery::CompiledQuery(SearchKind kind, std::string_view query, std::size_t limit,
                             SearchBudget budget)
    : kind_(kind), limit_(limit) {
  const std::string q = prepare_query(query);
  tests_ = std::make_unique<Tests>(q, kind, budget);
  marks_ = !q.empty();
  compiled_queries.fetch_add(1, std::memory_order_relaxed);
}

CompiledQuery::~CompiledQuery() = default;

std::size_t CompiledQuery::compilations() {
  return compiled_queries.load(std::memory_order_relaxed);
}

namespace {

// The rows of a table are looked at in chunks, in table order, by up to FILTER_THREADS threads
// (the caller's and helpers), each taking the next chunk not yet taken; the chunks' rows are then
// joined in order, so the result and the first error met are those of one pass row by row. Chunks
// begin small, so that a query that fills its limit in the first rows costs the other thread
// little, and grow to amortise the taking.
constexpr std::size_t FIRST_CHUNK_ROWS = 1024;
constexpr std::size_t LARGEST_CHUNK_ROWS = 2048;
constexpr std::size_t FILTER_THREADS = 2;
// Below this many rows a second thread costs more to start than it saves.
constexpr std::size_t ROWS_FOR_A_SECOND_THREAD = 32768;

// A text longer than this is scanned for the needle in slices of it, looking at the stop and the
// clock between them.
constexpr std::size_t SCAN_SLICE_BYTES = 256 * 1024;

// The rows of one chunk that passed, and the error that ended it early, if any.
struct Chunk {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::uint32_t> kept;
  std::exception_ptr error;
  bool done = false;
};

// Where a needle lies in a stretch of a table's arena: every place it starts, in order, and a
// cursor for looking up texts in order.
class NeedleHits {
 public:
  // Finds every place `needle` starts in [begin, end) of `arena`, looking at the stop and the
  // clock every slice.
  void find(std::string_view arena, std::size_t begin, std::size_t end, std::string_view needle,
            MatchScratch& scratch) {
    hits_.clear();
    cursor_ = 0;
    needle_size_ = needle.size();
    for (std::size_t slice = begin; slice < end; slice += SCAN_SLICE_BYTES) {
      scratch.check();
      const std::size_t slice_end = std::min(end, slice + SCAN_SLICE_BYTES + needle.size() - 1);
      const std::string_view part = arena.substr(slice, slice_end - slice);
      for (std::size_t at = find_bytes(part, needle); at != std::string_view::npos;
           at = find_bytes(part, needle, at + 1)) {
        if (slice + at >= std::min(end, slice + SCAN_SLICE_BYTES)) break;
        hits_.push_back(static_cast<std::uint32_t>(slice + at));
      }
    }
  }

  // Whether the needle lies wholly within [begin, end). Fastest when asked of texts in order.
  bool within(std::size_t begin, std::size_t end) {
    if (end - begin < needle_size_) return false;
    if (cursor_ > 0 && hits_[cursor_ - 1] >= begin) {
      cursor_ = static_cast<std::size_t>(std::lower_bound(hits_.begin(), hits_.end(), begin) -
                                         hits_.begin());
    }
    while (cursor_ < hits_.size() && hits_[cursor_] < begin) ++cursor_;
    return cursor_ < hits_.size() && hits_[cursor_] <= end - needle_size_;
  }

 private:
  std::vector<std::uint32_t> hits_;
  std::size_t cursor_ = 0;
  std::size_t needle_size_ = 0;
};

// Where a test's run of bytes (QueryMatcher::byte_run) lies in a stretch of a table's arena:
// every maximal run of such bytes long enough, in order, and a cursor for looking up texts in
// order. A run may cross from one text into the next, so a text holds one only when at least
// the run's length of it lies within the text.
class RunHits {
 public:
  // The stretch is at most a chunk's rows' worth, so one look at the stop and the clock before
  // it is enough.
  void find(std::string_view arena, std::size_t begin, std::size_t end, const ByteRun& run,
            MatchScratch& scratch) {
    scratch.check();
    runs_.clear();
    cursor_ = 0;
    length_ = run.length;
    find_byte_runs(arena.substr(begin, end - begin), std::span(run.ranges.data(), run.range_count),
                   run.length, runs_);
    for (auto& [run_begin, run_end] : runs_) {
      run_begin += begin;
      run_end += begin;
    }
  }

  bool within(std::size_t begin, std::size_t end) {
    if (cursor_ > 0 && runs_[cursor_ - 1].second > begin) {
      cursor_ = static_cast<std::size_t>(
          std::lower_bound(runs_.begin(), runs_.end(), begin,
                           [](const auto& r, std::size_t at) { return r.second <= at; }) -
          runs_.begin());
    }
    while (cursor_ < runs_.size() && runs_[cursor_].second <= begin) ++cursor_;
    for (std::size_t i = cursor_; i < runs_.size() && runs_[i].first < end; ++i) {
      if (std::min(end, runs_[i].second) - std::max(begin, runs_[i].first) >= length_) return true;
    }
    return false;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> runs_;
  std::size_t cursor_ = 0;
  std::size_t length_ = 0;
};

// One test as the filter uses it: the matcher, its needle or its run of bytes, and whether a text
// lacking the needle fails, by the text's traits, looked up instead of asked.
struct FilterTest {
  explicit FilterTest(const QueryMatcher& test)
      : matcher(test), needle(test.needle()), byte_run(test.byte_run()) {
    for (const bool ascii : {false, true}) {
      for (const bool capital : {false, true}) {
        fails_without_needle[index(ascii, capital)] =
            !needle.empty() && test.fails_without_needle(ascii, capital);
      }
    }
  }
  static std::size_t index(bool ascii, bool capital) { return (ascii ? 2 : 0) + (capital ? 1 : 0); }

  bool scans() const { return !needle.empty() || byte_run.length > 0; }

  const QueryMatcher& matcher;
  std::string_view needle;
  const ByteRun& byte_run;
  std::array<bool, 4> fails_without_needle{};
};

// Decides the rows of a table for one thread, a chunk at a time. It reads each row's traits from
// the table's storage, and the engine sees a text only when the text holds the test's needle (or
// no needle is known). Texts are stored in the order rows were added, so the texts first stored
// for a chunk's rows lie together in the arena: that stretch is scanned for the needle in one
// pass at the memory's pace, and each text then only looks up whether a hit lies within it. A
// text stored for an earlier row (a shared string) is scanned alone, and decided once: the last
// answers for such texts are kept by offset.
class RowFilter {
 public:
  RowFilter(const QueryMatcher& description, const QueryMatcher& code, const TableStore& store,
            MatchScratch& scratch)
      : description_(description),
        code_(code),
        same_needle_(description_.needle == code_.needle),
        same_byte_run_(description_.needle.empty() && code_.needle.empty() &&
                       same_run(description_.byte_run, code_.byte_run)),
        store_(store),
        scratch_(scratch) {}

  // Scans the stretch of the arena that the rows [begin, end) of `df` first stored.
  void start_chunk(const HsnTable& df, std::size_t begin, std::size_t end) {
    stretch_begin_ = stretch_end_ = 0;
    if (!description_.scans() && !code_.scans()) return;
    const std::uint32_t first = store_.rows[df.stored_index(begin)][0];
    std::uint32_t last = first;
    for (std::size_t i = begin; i < end; ++i) {
      for (const std::uint32_t offset : store_.rows[df.stored_index(i)]) {
        if (offset > last) last = offset;
      }
    }
    const std::size_t stretch_end =
        last + sizeof(std::uint32_t) + (store_.header_at(last) & TableStore::LENGTH_MASK);
    // Rows picked from all over a larger table would make the stretch mostly other rows' texts.
    if (stretch_end - first > (end - begin) * STRETCH_BYTES_PER_ROW) return;
    stretch_begin_ = first;
    stretch_end_ = stretch_end;
    const std::string_view arena = store_.text;
    if (!description_.needle.empty()) {
      description_hits_.find(arena, first, stretch_end, description_.needle, scratch_);
    } else if (description_.byte_run.length > 0) {
      description_runs_.find(arena, first, stretch_end, description_.byte_run, scratch_);
    }
    if (!code_.needle.empty() && !same_needle_) {
      code_hits_.find(arena, first, stretch_end, code_.needle, scratch_);
    } else if (code_.needle.empty() && code_.byte_run.length > 0 && !same_byte_run_) {
      code_runs_.find(arena, first, stretch_end, code_.byte_run, scratch_);
    }
  }

  bool keep(std::uint32_t stored) {
    const std::array<std::uint32_t, 3>& texts = store_.rows[stored];
    const std::uint32_t code_offset = texts[0];
    const std::uint32_t description_offset = texts[1];
    const std::uint32_t description_header = store_.header_at(description_offset);
    const std::uint32_t code_header = store_.header_at(code_offset);
    if (((description_header | code_header) & TableStore::INVALID_UTF8) != 0) {
      const std::size_t row_number =
          store_.row_numbers.empty() ? stored : store_.row_numbers[stored];
      throw Error(fill_message(INVALID_ROW_TEXT_MESSAGE, {std::to_string(row_number)}));
    }
    if (description_passes(description_offset, description_header)) return true;
    return passes(code_, code_offset, code_header, same_needle_ ? description_hits_ : code_hits_,
                  same_byte_run_ ? description_runs_ : code_runs_);
  }

 private:
  // A stretch longer than this for each of its rows is not scanned as one.
  static constexpr std::size_t STRETCH_BYTES_PER_ROW = 2048;

  struct Remembered {
    std::uint32_t offset = UINT32_MAX;
    bool passes = false;
  };
  static constexpr std::size_t REMEMBERED = 64;

  bool description_passes(std::uint32_t offset, std::uint32_t header) {
    if (offset >= stretch_begin_ && stretch_end_ > stretch_begin_) {
      return passes(description_, offset, header, description_hits_, description_runs_);
    }
    Remembered& slot = remembered_[(offset >> 2) % REMEMBERED];
    if (slot.offset == offset) return slot.passes;
    const bool result = passes(description_, offset, header, description_hits_, description_runs_);
    slot = {offset, result};
    return result;
  }

  bool passes(const FilterTest& test, std::uint32_t offset, std::uint32_t header, NeedleHits& hits,
              RunHits& runs) {
    const bool ascii = (header & TableStore::NON_ASCII) == 0;
    const bool capital = (header & TableStore::ASCII_CAPITAL) != 0;
    const std::size_t begin = offset + sizeof(std::uint32_t);
    const std::size_t size = header & TableStore::LENGTH_MASK;
    const bool in_stretch = offset >= stretch_begin_ && begin + size <= stretch_end_;
    if (test.fails_without_needle[FilterTest::index(ascii, capital)]) {
      if (in_stretch ? !hits.within(begin, begin + size)
                     : !holds(std::string_view(store_.text).substr(begin, size), test.needle)) {
        return false;
      }
    } else if (test.needle.empty() && test.byte_run.length > 0) {
      if (size < test.byte_run.length) return false;
      if (in_stretch
              ? !runs.within(begin, begin + size)
              : !holds_run(std::string_view(store_.text).substr(begin, size), test.byte_run)) {
        return false;
      }
    }
    const std::string_view text(store_.text.data() + begin, size);
    return test.matcher.matches(Subject(text, ascii, capital), scratch_);
  }

  bool holds(std::string_view text, std::string_view needle) {
    if (text.size() <= SCAN_SLICE_BYTES) return find_bytes(text, needle) != std::string_view::npos;
    for (std::size_t from = 0; from < text.size(); from += SCAN_SLICE_BYTES) {
      scratch_.check();
      const std::size_t length = std::min(text.size() - from, SCAN_SLICE_BYTES + needle.size() - 1);
      if (find_bytes(text.substr(from, length), needle) != std::string_view::npos) return true;
    }
    return false;
  }

  bool holds_run(std::string_view text, const ByteRun& run) {
    // Slices overlap by the run's length less one, so that every run lies wholly in one.
    for (std::size_t from = 0; from < text.size(); from += SCAN_SLICE_BYTES) {
      if (from > 0) scratch_.check();
      const std::size_t length = std::min(text.size() - from, SCAN_SLICE_BYTES + run.length - 1);
      found_.clear();
      find_byte_runs(text.substr(from, length), std::span(run.ranges.data(), run.range_count),
                     run.length, found_);
      if (!found_.empty()) return true;
    }
    return false;
  }

  const FilterTest description_;
  const FilterTest code_;
  static bool same_run(const ByteRun& a, const ByteRun& b) {
    if (a.length != b.length || a.range_count != b.range_count) return false;
    for (std::size_t i = 0; i < a.range_count; ++i) {
      if (a.ranges[i].first != b.ranges[i].first || a.ranges[i].last != b.ranges[i].last) {
        return false;
      }
    }
    return true;
  }

  const bool same_needle_;
  const bool same_byte_run_;
  const TableStore& store_;
  MatchScratch& scratch_;
  std::size_t stretch_begin_ = 0;
  std::size_t stretch_end_ = 0;
  NeedleHits description_hits_;
  NeedleHits code_hits_;
  RunHits description_runs_;
  RunHits code_runs_;
  std::vector<std::pair<std::size_t, std::size_t>> found_;
  std::array<Remembered, REMEMBERED> remembered_{};
};

}  // namespace

HsnTable CompiledQuery::filter(const HsnTable& df, std::stop_token stop) const {
  const Tests& tests = *tests_;
  if (stop.stop_requested()) throw SearchCancelled{};
  if (df.empty() || limit_ == 0) return df.head(0);

  std::vector<Chunk> chunks;
  for (std::size_t begin = 0, rows = FIRST_CHUNK_ROWS; begin < df.size();
       begin += rows, rows = std::min(rows * 2, LARGEST_CHUNK_ROWS)) {
    chunks.push_back(Chunk{begin, std::min(df.size(), begin + rows), {}, nullptr, false});
  }
  // Chunks from `needed_until` on cannot change the result: an earlier one ended in an error, or
  // the chunks before it, all done, hold `limit_` rows.
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<std::size_t> needed_until{chunks.size()};
  std::mutex done_mutex;
  std::size_t all_done_before = 0;
  std::size_t kept_before = 0;

  const auto finish_chunk = [&](std::size_t index) {
    const std::lock_guard lock(done_mutex);
    chunks[index].done = true;
    if (chunks[index].error) {
      needed_until.store(std::min(needed_until.load(), index + 1));
    }
    while (all_done_before < chunks.size() && chunks[all_done_before].done) {
      kept_before += chunks[all_done_before].kept.size();
      ++all_done_before;
      if (kept_before >= limit_) needed_until.store(std::min(needed_until.load(), all_done_before));
    }
  };

  const auto work_through_chunks = [&] {
    Tests::Work work(tests, stop);
    MatchScratch& scratch = work.scratch();
    RowFilter rows(tests.description, tests.code, *df.store(), scratch);
    for (;;) {
      const std::size_t index = next_chunk.fetch_add(1);
      if (index >= needed_until.load()) return;
      Chunk& chunk = chunks[index];
      try {
        rows.start_chunk(df, chunk.begin, chunk.end);
        std::size_t rows_to_check = 1;
        for (std::size_t i = chunk.begin; i < chunk.end; ++i) {
          if (--rows_to_check == 0) {
            rows_to_check = ROWS_PER_CHECK;
            scratch.check();
            if (index >= needed_until.load(std::memory_order_relaxed)) break;
          }
          const std::uint32_t stored = df.stored_index(i);
          if (rows.keep(stored)) {
            chunk.kept.push_back(stored);
            if (chunk.kept.size() >= limit_) break;
          }
        }
      } catch (...) {
        chunk.error = std::current_exception();
      }
      finish_chunk(index);
    }
  };

  const std::size_t helpers = df.size() >= ROWS_FOR_A_SECOND_THREAD
                                  ? std::min<std::size_t>(FILTER_THREADS - 1, chunks.size() - 1)
                                  : 0;
  {
    std::exception_ptr helper_failure;
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < helpers; ++i) {
      threads.emplace_back([&] {
        try {
          work_through_chunks();
        } catch (...) {
          // Only making the working memory can fail here; the chunks it left stay undone.
          helper_failure = std::current_exception();
        }
      });
    }
    std::exception_ptr own_failure;
    try {
      work_through_chunks();
    } catch (...) {
      own_failure = std::current_exception();
    }
    for (std::jthread& thread : threads) thread.join();
    if (own_failure) std::rethrow_exception(own_failure);
    if (helper_failure) std::rethrow_exception(helper_failure);
  }
  if (stop.stop_requested()) throw SearchCancelled{};

  std::vector<std::uint32_t> kept;
  for (const Chunk& chunk : chunks) {
    for (const std::uint32_t stored : chunk.kept) {
      if (kept.size() == limit_) break;
      kept.push_back(stored);
    }
    if (kept.size() == limit_) break;
    if (chunk.error) std::rethrow_exception(chunk.error);
    if (!chunk.done) break;
  }
  return df.picked(std::move(kept));
}

RowSpans CompiledQuery::spans(const HsnRow& row, std::stop_token stop) const {
  RowSpans found;
  if (!marks_) return found;
  // Only the stop is looked at between the texts: a row that needs no attempt of the engine is
  // marked even after the budget is spent.
  if (stop.stop_requested()) throw SearchCancelled{};
  Tests::Work work(*tests_, stop);
  MatchScratch& scratch = work.scratch();
  found.description =
      tests_->description.find_spans(checked_subject(row.description, row), scratch);
  if (stop.stop_requested()) throw SearchCancelled{};
  found.hsn = tests_->code.find_spans(checked_subject(row.hsn, row), scratch);
  return found;
}

SearchResult search(const HsnTable& df, SearchKind kind, std::string_view query, std::size_t limit,
                    std::stop_token stop) {
  if (df.empty() || query.empty()) return {df.empty_like(), nullptr};
  auto compiled = std::make_shared<const CompiledQuery>(kind, query, limit);
  HsnTable rows = compiled->filter(df, std::move(stop));
  return {std::move(rows), std::move(compiled)};
}
HsnTable search_exact(const HsnTable& df, std::string_view query) {
  return search(df, SearchKind::exact, query, NO_LIMIT).rows;
}

HsnTable search_predictive(const HsnTable& df, std::string_view query, std::size_t limit) {
  return search(df, SearchKind::predictive, query, limit).rows;
}

RowSpans match_spans(SearchKind kind, std::string_view query, const HsnRow& row) {
  return CompiledQuery(kind, query, default_limit(kind)).spans(row);
}

}  // namespace tarivo
