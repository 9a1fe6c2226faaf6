// Log routine of the USB gadget: "<level>:(<function>:<line>): " and the
// message on standard error, leaving the caller's errno as it was.
#pragma once

void uvc_log(const char* level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
