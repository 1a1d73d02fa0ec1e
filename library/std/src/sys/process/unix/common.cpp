/*
 * Turns the description of a command into what a spawn needs: null-terminated argument and
 * environment arrays, and open descriptors for the three standard streams. Strings are converted
 * to C strings as they are set, whereas the environment and the streams are resolved only when
 * capture_env and setup_io are called. Stream setup fills two structures, one for the child's side
 * and one for the parent's pipe ends, and their owned descriptors close when they drop. The rest
 * prints a command for debugging, as a struct or as a shell-like line.
 */
#include "std/src/sys/process/unix/common.hpp"

#include <errno.h>
#include <fcntl.h>

#include "core/src/fmt/rt.hpp"
#include "std/src/sys/pal/unix/cvt.hpp"
#include "std/src/sys/pipe/unix.hpp"

namespace zelk::std::sys::process::unix::common {

namespace {

using io::Error;

CString placeholder() { return CString::new_(Str("<string-with-nul>")).unwrap(); }

io::Result<FileDesc> open_null(bool readable) {
    int fd = pal::unix::cvt_r(
        [&] { return ::open("/dev/null", (readable ? O_RDONLY : O_WRONLY) | O_CLOEXEC); });
    if (fd == -1) return Err(Error::last_os_error());
    return Ok(FileDesc::from_raw_fd(fd));
}

io::Result<FileDesc> dup_cloexec(i32 fd) {
    // The kernel picks the lowest free descriptor at or above 3: with 0 to 5 open, a copy of 1
    // becomes 6.
    int r = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (r == -1) return Err(Error::last_os_error());
    return Ok(FileDesc::from_raw_fd(r));
}

// One plan made real: the child's side and, for a pipe, the parent's end.
io::Result<void> to_child_stdio(const Stdio& s, bool readable, ChildStdio& child,
                                Option<FileDesc>& ours) {
    switch (s.kind()) {
        case Stdio::Kind::Inherit:
            child.kind = ChildStdio::Kind::Inherit;
            return Ok();
        case Stdio::Kind::Null: {
            auto fd = open_null(readable);
            if (fd.is_err()) return Err(::std::move(fd.error()));
            child.kind = ChildStdio::Kind::Owned;
            // The number is noted before the owner moves into child.owned; it stays valid only as
            // long as that owner lives.
            child.fd = fd.value().as_raw_fd();
            child.owned = Some(::std::move(fd.value()));
            return Ok();
        }
        case Stdio::Kind::MakePipe: {
            auto p = pipe::unix::pipe();
            if (p.is_err()) return Err(::std::move(p.error()));
            // `readable` is seen from the child: for its stdin the child takes the read end and
            // the parent keeps the write end, and for output the reverse.
            FileDesc theirs = readable ? ::std::move(p.value().read) : ::std::move(p.value().write);
            FileDesc mine = readable ? ::std::move(p.value().write) : ::std::move(p.value().read);
            child.kind = ChildStdio::Kind::Owned;
            child.fd = theirs.as_raw_fd();
            child.owned = Some(::std::move(theirs));
            ours = Some(::std::move(mine));
            return Ok();
        }
        case Stdio::Kind::Fd:
            // Above 2 the descriptor is used as it is and the Stdio plan still owns it, so the
            // plan must outlive the child's use of child.fd. From 0 to 2 it needs a copy, as a
            // static one does.
            if (s.raw_fd() > 2) {
                child.kind = ChildStdio::Kind::Explicit;
                child.fd = s.raw_fd();
                return Ok();
            }
            [[fallthrough]];
        case Stdio::Kind::StaticFd: {
            // A copy at 3 or above, so that the dup2 sequence onto 0, 1 and 2
            // never overwrites a descriptor that a later step still reads.
            auto fd = dup_cloexec(s.raw_fd());
            if (fd.is_err()) return Err(::std::move(fd.error()));
            child.kind = ChildStdio::Kind::Owned;
            child.fd = fd.value().as_raw_fd();
            child.owned = Some(::std::move(fd.value()));
            return Ok();
        }
    }
    __builtin_unreachable();
}

}  // namespace

void CStringArray::free_strings() {
    // Each turn takes back one string and frees it at the end of the body. The bound leaves out
    // the final null and also holds for an empty vector, where len - 1 would wrap.
    for (usize i = 0; i + 1 < ptrs_.len(); ++i) CString owned = CString::from_raw(ptrs_[i]);
    ptrs_.clear();
}

void CStringArray::push(CString s) {
    // Overwrites the terminator and then adds a new one: ["ls", null] becomes ["ls", "-l", null].
    ptrs_[ptrs_.len() - 1] = ::std::move(s).into_raw();
    ptrs_.push(nullptr);
}

// `i` must be below len(), since the slot at len() is the terminator. The old string is freed on
// return, so a CStr obtained earlier from get(i) no longer points to live memory.
void CStringArray::set(usize i, CString s) {
    CString old = CString::from_raw(ptrs_[i]);
    ptrs_[i] = ::std::move(s).into_raw();
}

core::fmt::Result fmt_debug(const CStringArray& a, core::fmt::Formatter& f) {
    auto l = f.debug_list();
    for (usize i = 0; i < a.len(); ++i) l.entry(a.get(i));
    return l.finish();
}

core::fmt::Result fmt_debug(const Stdio& s, core::fmt::Formatter& f) {
    switch (s.kind()) {
        case Stdio::Kind::Inherit:
            return f.write_str("Inherit");
        case Stdio::Kind::Null:
            return f.write_str("Null");
        case Stdio::Kind::MakePipe:
            return f.write_str("MakePipe");
        case Stdio::Kind::Fd: {
            // Borrowed, because an owning wrapper would close the descriptor after printing it.
            auto fd = BorrowedFd::borrow_raw(s.raw_fd());
            return f.write_fmt(core::fmt::format_args<"Fd(OwnedFd {{ fd: {} }})">(fd.as_raw_fd()));
        }
        case Stdio::Kind::StaticFd: {
            auto fd = BorrowedFd::borrow_raw(s.raw_fd());
            return f.debug_tuple("StaticFd").field(fd).finish();
        }
    }
    return core::fmt::OK;
}

// A C string cannot hold an interior NUL, so such input is replaced by a placeholder; an argument
// thus keeps its position and the ones after it do not shift.
CString Command::make(OsStr s) {
    auto c = CString::new_(s.as_bytes());
    if (c.is_ok()) return ::std::move(c.value());
    saw_nul_ = true;
    return placeholder();
}

Command::Command(OsStr program)
    : args_(CString::new_(Str("")).unwrap()),  // replaced below; the array needs an entry 0
      program_(make(program)) {
    // Members initialise in declaration order, args_ before program_, so entry 0 can take the
    // program's name only here. It is a separate copy, which lets set_arg_0 change the name the
    // child sees without changing the program.
    args_.set(0, program_.clone());
}

void Command::arg(OsStr a) { args_.push(make(a)); }
void Command::set_arg_0(OsStr a) { args_.set(0, make(a)); }
void Command::cwd(OsStr dir) { cwd_ = Some(make(dir)); }
void Command::chroot(OsStr dir) {
    chroot_ = Some(make(dir));
    // chroot(2) does not move the working directory, which could otherwise stay outside the new
    // root. A directory chosen through cwd wins, whether it was set before or after this call.
    if (cwd_.is_none()) cwd_ = Some(CString::new_(Str("/")).unwrap());
}
// An empty list is stored too, and so differs from never having set the groups.
void Command::groups(Slice<const u32> list) { groups_ = Some(Vec<u32>::from_slice(list)); }

Option<CStringArray> Command::capture_env() {
    Option<env::EnvMap> map = env_.capture_if_changed();
    if (map.is_none()) return None;
    CStringArray out = CStringArray::with_capacity((*map).len());
    for (auto kv : *map) {
        Slice<const u8> k = kv.key.as_bytes();
        // The dereference relies on capture leaving no entry without a value: removals are applied
        // there and do not reach this map.
        Slice<const u8> v = (*kv.value).as_bytes();
        Vec<u8> entry = Vec<u8>::with_capacity(k.len + v.len + 2);
        entry.extend_from_slice(k);
        entry.push('=');
        entry.extend_from_slice(v);
        auto c = CString::new_(Slice<const u8>{entry.as_ptr(), entry.len()});
        if (c.is_err()) {
            saw_nul_ = true;
            continue;
        }
        out.push(::std::move(c.value()));
    }
    return Some(::std::move(out));
}

io::Result<void> Command::setup_io(const Stdio& default_plan, bool needs_stdin, StdioPipes& ours,
                                   ChildPipes& theirs) const {
    static const Stdio NULL_PLAN = Stdio::null();
    // An explicit plan comes first, then the default if the caller needs stdin, else /dev/null.
    // The null plan is static because `in` may refer to it.
    const Stdio& in = stdin_.is_some() ? *stdin_ : needs_stdin ? default_plan : NULL_PLAN;
    const Stdio& out = stdout_.is_some() ? *stdout_ : default_plan;
    const Stdio& err = stderr_.is_some() ? *stderr_ : default_plan;
    // On an error the streams already opened close as `ours` and `theirs` drop.
    auto r = to_child_stdio(in, true, theirs.stdin, ours.stdin);
    if (r.is_err()) return r;
    // Output and error may share the same default plan, yet each call opens its own: with MakePipe
    // the two streams get separate pipes.
    r = to_child_stdio(out, false, theirs.stdout, ours.stdout);
    if (r.is_err()) return r;
    return to_child_stdio(err, false, theirs.stderr, ours.stderr);
}

namespace {

core::fmt::Result fmt_alternate(const Command& c, core::fmt::Formatter& f) {
    auto b = f.debug_struct("Command");
    b.field("program", c.get_program_cstr()).field("args", c.get_argv());
    // Optional settings appear only when they were set, which keeps the struct short for a plain
    // command.
    if (!c.env().is_unchanged()) b.field("env", c.env());
    if (c.get_cwd().is_some()) b.field("cwd", *c.get_cwd());
    if (c.get_uid().is_some()) b.field("uid", c.get_uid());
    if (c.get_gid().is_some()) b.field("gid", c.get_gid());
    if (c.get_groups().is_some()) b.field("groups", c.get_groups());
    if (c.get_stdin().is_some()) b.field("stdin", *c.get_stdin());
    if (c.get_stdout().is_some()) b.field("stdout", *c.get_stdout());
    if (c.get_stderr().is_some()) b.field("stderr", *c.get_stderr());
    if (c.get_pgroup().is_some()) b.field("pgroup", c.get_pgroup());
    b.field("create_pidfd", c.get_create_pidfd());
    return b.finish();
}

}  // namespace

core::fmt::Result fmt_debug(const Command& c, core::fmt::Formatter& f) {
    if (f.alternate()) return fmt_alternate(c, f);
    if (c.get_cwd().is_some() &&
        f.write_fmt(core::fmt::format_args<"cd {:?} && ">((*c.get_cwd()).as_c_str())).is_err())
        return core::fmt::ERR;
    if (c.env().is_cleared()) {
        if (f.write_str("env -i ").is_err()) return core::fmt::ERR;
    } else {
        // The "env " prefix is written once, and only if something is removed. Removing A and
        // setting B to c for ls gives: env -u A B="c" "ls". With no removal, the assignments alone
        // precede the program.
        bool any_removed = false;
        for (auto kv : c.env().vars()) {
            if (kv.value.is_some()) continue;
            if (!any_removed) {
                if (f.write_str("env ").is_err()) return core::fmt::ERR;
                any_removed = true;
            }
            if (f.write_fmt(core::fmt::format_args<"-u {} ">(kv.key.as_os_str().display()))
                    .is_err())
                return core::fmt::ERR;
        }
    }
    for (auto kv : c.env().vars()) {
        if (kv.value.is_none()) continue;
        if (f.write_fmt(core::fmt::format_args<"{}={:?} ">(kv.key.as_os_str().display(),
                                                           (*kv.value).as_os_str()))
                .is_err())
            return core::fmt::ERR;
    }
    CStr argv0 = c.get_argv().get(0);
    // The real program is shown in brackets only when argv[0] differs from it: /bin/ls run under
    // the name ls prints ["/bin/ls"] "ls".
    if (!(c.get_program_cstr() == argv0) &&
        f.write_fmt(core::fmt::format_args<"[{:?}] ">(c.get_program_cstr())).is_err())
        return core::fmt::ERR;
    if (f.write_fmt(core::fmt::format_args<"{:?}">(argv0)).is_err()) return core::fmt::ERR;
    for (usize i = 1; i < c.get_argv().len(); ++i)
        if (f.write_fmt(core::fmt::format_args<" {:?}">(c.get_arg(i))).is_err())
            return core::fmt::ERR;
    return core::fmt::OK;
}

}  // namespace zelk::std::sys::process::unix::common
