// `std::sync`: the poisoning locks by their short names, and the rest of the
// module's public types.
#pragma once

#include "std/src/sync/barrier.hpp"
#include "std/src/sync/lazy_lock.hpp"
#include "std/src/sync/once.hpp"
#include "std/src/sync/once_lock.hpp"
#include "std/src/sync/poison/condvar.hpp"
#include "std/src/sync/poison/mutex.hpp"
#include "std/src/sync/poison/rwlock.hpp"
#include "std/src/sync/reentrant_lock.hpp"

namespace zelk::std::sync {
using poison::Condvar;
using poison::LockResult;
using poison::Mutex;
using poison::MutexGuard;
using poison::PoisonError;
using poison::RwLock;
using poison::RwLockReadGuard;
using poison::RwLockWriteGuard;
using poison::TryLockError;
using poison::TryLockResult;
using poison::WaitTimeoutResult;
}  // namespace zelk::std::sync
