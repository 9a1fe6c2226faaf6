// The gadget's configuration service over the ini file "./uvc_app.conf"
// (working directory of the process): keys "stream:is_multi_payload",
// "uvc:imagesize", "uvc:cache_count", "uvc:bulksize".  The file is parsed
// anew on every read; a missing or unreadable file gives each key its
// default with one line on standard error.
#pragma once

// Creates (or replaces) the service for the file at path; 0 or -1.  A path
// of 255 characters or more is refused.
int create_config_svc(const char* path);
// The key's integer value (decimal, 0x hexadecimal, leading-0 octal; keys
// without regard to case), or the default.
int get_config_value(const char* key, int defaultValue);
void config_svc_release();
// "stream:is_multi_payload" as read at creation (kept, unused); 0 without a service.
int config_svc_is_multi_payload();
