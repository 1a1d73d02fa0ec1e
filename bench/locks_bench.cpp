// Locks and one-time initialisation against pthread and Abseil.
#include <absl/base/call_once.h>
#include <absl/synchronization/mutex.h>
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <thread>

#include "std/src/sync/nonpoison/condvar.hpp"
#include "std/src/sync/nonpoison/mutex.hpp"
#include "std/src/sync/nonpoison/rwlock.hpp"
#include "std/src/sync/once.hpp"
#include "std/src/sync/once_lock.hpp"
#include "std/src/sync/poison/mutex.hpp"
#include "support/ratio.hpp"

namespace {

namespace zs = zelk::std;

// ---- uncontended lock + unlock -------------------------------------------

void BM_mutex_uncontended_ours(benchmark::State& st) {
    static zs::sync::poison::Mutex<long> m(0);
    for (auto _ : st) {
        // The guard is a local of the loop body, so the unlock happens at the end of each
        // iteration and is timed with the lock.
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
    // Using the counter after the loop keeps the compiler from treating the additions as dead
    // code.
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
// These locks are at namespace scope so that the four benchmark threads meet on the same object.
// Each counter is touched only while its own lock is held.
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
    // Each thread starts from a different value, 1 to 4 with four threads. The critical section is
    // empty; the 32 multiply-and-add steps run between unlock and the next lock, and handing x to
    // DoNotOptimize keeps them from being removed.
    unsigned x = static_cast<unsigned>(st.thread_index()) + 1;
    for (auto _ : st) {
        lock();
        unlock();
        for (int i = 0; i < 32; ++i) x = x * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(x);
    }
}
void BM_mutex_contended_work_ours(benchmark::State& st) {
    // Goes through raw() and so takes no guard: the two lambdas must be called as a pair, which
    // contended_with_work does. It is the same mutex that the plain contended benchmark uses.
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
    // The offset staggers the writes of the threads. 7919 & 63 is 47, so the four threads start at
    // 0, 47, 30 and 13 within the cycle of 64, and their first writes come in iterations 64, 17,
    // 34 and 51.
    unsigned i = static_cast<unsigned>(st.thread_index()) * 7919u;
    long sum = 0;
    for (auto _ : st) {
        // One iteration in 64 writes. The mask i & 7 keeps the index within the eight slots of
        // Table, whatever value i wraps to.
        if ((++i & 63) == 0)
            write(i & 7);
        else
            sum += read(i & 7);
    }
    benchmark::DoNotOptimize(sum);
}
void BM_rwlock_read_mostly_ours(benchmark::State& st) {
    // The guard is a temporary that lives to the end of the full expression, so the slot is read
    // or changed under the lock and the lambda returns a plain long.
    read_mostly(
        st, [](unsigned k) { return rw_ours.read()->slots[k]; },
        [](unsigned k) { rw_ours.write()->slots[k] += 1; });
}
void BM_rwlock_read_mostly_pthread(benchmark::State& st) {
    read_mostly(
        st,
        [](unsigned k) {
            pthread_rwlock_rdlock(&rw_pthread);
            // The value is copied out while the read lock is held; reading the slot after the
            // unlock would race with a writer.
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
            // The return value is copied before the destructor of l releases the lock.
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
    // Uses the same lock as the read-mostly benchmark, but from one thread and without writers, so
    // what is timed is the bare cost of taking and releasing it.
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

// ---- a completed once: eight of them per iteration, so that the checks and
// not the benchmark loop's own branch layout are measured ----------------

int once_runs = 0;
// Has a side effect on a global, so the callback is not an empty function. Each once object runs
// it a single time, however often the benchmark function is entered.
void count_run() { ++once_runs; }

void BM_once_done_ours(benchmark::State& st) {
    static constinit zs::sync::Once once[8];
    // Completes all eight before the timed loop, so the loop sees only finished ones. The array is
    // static, so later calls of this function find them finished already.
    for (auto& o : once) o.call_once(count_run);
    for (auto _ : st) {
        for (auto& o : once) o.call_once(count_run);
        // Tells the compiler that memory may have changed, so it has to check the once states
        // again in the next iteration and cannot carry the earlier answer over.
        benchmark::ClobberMemory();
    }
}
void BM_once_done_pthread(benchmark::State& st) {
    static pthread_once_t once[8] = {PTHREAD_ONCE_INIT, PTHREAD_ONCE_INIT, PTHREAD_ONCE_INIT,
                                     PTHREAD_ONCE_INIT, PTHREAD_ONCE_INIT, PTHREAD_ONCE_INIT,
                                     PTHREAD_ONCE_INIT, PTHREAD_ONCE_INIT};
    // There is no separate first pass here: the first iteration ever run calls count_run eight
    // times, and the later ones take the finished path.
    for (auto _ : st) {
        for (auto& o : once) pthread_once(&o, count_run);
        benchmark::ClobberMemory();
    }
}
void BM_once_done_absl(benchmark::State& st) {
    static absl::once_flag once[8];
    for (auto _ : st) {
        for (auto& o : once) absl::call_once(o, count_run);
        benchmark::ClobberMemory();
    }
}

// ---- uncontended write lock: 1024 lock-and-release per timed call ----------

constexpr int BATCH = 1024;

void BM_rwlock_write_uncontended_vs_pthread(benchmark::State& st) {
    // Static, so that the lambdas can use these objects without capturing them.
    static zs::sync::nonpoison::RwLock<long> ours{0};
    static pthread_rwlock_t peer = PTHREAD_RWLOCK_INITIALIZER;
    static long peer_v = 0;
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(
        st,
        [] {
            // The temporary guard is released at the end of the statement, so each step is one
            // full lock and unlock.
            for (int i = 0; i < BATCH; ++i) *ours.write() += 1;
            benchmark::ClobberMemory();
        },
        [] {
            for (int i = 0; i < BATCH; ++i) {
                pthread_rwlock_wrlock(&peer);
                peer_v += 1;
                pthread_rwlock_unlock(&peer);
            }
            benchmark::ClobberMemory();
        },
        BATCH, "pthread_ns");
}
BENCHMARK(BM_rwlock_write_uncontended_vs_pthread);

// ---- an initialised once-cell read, against a function-local static ---------

long initial_value() { return 42; }
long peer_static() {
    static long v = initial_value();
    return v;
}
void BM_oncelock_get_vs_local_static(benchmark::State& st) {
    static zs::sync::OnceLock<long> ours;
    (void)ours.get_or_init(initial_value);
    // The cell above and this static are both initialised before timing starts, so neither side
    // pays for its first call. The loop below also relies on it, since it dereferences the result
    // of get() without a check.
    benchmark::DoNotOptimize(peer_static());
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(
        st,
        [] {
            long sum = 0;
            for (int i = 0; i < BATCH; ++i) {
                sum += *ours.get();
                // Placed inside the loop so that the value is loaded again in each step; otherwise
                // the compiler could read it once and multiply.
                benchmark::ClobberMemory();
            }
            benchmark::DoNotOptimize(sum);
        },
        [] {
            long sum = 0;
            for (int i = 0; i < BATCH; ++i) {
                sum += peer_static();
                benchmark::ClobberMemory();
            }
            benchmark::DoNotOptimize(sum);
        },
        BATCH, "local_static_ns");
}
BENCHMARK(BM_oncelock_get_vs_local_static);

// ---- condition-variable ping-pong: a partner thread takes turns with the
// benchmark's thread through a flag under a mutex ----------------------------

class OursPingPong {
public:
    // The thread starts running here and uses m_ and cv_ at once. Members are built in order of
    // declaration, so partner_ has to stay the last one.
    OursPingPong() : partner_([this] { run(); }) {}
    ~OursPingPong() {
        {
            // The inner block releases the guard before the join. The partner needs the mutex to
            // wake up and see -1, so joining with the lock held would never finish.
            auto g = m_.lock();
            *g = -1;
        }
        cv_.notify_one();
        partner_.join();
    }
    // The flag is 0 while the partner waits, 1 when it is the partner's turn and -1 to stop. A
    // round sets 1, wakes the partner and sleeps; the partner sets 0 and signals, which lets the
    // caller go on. Must not be called from two threads at once, as there is one flag and a single
    // wake-up per turn.
    void round_trip() {
        auto g = m_.lock();
        *g = 1;
        cv_.notify_one();
        cv_.wait_while(g, [](int t) { return t == 1; });
    }

private:
    void run() {
        auto g = m_.lock();
        for (;;) {
            // Waits on the flag and not on the signal alone, so a wake-up without a change of turn
            // has no effect.
            cv_.wait_while(g, [](int t) { return t == 0; });
            if (*g < 0) return;
            *g = 0;
            cv_.notify_one();
        }
    }
    zs::sync::nonpoison::Mutex<int> m_{0};
    zs::sync::nonpoison::Condvar cv_;
    std::thread partner_;
};

class PthreadPingPong {
public:
    PthreadPingPong() : partner_([this] { run(); }) {}
    ~PthreadPingPong() {
        // The stop value is stored under the mutex, so the partner cannot miss it between testing
        // turn_ and going to sleep.
        pthread_mutex_lock(&m_);
        turn_ = -1;
        pthread_cond_signal(&cv_);
        pthread_mutex_unlock(&m_);
        partner_.join();
    }
    void round_trip() {
        pthread_mutex_lock(&m_);
        turn_ = 1;
        pthread_cond_signal(&cv_);
        while (turn_ == 1) pthread_cond_wait(&cv_, &m_);
        pthread_mutex_unlock(&m_);
    }

private:
    void run() {
        pthread_mutex_lock(&m_);
        for (;;) {
            while (turn_ == 0) pthread_cond_wait(&cv_, &m_);
            // Leaves by break and not by return, because the mutex has to be unlocked by hand
            // below; in the other class the guard does that.
            if (turn_ < 0) break;
            turn_ = 0;
            pthread_cond_signal(&cv_);
        }
        pthread_mutex_unlock(&m_);
    }
    pthread_mutex_t m_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cv_ = PTHREAD_COND_INITIALIZER;
    // Same values as the flag in OursPingPong: 0 partner waits, 1 partner's turn, -1 stop.
    int turn_ = 0;
    std::thread partner_;
};

// Real time: the round trip is two wake-ups.
void BM_condvar_pingpong_vs_pthread(benchmark::State& st) {
    // Both partner threads exist for the whole benchmark, but the one whose side is not being
    // timed sleeps on its condition variable.
    OursPingPong ours;
    PthreadPingPong peer;
    zelk_bench::alternate(
        st, [&] { ours.round_trip(); }, [&] { peer.round_trip(); }, 1, "pthread_ns");
}
BENCHMARK(BM_condvar_pingpong_vs_pthread)->UseRealTime();

BENCHMARK(BM_mutex_uncontended_ours);
BENCHMARK(BM_mutex_uncontended_pthread);
BENCHMARK(BM_mutex_uncontended_absl);
// Real time is used because a thread blocked on a lock uses little CPU time, so its waiting would
// otherwise hardly show. The two settings add "/real_time/threads:4" to the name.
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
    // base is a name prefix that the loop below completes with the peer's name, so the peer
    // benchmarks have to end in "pthread" or "absl".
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
        // The threaded benchmarks carry the suffix in their names. For mutex_contended_4t and absl
        // the result is "BM_mutex_contended_absl/real_time/threads:4"; for once_done the suffix
        // stays empty. Six groups with two peers each give 12 rows.
        std::string suffix =
            std::string(g.ours).find("threads") != std::string::npos ? "/real_time/threads:4" : "";
        for (const char* peer : {"pthread", "absl"})
            pairs.push_back(
                {std::string(g.name) + "_vs_" + peer, g.ours, std::string(g.base) + peer + suffix});
    }
    for (const char* n : {"rwlock_write_uncontended_vs_pthread", "oncelock_get_vs_local_static"})
        pairs.push_back(zelk_bench::counter_pair(n));
    // Written out in full because UseRealTime makes "/real_time" part of this benchmark's name. It
    // names one benchmark, as both sides run inside it.
    pairs.push_back(
        {"condvar_pingpong_vs_pthread", "BM_condvar_pingpong_vs_pthread/real_time", "", "ratio"});
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
