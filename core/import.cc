#include "core/import.h"
