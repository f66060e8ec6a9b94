// The C++ source of the targets that own the precompiled headers of the
// tests, the libraries and the programs (cmake/Harmovanta.cmake): compiling
// it builds the header.
