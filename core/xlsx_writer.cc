#include "core/xlsx_writer.h"
