// Builds small zip packages in memory for tests: workbooks with XML that spreadsheet writers
// rarely produce, and damaged or hostile packages.
#pragma once
