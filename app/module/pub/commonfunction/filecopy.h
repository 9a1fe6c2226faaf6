// File and directory copy helpers of the camera (used to copy the settings
// file and the preset folder between /var and /usr).  Paths are device-side
// absolute paths; they are rooted at the point of each system call.
#pragma once
#include <string>

// 1 when the path names a directory.
int is_dir(const char* path);
// 1 when the text's last character is c.
int ends_with(const char* text, char c);
// first + '/' + second, with no doubled '/' between them.
std::string path_join(const char* first, const char* second);
// Copies one file; the target is replaced whole or left as it was.  0 / -1.
int copy_file(const char* source, const char* target);
// Copies a directory tree (the target folder is made when missing).  0 / -1.
int copy_folder(const char* source, const char* target);
