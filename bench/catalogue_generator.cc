#include "bench/catalogue_generator.h"
