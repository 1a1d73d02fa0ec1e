// The platform command: what the child runs, with which arguments,
// environment, streams and credentials, and the plans for its streams.
#pragma once

#include "alloc/src/boxed.hpp"
#include "alloc/src/ffi/c_str.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/dyn.hpp"
#include "std/src/path.hpp"
#include "std/src/sys/fd/unix.hpp"
#include "std/src/sys/process/env.hpp"

namespace zelk::std::sys::process::unix::common {

using core::ffi::CStr;
using env::CommandEnv;
using fd::unix::FileDesc;
using ffi::os_str::OsStr;
using ffi::os_str::OsString;
using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using ::zelk::alloc::ffi::c_str::CString;

// An argv or envp array: owned C strings followed by a null pointer.
class CStringArray {
public:
    explicit CStringArray(CString first) {
        ptrs_.push(::std::move(first).into_raw());
        ptrs_.push(nullptr);
    }
    static CStringArray with_capacity(usize n) { return CStringArray(n); }
    CStringArray(CStringArray&&) = default;
    CStringArray& operator=(CStringArray&& o) {
        if (this != &o) {
            free_strings();
            ptrs_ = ::std::move(o.ptrs_);
        }
        return *this;
    }
    ~CStringArray() { free_strings(); }

    ZELK_EXPORT void push(CString s);
    // Replaces entry `i` (0 is argv[0]), freeing the old string.
    ZELK_EXPORT void set(usize i, CString s);
    usize len() const { return ptrs_.len() - 1; }
    CStr get(usize i) const { return CStr::from_ptr(ptrs_[i]); }
    char* const* as_ptr() const { return const_cast<char* const*>(ptrs_.as_ptr()); }

private:
    ZELK_EXPORT void free_strings();
    explicit CStringArray(usize n) : ptrs_(Vec<char*>::with_capacity(n + 1)) {
        ptrs_.push(nullptr);
    }
    Vec<char*> ptrs_;
};

// ["ls", "-l"].
ZELK_EXPORT core::fmt::Result fmt_debug(const CStringArray& a, core::fmt::Formatter& f);

// The plan for one standard stream of the child.
class Stdio {
public:
    enum class Kind : u8 { Inherit, Null, MakePipe, Fd, StaticFd };
    static Stdio inherit() { return Stdio(Kind::Inherit, -1); }
    static Stdio null() { return Stdio(Kind::Null, -1); }
    static Stdio make_pipe() { return Stdio(Kind::MakePipe, -1); }
    static Stdio fd(OwnedFd fd) {
        return Stdio(Kind::Fd, static_cast<OwnedFd&&>(fd).into_raw_fd());
    }
    // One of the parent's own standard streams, borrowed.
    static Stdio static_fd(BorrowedFd fd) { return Stdio(Kind::StaticFd, fd.as_raw_fd()); }

    Stdio(Stdio&& o) : kind_(o.kind_), fd_(o.fd_) { o.kind_ = Kind::Inherit, o.fd_ = -1; }
    Stdio& operator=(Stdio&& o) {
        if (this != &o) {
            drop();
            kind_ = o.kind_;
            fd_ = o.fd_;
            o.kind_ = Kind::Inherit;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Stdio() { drop(); }

    Kind kind() const { return kind_; }
    i32 raw_fd() const { return fd_; }

private:
    Stdio(Kind k, i32 fd) : kind_(k), fd_(fd) {}
    void drop() {
        if (kind_ == Kind::Fd) OwnedFd owned = OwnedFd::from_raw_fd(fd_);
    }
    Kind kind_;
    i32 fd_;
};

ZELK_EXPORT core::fmt::Result fmt_debug(const Stdio& s, core::fmt::Formatter& f);

// What the child does with one stream: leave it, or dup2 a descriptor onto
// it. An owned descriptor was made for this spawn and is closed after it.
struct ChildStdio {
    enum class Kind : u8 { Inherit, Explicit, Owned };
    Kind kind = Kind::Inherit;
    i32 fd = -1;
    Option<FileDesc> owned;
};

// The parent's ends of the pipes: -1 when absent.
struct StdioPipes {
    Option<FileDesc> stdin, stdout, stderr;
};

struct ChildPipes {
    ChildStdio stdin, stdout, stderr;
};

// A callback run in the child between fork and exec.
struct PreExecVTable {
    core::dyn::Header header;
    io::Result<void> (*call)(void* self);
};
using PreExec = ::zelk::alloc::boxed::DynBox<PreExecVTable>;
template <class F>
inline constexpr PreExecVTable PRE_EXEC_VTABLE_FOR{
    core::dyn::header_for<F>(),
    [](void* self) -> io::Result<void> { return (*static_cast<F*>(self))(); }};

class Command {
public:
    ZELK_EXPORT explicit Command(OsStr program);
    Command(Command&&) = default;
    Command& operator=(Command&&) = default;

    ZELK_EXPORT void arg(OsStr a);
    ZELK_EXPORT void set_arg_0(OsStr a);
    ZELK_EXPORT void cwd(OsStr dir);
    ZELK_EXPORT void chroot(OsStr dir);
    void uid(u32 id) { uid_ = Some(id); }
    void gid(u32 id) { gid_ = Some(id); }
    ZELK_EXPORT void groups(Slice<const u32> list);
    void pgroup(i32 pg) { pgroup_ = Some(pg); }
    void setsid(bool v) { setsid_ = v; }
    void create_pidfd(bool v) { create_pidfd_ = v; }
    template <class F>
    void pre_exec(F f) {
        closures_.push(PreExec::new_(static_cast<F&&>(f), &PRE_EXEC_VTABLE_FOR<F>));
    }
    void stdin(Stdio s) { stdin_ = Some(::std::move(s)); }
    void stdout(Stdio s) { stdout_ = Some(::std::move(s)); }
    void stderr(Stdio s) { stderr_ = Some(::std::move(s)); }
    CommandEnv& env_mut() { return env_; }

    CStr get_program_cstr() const { return program_.as_c_str(); }
    OsStr get_program() const { return os(program_.as_c_str()); }
    const CStringArray& get_argv() const { return args_; }
    OsStr get_arg(usize i) const { return os(args_.get(i)); }
    const CommandEnv& env() const { return env_; }
    env::CommandEnvs get_envs() const { return env::CommandEnvs(env_.vars()); }
    Option<OsStr> get_current_dir() const {
        if (cwd_.is_none()) return None;
        return Some(os((*cwd_).as_c_str()));
    }
    const Option<CString>& get_cwd() const { return cwd_; }
    const Option<CString>& get_chroot() const { return chroot_; }
    const Option<u32>& get_uid() const { return uid_; }
    const Option<u32>& get_gid() const { return gid_; }
    const Option<Vec<u32>>& get_groups() const { return groups_; }
    const Option<i32>& get_pgroup() const { return pgroup_; }
    bool get_setsid() const { return setsid_; }
    bool get_create_pidfd() const { return create_pidfd_; }
    bool saw_nul() const { return saw_nul_; }
    const Option<Stdio>& get_stdin() const { return stdin_; }
    const Option<Stdio>& get_stdout() const { return stdout_; }
    const Option<Stdio>& get_stderr() const { return stderr_; }
    Vec<PreExec>& closures() { return closures_; }
    bool has_closures() const { return !closures_.is_empty(); }

    // The environment array for the child; none when it inherits the
    // parent's unchanged. An entry with a NUL byte is left out and flagged.
    ZELK_EXPORT Option<CStringArray> capture_env();
    // Opens what the three plans need; `default_plan` fills the unset ones
    // (stdin only when `needs_stdin`, otherwise it reads /dev/null).
    ZELK_EXPORT io::Result<void> setup_io(const Stdio& default_plan, bool needs_stdin,
                                          StdioPipes& ours, ChildPipes& theirs) const;

    static OsStr os(CStr s) { return OsStr(s.to_bytes()); }

private:
    CString make(OsStr s);
    CStringArray args_;
    Vec<PreExec> closures_;
    Option<u32> uid_;
    Option<u32> gid_;
    Option<i32> pgroup_;
    Option<Stdio> stdin_, stdout_, stderr_;
    CommandEnv env_;
    CString program_;
    Option<CString> cwd_;
    Option<CString> chroot_;
    Option<Vec<u32>> groups_;
    bool saw_nul_ = false;
    bool create_pidfd_ = false;
    bool setsid_ = false;
};

// The alternate form is a struct; the plain form reads like a shell line:
// cd "/tmp" && env -i FOO="bar" "ls" "-l".
ZELK_EXPORT core::fmt::Result fmt_debug(const Command& c, core::fmt::Formatter& f);

}  // namespace zelk::std::sys::process::unix::common
