// Fuzz target to come.
