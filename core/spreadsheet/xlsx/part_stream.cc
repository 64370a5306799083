#include "core/spreadsheet/xlsx/part_stream.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#if TARIVO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "core/error.h"
#include "core/spreadsheet/messages.h"

namespace tarivo::xlsx {

namespace {

// The ring between the inflating thread and the parser: SLOTS buffers of SLOT_BYTES, a few
// milliseconds of parsing each, so that the thread stops within one of them when asked.
constexpr std::size_t SLOT_BYTES = 256 * 1024;
constexpr std::size_t SLOTS = 4;

[[noreturn]] void throw_unreadable(std::string_view part, std::string_view reason) {
  throw Error(fill_message(UNREADABLE_PART_MESSAGE, {part, reason}));
}

// Holds the archive's lock, where it has one, for the calls into libzip within its scope.
class Hold {
 public:
  explicit Hold(std::mutex* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->lock();
  }
  ~Hold() {
    if (lock_ != nullptr) lock_->unlock();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  std::mutex* lock_;
};

// Where the bytes of one part come from, on the inflating thread.
class Source {
 public:
  virtual ~Source() = default;
  // Fills up to `size` bytes of `out` and returns how many; 0 at the part's end. Throws
  // UNREADABLE_PART_MESSAGE.
  virtual std::size_t fill(char* out, std::size_t size) = 0;
};

// One member of the archive opened through libzip, each call under the archive's lock (libzip's
// archive is not safe from two threads); `flags` ZIP_FL_COMPRESSED hands over its raw bytes.
class ZipMember {
 public:
  ZipMember(const PartLocation& where, zip_flags_t flags) : name_(where.name), lock_(where.lock) {
    Hold hold(lock_);
    file_ = zip_fopen_index(where.archive, where.index, flags);
    if (file_ == nullptr) throw_unreadable(where.name, zip_strerror(where.archive));
  }
  ~ZipMember() {
    Hold hold(lock_);
    zip_fclose(file_);
  }
  ZipMember(const ZipMember&) = delete;
  ZipMember& operator=(const ZipMember&) = delete;

  // Reads up to `size` bytes into `out`; 0 at the end.
  std::size_t read(void* out, std::size_t size) {
    Hold hold(lock_);
    const zip_int64_t got = zip_fread(file_, out, size);
    if (got < 0) throw_unreadable(name_, zip_error_strerror(zip_file_get_error(file_)));
    return static_cast<std::size_t>(got);
  }

 private:
  std::string_view name_;
  std::mutex* lock_;
  zip_file_t* file_ = nullptr;
};

// A part as libzip inflates it (with zlib), or copies it when stored.
class LibzipSource : public Source {
 public:
  explicit LibzipSource(const PartLocation& where) : member_(where, 0) {}

  std::size_t fill(char* out, std::size_t size) override { return member_.read(out, size); }

 private:
  ZipMember member_;
};

#if TARIVO_HAVE_ISAL
// libzip's own text for an error it would have raised, so that a part inflated beside libzip
// fails with the words that libzip's inflate uses.
std::string libzip_text(int zip_code, int system_code) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, zip_code, system_code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// A deflated part whose raw deflate bytes libzip hands over, inflated with ISA-L, with the checks
// that libzip's inflate makes: damaged data fails as zlib's data error does, and at the end the
// CRC-32 and then the size must be the ones the entry declares. As with libzip, a stream that
// stops short ends the part there (and the checks then fail), and bytes after its end are ignored.
class IsalSource : public Source {
 public:
  IsalSource(const PartLocation& where, const zip_stat_t& stat)
      : name_(where.name),
        member_(where, ZIP_FL_COMPRESSED),
        stat_(stat),
        state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP_NO_HDR;
  }

  std::size_t fill(char* out, std::size_t size) override {
    inflate_state& state = *state_;
    state.next_out = reinterpret_cast<std::uint8_t*>(out);
    state.avail_out = static_cast<std::uint32_t>(size);
    while (state.avail_out > 0 && !finished_) {
      if (state.avail_in == 0 && !input_ended_) read_input();
      const int result = isal_inflate(&state);
      if (result < 0) throw_unreadable(name_, libzip_text(ZIP_ER_ZLIB, Z_DATA_ERROR));
      if (state.block_state == ISAL_BLOCK_FINISH ||
          (input_ended_ && state.avail_in == 0 && state.avail_out > 0)) {
        finished_ = true;
      }
    }
    const std::size_t made = size - state.avail_out;
    inflated_ += made;
    if (made == 0) check_whole();
    return made;
  }

 private:
  void read_input() {
    const std::size_t got = member_.read(input_.data(), input_.size());
    if (got == 0) {
      input_ended_ = true;
      return;
    }
    state_->next_in = input_.data();
    state_->avail_in = static_cast<std::uint32_t>(got);
  }

  void check_whole() const {
    if ((stat_.valid & ZIP_STAT_CRC) != 0 && stat_.crc != state_->crc) {
      throw_unreadable(name_, libzip_text(ZIP_ER_CRC, 0));
    }
    if ((stat_.valid & ZIP_STAT_SIZE) != 0 && stat_.size != inflated_) {
      throw_unreadable(name_, libzip_text(ZIP_ER_INCONS, 0));
    }
  }

  std::string_view name_;
  ZipMember member_;
  zip_stat_t stat_;
  std::unique_ptr<inflate_state> state_;
  std::array<std::uint8_t, 64 * 1024> input_{};
  bool input_ended_ = false;
  bool finished_ = false;
  std::uint64_t inflated_ = 0;
};
#endif

std::unique_ptr<Source> open_source(const PartLocation& where) {
#if TARIVO_HAVE_ISAL
  zip_stat_t stat;
  zip_stat_init(&stat);
  bool stated;
  {
    Hold hold(where.lock);
    stated = zip_stat_index(where.archive, where.index, 0, &stat) == 0;
  }
  // libzip reads an empty member without its checks, and knows the other methods and encryption;
  // those stay with it.
  if (stated && (stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method == ZIP_CM_DEFLATE &&
      (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method == ZIP_EM_NONE &&
      (stat.valid & ZIP_STAT_COMP_SIZE) != 0 && stat.comp_size > 0) {
    return std::make_unique<IsalSource>(where, stat);
  }
#endif
  return std::make_unique<LibzipSource>(where);
}

}  // namespace

void InflateTally::count(std::uint64_t bytes) {
  const std::uint64_t inflated = inflated_ += bytes;
  if (bytes > 0 && progress_ && std::this_thread::get_id() == progress_thread_) report();
  require_within_bound(inflated);
}

void InflateTally::tick() {
  if (progress_ && std::this_thread::get_id() == progress_thread_) report();
}

void InflateTally::report() {
  const std::uint64_t done = std::min<std::uint64_t>(inflated_, progress_total_);
  if (done <= progress_reported_) return;
  progress_reported_ = done;
  try {
    progress_(done, progress_total_);
  } catch (...) {
    progress_threw_ = true;
    throw;
  }
}

void InflateTally::require_within_bound(std::uint64_t total) {
  if (total > MAX_INFLATED_BYTES) {
    throw Error(fill_message(TOO_LARGE_MESSAGE, {std::to_string(MAX_INFLATED_BYTES >> 20)}));
  }
}

void InflateTally::report_progress(ProgressCallback progress, std::uint64_t total) {
  progress_ = std::move(progress);
  progress_thread_ = std::this_thread::get_id();
  progress_total_ = total;
}

// The inflating thread and the ring it fills. The parser holds one filled slot at a time and
// copies out of it; the thread fills the others, and waits while all are full.
class PartStream::Pipe {
 public:
  explicit Pipe(std::unique_ptr<Source> source) : source_(std::move(source)) {
    // Left unwritten until filled, so that a small part touches only the pages it fills.
    for (auto& slot : slots_) slot.bytes = std::make_unique_for_overwrite<char[]>(SLOT_BYTES);
    thread_ = std::thread([this] { run(); });
  }

  ~Pipe() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    freed_.notify_one();
    thread_.join();
  }

  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  std::size_t read(char* out, std::size_t size) {
    if (offset_ == held_size_) {
      std::unique_lock lock(mutex_);
      if (holding_) {
        holding_ = false;
        head_ = (head_ + 1) % SLOTS;
        --filled_;
        freed_.notify_one();
      }
      filled_cv_.wait(lock, [this] { return filled_ > 0 || finished_; });
      if (filled_ == 0) {
        if (error_) std::rethrow_exception(error_);
        return 0;
      }
      holding_ = true;
      offset_ = 0;
      held_size_ = slots_[head_].size;
    }
    const std::size_t n = std::min(size, held_size_ - offset_);
    std::memcpy(out, slots_[head_].bytes.get() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };

  void run() {
    try {
      for (;;) {
        std::size_t slot;
        {
          std::unique_lock lock(mutex_);
          freed_.wait(lock, [this] { return stop_ || filled_ < SLOTS; });
          if (stop_) break;
          slot = tail_;
        }
        const std::size_t got = fill(slots_[slot].bytes.get());
        if (got == 0) break;
        {
          std::lock_guard lock(mutex_);
          slots_[slot].size = got;
          tail_ = (tail_ + 1) % SLOTS;
          ++filled_;
        }
        filled_cv_.notify_one();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      error_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    filled_cv_.notify_one();
  }

  // Fills one slot as far as the part goes; 0 at its end.
  std::size_t fill(char* out) {
    std::size_t size = 0;
    while (size < SLOT_BYTES) {
      const std::size_t got = source_->fill(out + size, SLOT_BYTES - size);
      if (got == 0) break;
      size += got;
    }
    return size;
  }

  std::unique_ptr<Source> source_;
  std::array<Slot, SLOTS> slots_;
  std::mutex mutex_;
  std::condition_variable filled_cv_;
  std::condition_variable freed_;
  // Guarded by mutex_: the next slot to read and to fill, how many are filled (the one held
  // included), whether the thread should stop or has stopped, and what stopped it.
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  std::size_t filled_ = 0;
  bool stop_ = false;
  bool finished_ = false;
  std::exception_ptr error_;
  // The parser's own: whether it holds the slot at head_, its size, and how much it has read.
  bool holding_ = false;
  std::size_t held_size_ = 0;
  std::size_t offset_ = 0;
  std::thread thread_;
};

PartStream::PartStream(const PartLocation& where, InflateTally& tally)
    : where_(where),
      tally_(tally),
      reader_([this](char* buffer, std::size_t size) { return read(buffer, size); }) {
  open();
}

PartStream::~PartStream() = default;

void PartStream::open() { pipe_ = std::make_unique<Pipe>(open_source(where_)); }

void PartStream::rewind() {
  pipe_.reset();
  tally_.uncount(part_bytes_);
  part_bytes_ = 0;
  open();
}

std::size_t PartStream::read(char* buffer, std::size_t size) {
  const std::size_t got = pipe_->read(buffer, size);
  part_bytes_ += got;
  tally_.count(got);
  if (part_bytes_ > RATIO_FREE_BYTES && part_bytes_ / MAX_INFLATE_RATIO > where_.compressed) {
    throw Error(fill_message(ZIP_BOMB_MESSAGE, {where_.name, std::to_string(MAX_INFLATE_RATIO)}));
  }
  return got;
}

}  // namespace tarivo::xlsx
