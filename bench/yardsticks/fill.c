/*
 * One read may return fewer bytes than asked, so the loop reads on from where it stopped.
 */
#include <unistd.h>

#include "record_rule.h"

long fill(int fd, unsigned char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, buffer + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return (long)done;
}
