// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The heap and lock guard for native Linux hosts: this program defines
// malloc, calloc, realloc, free and pthread_mutex_lock itself, so a plug-in
// it loads calls these (operator new ends in malloc too). Each forwards to
// the C library and counts calls made while its thread is in a guarded
// region. Not for sanitizer builds, which intercept the same functions.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "hosts/daw/checks.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

thread_local bool tGuarded = false;
std::atomic<long> gViolations{0};

void note() {
  if (tGuarded) gViolations.fetch_add(1, std::memory_order_relaxed);
}

using MutexLock = int (*)(pthread_mutex_t*);
MutexLock realMutexLock() {
  static const MutexLock real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  return real;
}

// Resolved before any guarded region, so dlsym never runs inside one.
const bool gResolved = realMutexLock() != nullptr;

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void* malloc(size_t size) {
  note();
  return __libc_malloc(size);
}
__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  note();
  return __libc_calloc(count, size);
}
__attribute__((visibility("default"))) void* realloc(void* p, size_t size) {
  note();
  return __libc_realloc(p, size);
}
__attribute__((visibility("default"))) void free(void* p) {
  if (p) note();
  __libc_free(p);
}
__attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex) {
  note();
  return realMutexLock()(mutex);
}
}

namespace luminaural::dawhost::guard {
bool available() {
  return gResolved;
}
void enter() {
  tGuarded = true;
}
void leave() {
  tGuarded = false;
}
long violations() {
  return gViolations.load();
}
void reset() {
  gViolations.store(0);
}
}  // namespace luminaural::dawhost::guard
