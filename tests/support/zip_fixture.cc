#include "tests/support/zip_fixture.h"
