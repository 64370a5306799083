// Deterministic, realistic catalogue workbooks for benchmarks and the shipped example.
#pragma once
