/* Preloaded into sigrok-cli so that libserialport opens a pseudo-terminal.
 *
 * libserialport refuses one twice: looking the port up fails for a device with no
 * entry under /sys/class/tty, and opening it fails on the modem-line requests that a
 * pseudo-terminal does not serve. The lookup is made for a port that has an entry
 * (TENSIMO_SHIM_SYSFS_PORT, default /dev/ttyS0) and the result then names the
 * pseudo-terminal; the modem-line requests on any descriptor answer as done, with no
 * line asserted. Nothing else is changed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

struct sp_port;
/* The port's name is the first member of libserialport's port record. */
struct sp_port_head {
    char *name;
};

int sp_get_port_by_name(const char *portname, struct sp_port **port_ptr) {
    typedef int (*lookup_fn)(const char *, struct sp_port **);
    lookup_fn real = (lookup_fn)dlsym(RTLD_NEXT, "sp_get_port_by_name");
    const char *stand_in = getenv("TENSIMO_SHIM_SYSFS_PORT");
    int result = real(stand_in ? stand_in : "/dev/ttyS0", port_ptr);
    if (result != 0 || !port_ptr || !*port_ptr)
        return result;
    struct sp_port_head *head = (struct sp_port_head *)*port_ptr;
    char *name = strdup(portname);
    if (!name)
        return -3; /* SP_ERR_MEM */
    free(head->name);
    head->name = name;
    return 0;
}

int ioctl(int fd, unsigned long request, ...) {
    typedef int (*ioctl_fn)(int, unsigned long, void *);
    ioctl_fn real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (request == TIOCMGET) {
        if (argument)
            *(int *)argument = 0;
        return 0;
    }
    if (request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET)
        return 0;
    return real(fd, request, argument);
}
