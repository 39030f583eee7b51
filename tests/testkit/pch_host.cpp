// Compiles the precompiled headers that the test programs reuse; it has no
// tests of its own.
