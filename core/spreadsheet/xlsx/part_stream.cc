#include "core/spreadsheet/xlsx/part_stream.h"

#include <zip.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/spreadsheet/messages.h"

namespace tarivo::xlsx {

void InflateTally::count(std::uint64_t bytes) {
  inflated_ += bytes;
  if (progress_ && bytes > 0) {
    const std::uint64_t done = std::min(inflated_, progress_total_);
    if (done > progress_reported_) {
      progress_reported_ = done;
      progress_(done, progress_total_);
    }
  }
  require_within_bound(inflated_);
}

void InflateTally::require_within_bound(std::uint64_t total) {
  if (total > MAX_INFLATED_BYTES) {
    throw Error(fill_message(TOO_LARGE_MESSAGE, {std::to_string(MAX_INFLATED_BYTES >> 20)}));
  }
}

void InflateTally::report_progress(ProgressCallback progress, std::uint64_t total) {
  progress_ = std::move(progress);
  progress_total_ = total;
}

PartStream::PartStream(const PartLocation& where, InflateTally& tally)
    : where_(where),
      tally_(tally),
      reader_([this](char* buffer, std::size_t size) { return read(buffer, size); }) {
  open();
}

PartStream::~PartStream() {
  if (file_ != nullptr) zip_fclose(file_);
}

void PartStream::open() {
  file_ = zip_fopen_index(where_.archive, where_.index, 0);
  if (file_ == nullptr) {
    throw Error(fill_message(UNREADABLE_PART_MESSAGE, {where_.name, zip_strerror(where_.archive)}));
  }
}

void PartStream::rewind() {
  zip_fclose(file_);
  file_ = nullptr;
  tally_.uncount(part_bytes_);
  part_bytes_ = 0;
  open();
}

std::size_t PartStream::read(char* buffer, std::size_t size) {
  const zip_int64_t got = zip_fread(file_, buffer, size);
  if (got < 0) {
    throw Error(fill_message(UNREADABLE_PART_MESSAGE,
                             {where_.name, zip_error_strerror(zip_file_get_error(file_))}));
  }
  part_bytes_ += static_cast<std::uint64_t>(got);
  tally_.count(static_cast<std::uint64_t>(got));
  if (part_bytes_ > RATIO_FREE_BYTES && part_bytes_ / MAX_INFLATE_RATIO > where_.compressed) {
    throw Error(fill_message(ZIP_BOMB_MESSAGE, {where_.name, std::to_string(MAX_INFLATE_RATIO)}));
  }
  return static_cast<std::size_t>(got);
}

}  // namespace tarivo::xlsx
