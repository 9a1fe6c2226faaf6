// The firmware upgrade file as it arrives over the serial line: a gzip'd tar
// archive followed by a signed trailer.  The trailer is checked before any
// byte of the archive is used; a good archive is then unpacked by the
// camera itself into a fresh directory, refusing every member that could
// reach outside it.  Runs on "ui_menu" during a serial upgrade.
//
// Upload file layout (written by tools/upgrade-sign):
//   archive bytes | signature (n bytes) | n (32-bit big-endian) | "UPGSIG02"
// The signature is a detached Ed25519 signature over the marker "UPGSIG02"
// followed by the SHA-512 digest of the archive bytes, so the camera checks
// an upload of any size reading it piece by piece.
#pragma once
#include <stdint.h>

#include <string>

#define UPGRADE_TRAILER_MAGIC "UPGSIG02"
#define UPGRADE_SIGNATURE_MAX 1024

// Checks the signed trailer of the upload file at host path file against
// the PEM public key at host path key.  0 and the archive's length, or -1
// with the reason (no trailer, no key, bad signature).
int upgrade_verify(const char* file, const char* key, int64_t* archive_length, std::string* why);
// The same over bytes in memory.  The file form reads the upload in pieces.
int upgrade_verify_bytes(const uint8_t* data, int64_t length, const char* key, int64_t* archive_length,
                         std::string* why);

// Unpacks the gzip'd (or plain) tar archive at host path archive into the
// directory dest, which must exist and be empty.  Every member lies inside
// dest/folder (folder one plain name).  Regular files (mode kept, at most
// 0755), directories, and symbolic links that resolve inside dest/folder,
// also through the other links of the archive; no absolute names, no "..",
// no device nodes, no hard links; nothing is ever written through a link.
// 0, or -1 with the reason (what was written so far stays in dest for the
// caller to remove).
int upgrade_extract(const char* archive, const char* dest, const char* folder, std::string* why);

// True when a member name (or a link's target, taken relative to the
// member's directory) stays inside the directory it is unpacked into.
bool upgrade_member_name_ok(const std::string& name);
bool upgrade_link_target_ok(const std::string& member, const std::string& target);
