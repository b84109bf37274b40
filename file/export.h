// What the library exports: the seven streaming functions, the file classes their interface
// needs and the C functions over those classes. Everything else stays inside the library.
#ifndef SARVELIN_EXPORT_H
#define SARVELIN_EXPORT_H

#if defined(_WIN32)
// The Windows program exports the seven functions alone, named in cmake/sarvelin.def: the file
// classes and their C functions are not its interface (a caller brings VyrFile kinds of its
// own), and their members, unlike the seven functions, could not be called in an executable
// that a caller loaded.
#define SARVELIN_API
#elif defined(__GNUC__)
#define SARVELIN_API __attribute__((visibility("default")))
#else
#define SARVELIN_API
#endif

#endif /* SARVELIN_EXPORT_H */
