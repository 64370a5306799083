// Reading a code list workbook into a catalogue.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/hsn_table.h"

namespace tarivo {

// The failure of a workbook whose header row has no description column.
inline constexpr std::string_view NO_DESCRIPTION_MESSAGE =
    "Couldn't detect a Description column. Please ensure your Excel has 'Description' header.";

// Returns the catalogue held by the first worksheet of the workbook at `path`: the header row
// binds the code ("hsn", "code"), description ("desc", "item", "goods") and rate ("rate", "gst",
// "%") columns, and every data row with a valid code becomes a row, numbered 0, 1, 2, ...
// Throws Error with the reader's message, or NO_DESCRIPTION_MESSAGE.
//   load_excel("codes.xlsx").size() == 17243
HsnTable load_excel(const std::filesystem::path& path);

// The same for a workbook held in memory.
HsnTable load_excel_from_memory(std::span<const std::byte> bytes);

}  // namespace tarivo
