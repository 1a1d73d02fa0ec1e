// Locks and one-time initialisation against pthread and Abseil.
#include <absl/base/call_once.h>
#include <absl/synchronization/mutex.h>
#include <benchmark/benchmark.h>
#include <pthread.h>

#include "std/src/sync/nonpoison/rwlock.hpp"
#include "std/src/sync/once.hpp"
#include "std/src/sync/poison/mutex.hpp"
#include "support/ratio.hpp"

namespace {

namespace zs = zelk::std;

// ---- uncontended lock + unlock -------------------------------------------

void BM_mutex_uncontended_ours(benchmark::State& st) {
    static zs::sync::poison::Mutex<long> m(0);
    for (auto _ : st) {
        auto g = m.lock().unwrap();
        *g += 1;
    }
    benchmark::DoNotOptimize(m.raw().futex.load());
}
void BM_mutex_uncontended_pthread(benchmark::State& st) {
    static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    static long v = 0;
    for (auto _ : st) {
        pthread_mutex_lock(&m);
        v += 1;
        pthread_mutex_unlock(&m);
    }
    benchmark::DoNotOptimize(v);
}
void BM_mutex_uncontended_absl(benchmark::State& st) {
    static absl::Mutex m;
    static long v = 0;
    for (auto _ : st) {
        m.Lock();
        v += 1;
        m.Unlock();
    }
    benchmark::DoNotOptimize(v);
}

// ---- 4 threads incrementing one counter ----------------------------------

zs::sync::poison::Mutex<long> contended_ours(0);
pthread_mutex_t contended_pthread = PTHREAD_MUTEX_INITIALIZER;
long contended_pthread_v = 0;
absl::Mutex contended_absl;
long contended_absl_v = 0;

void BM_mutex_contended_ours(benchmark::State& st) {
    for (auto _ : st) {
        auto g = contended_ours.lock().unwrap();
        *g += 1;
    }
}
void BM_mutex_contended_pthread(benchmark::State& st) {
    for (auto _ : st) {
        pthread_mutex_lock(&contended_pthread);
        contended_pthread_v += 1;
        pthread_mutex_unlock(&contended_pthread);
    }
}
void BM_mutex_contended_absl(benchmark::State& st) {
    for (auto _ : st) {
        contended_absl.Lock();
        contended_absl_v += 1;
        contended_absl.Unlock();
    }
}

// ---- the same with some work outside the lock, as real callers have -------

template <class Lock, class Unlock>
void contended_with_work(benchmark::State& st, Lock lock, Unlock unlock) {
    unsigned x = static_cast<unsigned>(st.thread_index()) + 1;
    for (auto _ : st) {
        lock();
        unlock();
        for (int i = 0; i < 32; ++i) x = x * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(x);
    }
}
void BM_mutex_contended_work_ours(benchmark::State& st) {
    contended_with_work(
        st, [] { contended_ours.raw().lock(); }, [] { contended_ours.raw().unlock(); });
}
void BM_mutex_contended_work_pthread(benchmark::State& st) {
    contended_with_work(
        st, [] { pthread_mutex_lock(&contended_pthread); },
        [] { pthread_mutex_unlock(&contended_pthread); });
}
void BM_mutex_contended_work_absl(benchmark::State& st) {
    contended_with_work(
        st, [] { contended_absl.Lock(); }, [] { contended_absl.Unlock(); });
}

// ---- read-mostly reader-writer lock: 4 threads, one write in 64 ----------

struct Table {
    long slots[8];
};
zs::sync::nonpoison::RwLock<Table> rw_ours{Table{}};
pthread_rwlock_t rw_pthread = PTHREAD_RWLOCK_INITIALIZER;
Table rw_pthread_v{};
absl::Mutex rw_absl;
Table rw_absl_v{};

template <class Read, class Write>
void read_mostly(benchmark::State& st, Read read, Write write) {
    unsigned i = static_cast<unsigned>(st.thread_index()) * 7919u;
    long sum = 0;
    for (auto _ : st) {
        if ((++i & 63) == 0)
            write(i & 7);
        else
            sum += read(i & 7);
    }
    benchmark::DoNotOptimize(sum);
}
void BM_rwlock_read_mostly_ours(benchmark::State& st) {
    read_mostly(
        st, [](unsigned k) { return rw_ours.read()->slots[k]; },
        [](unsigned k) { rw_ours.write()->slots[k] += 1; });
}
void BM_rwlock_read_mostly_pthread(benchmark::State& st) {
    read_mostly(
        st,
        [](unsigned k) {
            pthread_rwlock_rdlock(&rw_pthread);
            long v = rw_pthread_v.slots[k];
            pthread_rwlock_unlock(&rw_pthread);
            return v;
        },
        [](unsigned k) {
            pthread_rwlock_wrlock(&rw_pthread);
            rw_pthread_v.slots[k] += 1;
            pthread_rwlock_unlock(&rw_pthread);
        });
}
void BM_rwlock_read_mostly_absl(benchmark::State& st) {
    read_mostly(
        st,
        [](unsigned k) {
            absl::ReaderMutexLock l(&rw_absl);
            return rw_absl_v.slots[k];
        },
        [](unsigned k) {
            absl::MutexLock l(&rw_absl);
            rw_absl_v.slots[k] += 1;
        });
}

// ---- uncontended read lock + unlock ---------------------------------------

void BM_rwlock_read_uncontended_ours(benchmark::State& st) {
    long sum = 0;
    for (auto _ : st) sum += rw_ours.read()->slots[0];
    benchmark::DoNotOptimize(sum);
}
void BM_rwlock_read_uncontended_pthread(benchmark::State& st) {
    long sum = 0;
    for (auto _ : st) {
        pthread_rwlock_rdlock(&rw_pthread);
        sum += rw_pthread_v.slots[0];
        pthread_rwlock_unlock(&rw_pthread);
    }
    benchmark::DoNotOptimize(sum);
}
void BM_rwlock_read_uncontended_absl(benchmark::State& st) {
    long sum = 0;
    for (auto _ : st) {
        absl::ReaderMutexLock l(&rw_absl);
        sum += rw_absl_v.slots[0];
    }
    benchmark::DoNotOptimize(sum);
}

// ---- a completed once ------------------------------------------------------

int once_runs = 0;
void count_run() { ++once_runs; }

void BM_once_done_ours(benchmark::State& st) {
    static constinit zs::sync::Once once;
    for (auto _ : st) {
        once.call_once(count_run);
        benchmark::ClobberMemory();
    }
}
void BM_once_done_pthread(benchmark::State& st) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    for (auto _ : st) {
        pthread_once(&once, count_run);
        benchmark::ClobberMemory();
    }
}
void BM_once_done_absl(benchmark::State& st) {
    static absl::once_flag once;
    for (auto _ : st) {
        absl::call_once(once, count_run);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_mutex_uncontended_ours);
BENCHMARK(BM_mutex_uncontended_pthread);
BENCHMARK(BM_mutex_uncontended_absl);
BENCHMARK(BM_mutex_contended_ours)->Threads(4)->UseRealTime();
BENCHMARK(BM_mutex_contended_pthread)->Threads(4)->UseRealTime();
BENCHMARK(BM_mutex_contended_absl)->Threads(4)->UseRealTime();
BENCHMARK(BM_mutex_contended_work_ours)->Threads(4)->UseRealTime();
BENCHMARK(BM_mutex_contended_work_pthread)->Threads(4)->UseRealTime();
BENCHMARK(BM_mutex_contended_work_absl)->Threads(4)->UseRealTime();
BENCHMARK(BM_rwlock_read_uncontended_ours);
BENCHMARK(BM_rwlock_read_uncontended_pthread);
BENCHMARK(BM_rwlock_read_uncontended_absl);
BENCHMARK(BM_rwlock_read_mostly_ours)->Threads(4)->UseRealTime();
BENCHMARK(BM_rwlock_read_mostly_pthread)->Threads(4)->UseRealTime();
BENCHMARK(BM_rwlock_read_mostly_absl)->Threads(4)->UseRealTime();
BENCHMARK(BM_once_done_ours);
BENCHMARK(BM_once_done_pthread);
BENCHMARK(BM_once_done_absl);

}  // namespace

int main(int argc, char** argv) {
    // Debian builds Abseil with deadlock detection on; it is not part of the
    // lock's cost.
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    std::vector<zelk_bench::Pair> pairs;
    const struct {
        const char* name;
        const char* ours;
        const char* base;
    } groups[] = {
        {"mutex_uncontended", "BM_mutex_uncontended_ours", "BM_mutex_uncontended_"},
        {"mutex_contended_4t", "BM_mutex_contended_ours/real_time/threads:4",
         "BM_mutex_contended_"},
        {"mutex_contended_work_4t", "BM_mutex_contended_work_ours/real_time/threads:4",
         "BM_mutex_contended_work_"},
        {"rwlock_read_uncontended", "BM_rwlock_read_uncontended_ours",
         "BM_rwlock_read_uncontended_"},
        {"rwlock_read_mostly_4t", "BM_rwlock_read_mostly_ours/real_time/threads:4",
         "BM_rwlock_read_mostly_"},
        {"once_done", "BM_once_done_ours", "BM_once_done_"},
    };
    for (const auto& g : groups) {
        std::string suffix =
            std::string(g.ours).find("threads") != std::string::npos ? "/real_time/threads:4" : "";
        for (const char* peer : {"pthread", "absl"})
            pairs.push_back(
                {std::string(g.name) + "_vs_" + peer, g.ours, std::string(g.base) + peer + suffix});
    }
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
