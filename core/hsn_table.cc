#include "core/hsn_table.h"
