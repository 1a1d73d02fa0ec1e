#include "std/src/sync/mpmc/context.hpp"

#include "std/src/sync/mpmc/waker.hpp"
#include "std/src/sys/thread_local/native/eager.hpp"
#include "std/src/thread/current.hpp"

namespace zelk::std::sync::mpmc::context {

namespace {

using ::zelk::alloc::sync::Arc;

// The cached context as one reference from `Arc::into_raw`, or null (none
// made yet, or lent out to a `with` on this thread).
void drop_cached(const Inner*& p) {
    if (p != nullptr) Arc<Inner> dropped = Arc<Inner>::from_raw(::std::exchange(p, nullptr));
}
constinit thread_local sys::thread_local_::native::eager::Storage<const Inner*, &drop_cached>
    CONTEXT{nullptr};

}  // namespace

Context Context::new_() {
    return Context(Arc<Inner>::make(Selected::WAITING, nullptr,
                                    thread::current::current_or_unnamed(),
                                    waker::current_thread_id()));
}

Context detail::take_cached() {
    const Inner** slot = CONTEXT.get();
    if (slot == nullptr || *slot == nullptr) return Context::new_();
    Context cx(Arc<Inner>::from_raw(::std::exchange(*slot, nullptr)));
    cx.reset();
    return cx;
}

void detail::put_back(Context cx) {
    const Inner** slot = CONTEXT.get();
    if (slot == nullptr) return;
    // A context cached by a nested `with` meanwhile gives way to this one.
    drop_cached(*slot);
    *slot = Arc<Inner>::into_raw(::std::move(cx.inner_));
}

Selected Context::wait_until(Option<Instant> deadline) const {
    for (;;) {
        Selected sel = selected();
        if (sel != Selected::waiting()) return sel;
        if (deadline.is_none()) {
            inner_->thread.park();
            continue;
        }
        Instant now = Instant::now();
        if (now < *deadline) {
            inner_->thread.park_timeout(*deadline - now);
            continue;
        }
        auto r = try_select(Selected::aborted());
        return r.is_ok() ? Selected::aborted() : r.error();
    }
}

}  // namespace zelk::std::sync::mpmc::context
