#include "core/cell_value.h"
