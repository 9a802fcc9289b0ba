// The interface of the real-time guard (librt_guard.so, loaded with LD_PRELOAD). The stress
// host finds these functions at run time; without the guard they are absent and nothing is
// checked.
#pragma once

extern "C" {
// Marks the calling thread as inside a call that must not allocate, free, lock, wait, sleep
// or make a file or system call; `where` names the call for the report.
typedef void (*trvl_rt_guard_enter_fn)(const char* where);
typedef void (*trvl_rt_guard_leave_fn)();
// Violations seen so far (all threads).
typedef long (*trvl_rt_guard_violations_fn)();
// 1 when system calls are caught at the kernel boundary too (syscall user dispatch), 0 when
// only the C library's entry points are watched.
typedef int (*trvl_rt_guard_catches_syscalls_fn)();
}
