// The environment changes a command carries: a flag to start from nothing
// and an ordered map from name to value, where no value means "remove".
#pragma once

#include <compare>

#include "alloc/src/collections/btree/map.hpp"
#include "core/src/fmt/mod.hpp"
#include "std/src/ffi/os_str.hpp"

namespace zelk::std::sys::process::env {

using ffi::os_str::OsStr;
using ffi::os_str::OsString;

// Names order by their bytes.
struct NameOrder {
    static Slice<const u8> bytes(OsStr s) { return s.as_bytes(); }
    static Slice<const u8> bytes(const OsString& s) { return s.as_bytes(); }
    template <class A, class B>
    ::std::weak_ordering operator()(const A& a, const B& b) const {
        return ::zelk::alloc::collections::btree::map::compare_bytes(bytes(a), bytes(b));
    }
};

using EnvMap =
    ::zelk::alloc::collections::btree::map::BTreeMap<OsString, Option<OsString>, NameOrder>;

class CommandEnv {
public:
    ZELK_EXPORT void set(OsStr key, OsStr value);
    ZELK_EXPORT void remove(OsStr key);
    ZELK_EXPORT void clear();

    bool is_cleared() const { return clear_; }
    bool have_changed_path() const { return saw_path_ || clear_; }
    bool is_unchanged() const { return !clear_ && vars_.is_empty(); }
    const EnvMap& vars() const { return vars_; }

    // The environment the child gets, in name order: none when it simply
    // inherits the parent's.
    ZELK_EXPORT Option<EnvMap> capture_if_changed() const;
    // The same, always resolved.
    ZELK_EXPORT EnvMap capture() const;

private:
    void maybe_saw_path(OsStr key);
    bool clear_ = false;
    bool saw_path_ = false;
    EnvMap vars_;
};

// CommandEnv { clear: false, vars: {"A": Some("b")} }.
ZELK_EXPORT core::fmt::Result fmt_debug(const CommandEnv& e, core::fmt::Formatter& f);

// The changes in name order, as (name, optional value).
class CommandEnvs {
public:
    struct Item {
        OsStr key;
        Option<OsStr> value;
    };
    explicit CommandEnvs(const EnvMap& m) : it_(m.iter()), len_(m.len()) {}
    Option<Item> next() {
        auto kv = it_.next();
        if (kv.is_none()) return None;
        --len_;
        const Option<OsString>& v = (*kv).value;
        return Some(Item{(*kv).key.as_os_str(),
                         v.is_some() ? Option<OsStr>((*v).as_os_str()) : Option<OsStr>(None)});
    }
    usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }

private:
    EnvMap::Iter it_;
    usize len_;
};

}  // namespace zelk::std::sys::process::env
