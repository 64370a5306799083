#include "core/xlsx_reader.h"
