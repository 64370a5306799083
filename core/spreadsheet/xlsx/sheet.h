// The worksheet part: turns its rows and cells into SheetRows as the XML streams by. Internal to
// the reader.
#pragma once

#include <functional>
#include <string_view>

#include "core/spreadsheet/dates.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/sheet_row.h"
#include "core/spreadsheet/xlsx/package.h"
#include "core/spreadsheet/xlsx/shared_strings.h"
#include "core/spreadsheet/xlsx/styles.h"

namespace tarivo::xlsx {

// Streams the worksheet part `part` and calls `on_row` for each row that holds a value. `strings`
// may still be being read on another thread: a cell waits for its string, calling `tick` while it
// waits.
// Throws Error: INVALID_POSITION_MESSAGE, INVALID_VALUE_MESSAGE, SHARED_STRING_INDEX_MESSAGE,
// NUMBER_TOO_LARGE_MESSAGE for a number beyond a double ("1e400"), CELL_TOO_LONG_MESSAGE for a
// cell whose text (its own or its shared string's) is longer than MAX_CELL_UNITS, as soon as its
// XML passes MAX_CELL_XML_BYTES, and the package's XML messages.
void read_sheet(Package& package, std::string_view part, const SharedStrings& strings,
                const DateStyles& styles, DateSystem date_system, const RowHandler& on_row,
                const std::function<void()>& tick = {});

}  // namespace tarivo::xlsx
