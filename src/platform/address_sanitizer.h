// KIV_ADDRESS_SANITIZER is defined in builds under the address sanitizer, where a program
// tells the leak checker which leaks of the libraries it uses are not its own. gcc says it
// builds so by __SANITIZE_ADDRESS__, clang by a feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KIV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_ADDRESS_SANITIZER 1
#endif
#endif
