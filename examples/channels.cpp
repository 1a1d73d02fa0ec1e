// Threads that talk: four producers send numbered jobs through a channel to
// two consumers, which add what they receive to a shared total. The channel
// here is a queue behind a mutex and a condition variable, with a count of
// open senders so that receivers know when to stop.
#include "zelk/zelk.hpp"

namespace {

using zelk::Option;
using zelk::Vec;
using zelk::alloc::sync::Arc;
using zelk::std::println;
using zelk::std::sync::Condvar;
using zelk::std::sync::Mutex;
namespace thread = zelk::std::thread;

struct Queue {
    Vec<zelk::u64> items;
    zelk::usize head = 0;
    zelk::usize senders = 0;
};

class Channel {
public:
    explicit Channel(zelk::usize senders) : queue_(Queue{Vec<zelk::u64>(), 0, senders}) {}

    void send(zelk::u64 v) {
        queue_.lock().unwrap()->items.push(v);
        ready_.notify_one();
    }
    // The last sender to close wakes every receiver.
    void close_sender() {
        if (--queue_.lock().unwrap()->senders == 0) ready_.notify_all();
    }
    // The next item, or nothing once the queue is empty and every sender closed.
    Option<zelk::u64> recv() {
        auto q = ready_
                     .wait_while(queue_.lock().unwrap(),
                                 [](Queue& s) { return s.head == s.items.len() && s.senders > 0; })
                     .unwrap();
        if (q->head == q->items.len()) return zelk::None;
        return zelk::Some(q->items[q->head++]);
    }

private:
    Mutex<Queue> queue_;
    Condvar ready_;
};

int program() {
    constexpr zelk::u64 PRODUCERS = 4, JOBS = 250;
    auto channel = Arc<Channel>::make(PRODUCERS);
    auto total = Arc<Mutex<zelk::u64>>::make(0u);

    println<"== {} producers send {} jobs each to 2 consumers">(PRODUCERS, JOBS);
    Vec<thread::JoinHandle<zelk::u64>> producers;
    for (zelk::u64 p = 0; p < PRODUCERS; ++p) {
        producers.push(thread::spawn([channel, p] {
            for (zelk::u64 j = 1; j <= JOBS; ++j) channel->send(p * 1000 + j);
            channel->close_sender();
            return JOBS;
        }));
    }
    Vec<thread::JoinHandle<zelk::u64>> consumers;
    for (int c = 0; c < 2; ++c) {
        consumers.push(thread::spawn([channel, total] {
            zelk::u64 received = 0;
            while (auto job = channel->recv()) {
                *total->lock().unwrap() += *job;
                ++received;
            }
            return received;
        }));
    }

    zelk::u64 sent = 0, received = 0;
    for (auto& h : producers) sent += std::move(h).join().unwrap();
    for (auto& h : consumers) received += std::move(h).join().unwrap();
    // Each producer p sends p*1000 + 1 ... p*1000 + JOBS.
    zelk::u64 expected = 0;
    for (zelk::u64 p = 0; p < PRODUCERS; ++p) expected += p * 1000 * JOBS + JOBS * (JOBS + 1) / 2;
    println<"sent {}, received {}">(sent, received);
    println<"total {} (expected {})">(*total->lock().unwrap(), expected);
    return *total->lock().unwrap() == expected && sent == received ? 0 : 1;
}

}  // namespace

ZELK_MAIN(program)
