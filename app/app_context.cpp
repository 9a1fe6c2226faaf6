/*
 * Holds the global context pointer and device-type flag, and maps the argument word to a device
 * type by scanning a table of word, type and start line.
 */
#include "app/app_context.h"

#include <cstring>

CAppContext* g_pAppContext = nullptr;
int g_bDeviceType4 = 0;

namespace {
struct DeviceTypeRow {
  const char* word;
  int type;
  const char* startLine;
};
const DeviceTypeRow kDeviceTypes[] = {
    {"ca_qne", DEVICE_TYPE_QNE, "Now Running QNE Start !"},
    {"ca_pwo", DEVICE_TYPE_PWO, "Now Running PWO Start !"},
    {"ca_jov", DEVICE_TYPE_JOV, "Now Running ZEVI Start !"},
    {"ca_pim", DEVICE_TYPE_PIM, "Now Running DIZEDIVE Start !"},
};
}  // namespace

int ParseDeviceType(const char* word, const char** startLine) {
  for (const DeviceTypeRow& row : kDeviceTypes) {
    if (word != nullptr && strcmp(word, row.word) == 0) {
      if (startLine) *startLine = row.startLine;
      return row.type;
    }
  }
  // A null or unmatched word falls through to type 5, with no start line.
  if (startLine) *startLine = nullptr;
  return DEVICE_TYPE_OTHER;
}
