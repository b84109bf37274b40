// What the library exports: the seven streaming functions and the file classes their interface
// needs. Everything else stays inside the library.
#pragma once

#if defined(_WIN32)
#define SARVELIN_API __declspec(dllexport)
#elif defined(__GNUC__)
#define SARVELIN_API __attribute__((visibility("default")))
#else
#define SARVELIN_API
#endif
