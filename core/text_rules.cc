#include "core/text_rules.h"
