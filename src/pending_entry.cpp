#include "src/pending_entry.h"
