// Compiles the precompiled header that the front-end's layers reuse; it
// holds no code of its own.
