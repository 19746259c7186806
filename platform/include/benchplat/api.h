// Export marker of the platform library. Every other library is built with
// hidden visibility; the platform layer is loaded once per process and shared
// by all of them, so its interface is exported.
#pragma once

#define BENCHPLAT_API __attribute__((visibility("default")))
// Marks the exports of the system's own libraries (extern "C" functions and
// exported classes).
#define BENCHDESK_EXPORT __attribute__((visibility("default")))
