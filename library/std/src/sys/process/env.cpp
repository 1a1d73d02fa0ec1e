/*
 * Records edits to an environment and merges them with the parent's on request. The edits touch
 * only the map and the flags; the parent's variables are read at capture time, so changes made to
 * them in between are seen.
 */
#include "std/src/sys/process/env.hpp"

#include "std/src/sys/env/unix.hpp"

namespace zelk::std::sys::process::env {

void CommandEnv::maybe_saw_path(OsStr key) {
    if (key == OsStr("PATH")) saw_path_ = true;
}

void CommandEnv::set(OsStr key, OsStr value) {
    maybe_saw_path(key);
    vars_.insert(OsString::from(key), Some(OsString::from(value)));
}

void CommandEnv::remove(OsStr key) {
    maybe_saw_path(key);
    if (clear_) {
        // Nothing is inherited after a clear, so dropping the entry is enough. Otherwise a none
        // value stays as a marker that makes capture delete the parent's variable.
        vars_.remove(key);
    } else {
        vars_.insert(OsString::from(key), Option<OsString>(None));
    }
}

void CommandEnv::clear() {
    clear_ = true;
    vars_.clear();
}

EnvMap CommandEnv::capture() const {
    EnvMap result;
    if (!clear_) {
        Vec<sys::env::unix::Var> parent = sys::env::unix::vars();
        for (usize i = 0; i < parent.len(); ++i) {
            sys::env::unix::Var& v = parent.as_mut_ptr()[i];
            result.insert(::std::move(v.name), Some(::std::move(v.value)));
        }
    }
    // Runs after the parent's variables are in, so that the recorded changes win.
    for (auto kv : vars_) {
        if (kv.value.is_some()) {
            result.insert(kv.key, Some(OsString(*kv.value)));
        } else {
            result.remove(kv.key.as_os_str());
        }
    }
    return result;
}

Option<EnvMap> CommandEnv::capture_if_changed() const {
    if (is_unchanged()) return None;
    return Some(capture());
}

core::fmt::Result fmt_debug(const CommandEnv& e, core::fmt::Formatter& f) {
    return f.debug_struct("CommandEnv")
        .field("clear", e.is_cleared())
        .field("vars", e.vars())
        .finish();
}

}  // namespace zelk::std::sys::process::env
