/* Preloaded before umockdev's library on the test bed: opens and closes go
 * one at a time. umockdev's preload keeps the descriptors of its emulated
 * device nodes in a table without a lock, so two threads that open carts at
 * once (zrcart --all, a thread per cart) can lose one of the entries; that
 * cart's usbfs requests then reach the bed's plain file instead of its ioctl
 * handler, and the cart is "not found". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

static pthread_mutex_t lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

static void Lock(void) { pthread_mutex_lock(&lock); }
static void Unlock(void) { pthread_mutex_unlock(&lock); }

/* A fork waits for an open under way; the child starts with a lock of its
 * own, as the one it inherits belongs to a thread id it does not have. */
static void Renew(void)
{
    pthread_mutexattr_t recursive;
    pthread_mutexattr_init(&recursive);
    pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lock, &recursive);
    pthread_mutexattr_destroy(&recursive);
}

__attribute__((constructor)) static void Start(void) { pthread_atfork(Lock, Unlock, Renew); }

static int NeedsMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef int (*Open2Fn)(const char*, int);
typedef int (*CloseFn)(int);

/* The same function further down the chain: umockdev's, then the C library's. */
#define NEXT(name, type)                                    \
    static type next;                                       \
    if (next == NULL)                                       \
        *(void**)(&next) = dlsym(RTLD_NEXT, name)

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    NEXT("open", OpenFn);
    Lock();
    const int fd = next(path, flags, mode);
    Unlock();
    return fd;
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    NEXT("open64", OpenFn);
    Lock();
    const int fd = next(path, flags, mode);
    Unlock();
    return fd;
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    NEXT("openat", OpenAtFn);
    Lock();
    const int fd = next(dir, path, flags, mode);
    Unlock();
    return fd;
}

int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (NeedsMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    NEXT("openat64", OpenAtFn);
    Lock();
    const int fd = next(dir, path, flags, mode);
    Unlock();
    return fd;
}

int __open_2(const char* path, int flags)
{
    NEXT("__open_2", Open2Fn);
    Lock();
    const int fd = next(path, flags);
    Unlock();
    return fd;
}

int __open64_2(const char* path, int flags)
{
    NEXT("__open64_2", Open2Fn);
    Lock();
    const int fd = next(path, flags);
    Unlock();
    return fd;
}

int close(int fd)
{
    NEXT("close", CloseFn);
    Lock();
    const int r = next(fd);
    Unlock();
    return r;
}
