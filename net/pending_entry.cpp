/*
 * Gives the network control port's thread body, which only calls NotBuiltYet with its name and
 * label, then returns.
 */
#include "net/pending_entry.h"

#include "app/app_context.h"
#include "app/not_built.h"

namespace {
const char kNetSeri[] = "network control port";
}  // namespace

void NetSeriThreadEntry() { NotBuiltYet("NetSeriThreadEntry", kNetSeri); }

