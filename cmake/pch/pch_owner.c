/* The C source of the targets that own the libraries' precompiled headers
   (cmake/Harmovanta.cmake): a library with C sources reuses the owner's
   header for C as well. */
